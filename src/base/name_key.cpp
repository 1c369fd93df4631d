/*
 * Turns text into stored names and comparison keys with ICU normalization and lower-casing. The
 * functions share a few steps (trim, NFKC, lower-case, drop white space) but run them in different
 * orders, and the order decides which texts compare equal. Lower-casing one code point at a time
 * ignores the neighbours, while lower-casing a whole string lets them affect the result. The only
 * shared state is the two normalizer pointers, each fetched once on first use.
 */
#include "base/name_key.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "base/unicode_text.hpp"

namespace kevrano::base {

namespace {

// ICU's data is linked into the program, so the instance is always there; without it no name
// could be compared at all, which is not a state worth running in.
const icu::Normalizer2& nfc_normalizer() {
    // ICU owns the instance, so the pointer is kept for the life of the process and never deleted.
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || instance == nullptr) {
            std::fprintf(stderr, "ICU NFC data unavailable: %s\n", u_errorName(status));
            std::abort();
        }
        return instance;
    }();
    return *normalizer;
}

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
    // On failure the caller gets the decoded text without normalization, not an error.
    return U_SUCCESS(status) ? normalized : source;
}

// NFKC of the text with its outer white space trimmed.
icu::UnicodeString trimmed_nfkc(std::string_view text) { return nfkc(trim_unicode_white_space(text)); }

std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The full lower-case mapping of one code point, without context, appended to `out`.
void append_lowered(std::u32string& out, UChar32 c) {
    if (c < 0x80) {
        out.push_back(static_cast<char32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        return;
    }
    // Skips the UTF-16 round trip for code points that lower-casing leaves alone.
    if (!u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
        out.push_back(static_cast<char32_t>(c));
        return;
    }
    // A code point takes at most two UTF-16 units. The append macro checks no bounds, so c must be
    // a valid code point.
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t written = u_strToLower(lowered, 8, source, length, "", &status);
    if (U_FAILURE(status)) {
        out.push_back(static_cast<char32_t>(c));
        return;
    }
    // One code point can come back as several: U+0130 yields U+0069, then U+0307.
    for (int32_t at = 0; at < written;) {
        UChar32 one;
        U16_NEXT(lowered, at, written, one);
        out.push_back(static_cast<char32_t>(one));
    }
}

}  // namespace

std::u32string comparable_code_points(std::string_view text, std::size_t max_code_points) {
    // UTF-16 of the first code points, ill-formed sequences as U+FFFD.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    icu::UnicodeString source;
    // Reserves room up front, capped at 65536 units, then sets the length back to 0. The byte
    // count is enough below the cap, since no UTF-8 sequence needs more UTF-16 units than it has
    // bytes.
    source.getBuffer(std::min<int32_t>(length, 1 << 16));
    source.releaseBuffer(0);
    std::size_t taken = 0;
    // White space counts towards this first cut although it is dropped later: "a b" with a limit
    // of 2 is cut to "a " and ends as "a".
    for (int32_t at = 0; at < length && taken < max_code_points; ++taken) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        source.append(c < 0 ? UChar32{0xFFFD} : c);
    }
    // Most stored text is already NFKC; the quick check spares the copy.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2& nfkc = nfkc_normalizer();
    icu::UnicodeString normalized;
    const icu::UnicodeString* folded = &source;
    // The span is the leading part already known to be normalized; if it covers the whole text,
    // source is used as it is. A failure also falls back to source.
    if (nfkc.spanQuickCheckYes(source, status) < source.length() && U_SUCCESS(status)) {
        normalized = nfkc.normalize(source, status);
        if (U_SUCCESS(status)) folded = &normalized;
    }
    std::u32string out;
    out.reserve(static_cast<std::size_t>(folded->length()));
    for (int32_t at = 0; at < folded->length() && out.size() < max_code_points;) {
        const UChar32 c = folded->char32At(at);
        at += U16_LENGTH(c);
        if (is_unicode_white_space(static_cast<char32_t>(c))) continue;
        append_lowered(out, c);
    }
    // The loop checks the size before each code point, and the last one may add several. With a
    // limit of 1, U+0130 adds two and only U+0069 is kept.
    if (out.size() > max_code_points) out.resize(max_code_points);
    return out;
}

std::string comparable_text(std::string_view text) {
    const std::u32string code_points = comparable_code_points(text);
    std::string out;
    // Three bytes cover any code point up to U+FFFF; higher ones take four and may make the string
    // grow.
    out.reserve(code_points.size() * 3);
    for (const char32_t c : code_points) append_utf8(out, c);
    return out;
}

std::string normalize_name(std::string_view text) {
    const std::string normalized = to_utf8(trimmed_nfkc(text));
    // NFKC can create outer spaces that the first trim could not see: U+00A8 becomes a space
    // followed by U+0308.
    return std::string(trim_unicode_white_space(normalized));
}

std::string trim_then_nfkc(std::string_view text) { return to_utf8(trimmed_nfkc(text)); }

std::string nfkc_lower_each_code_point(std::string_view text) {
    const icu::UnicodeString normalized = nfkc(text);
    icu::UnicodeString lowered;
    // Steps by whole code points, so a surrogate pair is never split.
    for (int32_t at = 0; at < normalized.length(); at = normalized.moveIndex32(at, 1)) {
        icu::UnicodeString one(normalized.char32At(at));
        lowered.append(one.toLower(icu::Locale::getRoot()));
    }
    return to_utf8(lowered);
}

std::string name_key(std::string_view name) { return nfkc_lower_each_code_point(trim_unicode_white_space(name)); }

// Lower-casing runs while the spaces are still there, so word ends count: a capital sigma before a
// space becomes U+03C2 and stays so once the space is removed.
std::string question_type_name_key(std::string_view text) {
    icu::UnicodeString key = trimmed_nfkc(text);
    key.toLower(icu::Locale::getRoot());
    return remove_unicode_white_space(to_utf8(key));
}

std::string entry_marker_key(std::string_view marker) {
    // White space goes before lower-casing, so a capital sigma that ended a word may now stand
    // inside one and become U+03C3, unlike in question_type_name_key. NFKC runs first so that the
    // spaces it creates are removed too.
    icu::UnicodeString key = icu::UnicodeString::fromUTF8(remove_unicode_white_space(to_utf8(nfkc(marker))));
    key.toLower(icu::Locale::getRoot());
    return to_utf8(key);
}

std::string nfc(std::string_view text) {
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = nfc_normalizer().normalize(source, status);
    // On failure the original bytes are returned unchanged; on success ill-formed sequences have
    // become U+FFFD.
    return U_SUCCESS(status) ? to_utf8(normalized) : std::string(text);
}

}  // namespace kevrano::base
