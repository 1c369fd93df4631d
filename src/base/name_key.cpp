#include "base/name_key.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>

#include "base/unicode_text.hpp"

namespace kevrano::base {

namespace {

// ICU's data is linked into the program, so the instance is always there; without it no name
// could be compared at all, which is not a state worth running in.
const icu::Normalizer2& nfkc_normalizer() {
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFKCInstance(status);
        if (U_FAILURE(status) || instance == nullptr) {
            std::fprintf(stderr, "ICU NFKC data unavailable: %s\n", u_errorName(status));
            std::abort();
        }
        return instance;
    }();
    return *normalizer;
}

icu::UnicodeString nfkc(std::string_view text) {
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = nfkc_normalizer().normalize(source, status);
    return U_SUCCESS(status) ? normalized : source;
}

// NFKC of the text with its outer white space trimmed.
icu::UnicodeString trimmed_nfkc(std::string_view text) { return nfkc(trim_unicode_white_space(text)); }

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string normalize_name(std::string_view text) {
    const std::string normalized = to_utf8(trimmed_nfkc(text));
    return std::string(trim_unicode_white_space(normalized));
}

std::string trim_then_nfkc(std::string_view text) { return to_utf8(trimmed_nfkc(text)); }

std::string nfkc_lower_each_code_point(std::string_view text) {
    const icu::UnicodeString normalized = nfkc(text);
    icu::UnicodeString lowered;
    for (int32_t at = 0; at < normalized.length(); at = normalized.moveIndex32(at, 1)) {
        icu::UnicodeString one(normalized.char32At(at));
        lowered.append(one.toLower(icu::Locale::getRoot()));
    }
    return to_utf8(lowered);
}

std::string name_key(std::string_view name) { return nfkc_lower_each_code_point(trim_unicode_white_space(name)); }

std::string question_type_name_key(std::string_view text) {
    icu::UnicodeString key = trimmed_nfkc(text);
    key.toLower(icu::Locale::getRoot());
    return remove_unicode_white_space(to_utf8(key));
}

}  // namespace kevrano::base
