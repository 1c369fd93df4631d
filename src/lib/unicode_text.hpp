#pragma once
// UTF-8 checks that the file-system and path rules need.
#include <string_view>

namespace kevrano::lib {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space (the White_Space property: tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
// at either end. Bytes that are not valid UTF-8 end the trimming on their side.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace kevrano::lib
