/*
 * Copies in a single pass, so the ampersands it writes are never read again; multibyte UTF-8
 * characters pass through because only ASCII bytes are matched.
 */
#include "api/question_bank_export/markup_text.hpp"

namespace kevrano::api {

std::string escape_markup_text(std::string_view text, std::string_view apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += apostrophe; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace kevrano::api
