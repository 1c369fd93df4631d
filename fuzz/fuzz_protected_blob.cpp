// Unprotecting any bytes: a refusal with a number, never a crash; a blob sealed here opens again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/protected_data.hpp"

namespace {

class FixedKey final : public kevrano::platform::ProtectionKeySource {
public:
    std::expected<kevrano::platform::DataKey, kevrano::platform::ProtectionFailure> data_key(bool) override {
        kevrano::platform::DataKey key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        return key;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    FixedKey keys;
    const auto opened = kevrano::platform::dpapi_unprotect(keys, bytes);
    if (!opened && opened.error().number == 0) std::abort();
    const auto sealed = kevrano::platform::dpapi_protect(keys, bytes);
    if (!sealed) std::abort();
    const auto back = kevrano::platform::dpapi_unprotect(keys, *sealed);
    if (!back || *back != bytes) std::abort();
    return 0;
}
