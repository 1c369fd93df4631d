// The strict Base64 decoder: whatever it accepts must be exactly what the encoder writes for the
// decoded bytes, and every encoding must decode back. Links against src/base/base64.cpp.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto decoded = kevrano::base::base64_decode(text)) {
        if (kevrano::base::base64_encode(*decoded) != text) std::abort();
    }
    const auto again = kevrano::base::base64_decode(kevrano::base::base64_encode(text));
    if (!again || *again != text) std::abort();
    return 0;
}
