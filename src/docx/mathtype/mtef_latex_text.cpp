/*
 * Scans LaTeX text by its top-level tokens, so that pieces can be joined and cut without a full
 * parser. apply_scripts steps along with skip_token and updates a Scripts state that the caller
 * owns and may carry from one piece to the next.
 */
#include "docx/mathtype/mtef_latex_text.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"

namespace kevrano::docx::mtef_latex {
namespace {

// Returns the index after one token: a whole group, a command or one UTF-8 character. An unclosed
// group runs to the end.
std::size_t skip_token(std::string_view text, std::size_t i) {
    if (i >= text.size()) return i;
    if (text[i] == '{') {
        int depth = 0;
        for (; i < text.size(); ++i) {
            // The escaped character is passed over, so `\{` does not change the depth.
            if (text[i] == '\\') {
                ++i;
            } else if (text[i] == '{') {
                ++depth;
            } else if (text[i] == '}' && --depth == 0) {
                return i + 1;
            }
        }
        return text.size();
    }
    if (text[i] == '\\') {
        std::size_t j = i + 1;
        while (j < text.size() && ascii_letter(text[j])) ++j;
        // `\,` is two characters; the minimum covers a text that ends in the backslash.
        return j == i + 1 ? std::min(text.size(), i + 2) : j;
    }
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with_control_word(std::string_view text) {
    std::size_t i = text.size();
    while (i > 0 && ascii_letter(text[i - 1])) --i;
    return i < text.size() && i > 0 && text[i - 1] == '\\';
}

bool apply_scripts(std::string_view text, Scripts& state) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ') {
            state.after_prime = false;  // a blank ends a run of primes
            ++i;
        } else if (c == '^' || c == '_' || c == '\'') {
            const bool sup = c != '_';
            // `x'^{2}` passes because a prime came just before; `x^{2}'` is refused.
            if (sup ? state.sup && !state.after_prime : state.sub) return false;
            (sup ? state.sup : state.sub) = true;
            state.after_prime = c == '\'';
            ++i;
            if (c != '\'') {
                while (i < text.size() && text[i] == ' ') ++i;
                i = skip_token(text, i);
            }
        } else {
            const std::size_t next = skip_token(text, i);
            const std::string_view token = text.substr(i, next - i);
            // These two stand between an operator and its scripts and are no new base; other
            // tokens start afresh.
            if (token != "\\limits" && token != "\\nolimits") state = {};
            i = next;
        }
    }
    return true;
}

std::string optional_argument(std::string_view text) {
    return text.find_first_of("[]{}") == std::string_view::npos ? "[" + std::string(text) + "]"
                                                                : "[{" + std::string(text) + "}]";
}

std::string_view trim_formula(std::string_view text) {
    while (true) {
        text = base::trim_unicode_white_space(text);
        std::size_t backslashes = 0;
        while (backslashes < text.size() && text[text.size() - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return text;
        text.remove_suffix(1);
    }
}

}  // namespace kevrano::docx::mtef_latex
