// The stored style profile and its hex byte strings, read from JSON text.
#include <cstdint>
#include <string_view>

#include "api/templates/records.hpp"
#include "base/hex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)base::hex_decode(text);
    auto parsed = base::codec::parse_json(text);
    if (!parsed) return 0;
    (void)docx::deserialize_hex_bytes(*parsed);
    if (auto profile = api::read_style_profile(*parsed)) {
        (void)docx::style_profile_bytes(*profile);
        (void)api::style_profile_json_value(*profile);
    }
    return 0;
}
