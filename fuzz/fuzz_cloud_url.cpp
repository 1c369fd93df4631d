// The URL parser of service addresses: whatever parses must serialise to a text that parses to
// the same URL; resolving a reference against a parsed base never crashes and is stable too.
// The input is "base\nreference".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/url.hpp"

namespace {

void check_stable(const kevrano::base::Url& url) {
    const std::string text = url.serialize();
    const auto again = kevrano::base::parse_url(text);
    if (!again || again->serialize() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const auto base = kevrano::base::parse_url(input.substr(0, newline));
    if (base) check_stable(*base);
    if (base && newline != std::string_view::npos) {
        if (const auto joined = kevrano::base::parse_url(input.substr(newline + 1), &*base)) check_stable(*joined);
    }
    return 0;
}
