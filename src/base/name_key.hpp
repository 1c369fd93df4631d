#pragma once
// Names typed by the user and the keys that decide whether two names are the same.
//
// White space here is the fixed set of unicode_text.hpp, not ICU's notion of it. Both keys
// lower-case with the root locale's full mappings, so one code point may become several.
#include <cstddef>
#include <string>
#include <string_view>

namespace kevrano::base {

// The stored form of a typed name: trimmed, NFKC, trimmed again.
std::string normalize_name(std::string_view text);

// The text trimmed, then NFKC; nothing is trimmed afterwards (search keywords).
std::string trim_then_nfkc(std::string_view text);

// NFKC of the whole text, then every code point lower-cased on its own, without context (U+0130
// gives U+0069 U+0307; capital sigma always gives U+03C3). Nothing is trimmed or removed.
std::string nfkc_lower_each_code_point(std::string_view text);

// The comparable form of question text, shared by the exact fingerprint and the similarity
// measure: NFKC, every code point lower-cased on its own as above, white space removed. With a
// limit, the raw text is cut to that many code points first and the result cut again after.
// Ill-formed UTF-8 reads as U+FFFD.
std::u32string comparable_code_points(std::string_view text, std::size_t max_code_points = std::u32string::npos);
// The same without cuts, as UTF-8.
std::string comparable_text(std::string_view text);

// The key of a subject, chapter or tag name: trimmed, NFKC, then every code point lower-cased
// on its own, without context (U+0130 gives U+0069 U+0307; capital sigma always gives U+03C3).
// White space inside the name stays.
std::string name_key(std::string_view name);

// The key of a question type's name, alias or default option: trimmed, NFKC, the whole text
// lower-cased (capital sigma ending a word gives the final form U+03C2), then every white-space
// code point removed.
std::string question_type_name_key(std::string_view text);

// The key that decides whether two entry markers clash: NFKC, every white-space code point
// removed (inside too), then the whole text lower-cased.
std::string entry_marker_key(std::string_view marker);

// Canonical composition (NFC); compatibility characters such as full-width letters stay.
std::string nfc(std::string_view text);

}  // namespace kevrano::base
