#pragma once
// What a record reader accepts must write and read again to the very same text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/codec/record.hpp"

namespace kevrano::fuzz {

template <class Record>
void round_trip(std::string_view text) {
    const auto read = base::codec::read_json_text<Record>(text);
    if (!read) return;
    const std::string written = base::codec::to_json_text(*read);
    const auto again = base::codec::read_json_text<Record>(written);
    if (!again || base::codec::to_json_text(*again) != written) std::abort();
}

}  // namespace kevrano::fuzz
