#pragma once
// URLs as web browsers read them: the WHATWG URL Standard's parser for the forms a service
// address and its endpoints take (special and opaque schemes, user info, domain, IPv4 and IPv6
// hosts, ports, dot segments, query and fragment), its serialiser, and resolving a relative
// reference against a base. Data and blob specifics, the "file" host rules and the parser's
// state overrides are left out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kevrano::base {

struct Url {
    std::string scheme;                // lower case, without ":"
    std::string username;              // percent-encoded
    std::string password;              // percent-encoded
    std::optional<std::string> host;   // serialised: a domain, dotted IPv4 or "[v6]"; none for opaque paths
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    std::string path;                  // serialised, "/a/b" or an opaque path
    bool opaque_path = false;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool special() const;
    std::string serialize() const;
    friend bool operator==(const Url&, const Url&) = default;
};

// std::nullopt when the input is not a URL (relative to `base` when one is given).
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace kevrano::base
