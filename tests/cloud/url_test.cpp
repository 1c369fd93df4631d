#include "base/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kevrano::base {
namespace {

struct ParseCase {
    const char* input;
    const char* serialized;  // nullptr: not a URL
    const char* why;
};

// From the URL Standard's examples and the forms a service address takes.
constexpr ParseCase kCases[] = {
    {"https://example.com", "https://example.com/", "a special URL always has a path"},
    {"  https://EXAMPLE.com:443/ \n", "https://example.com/", "trimmed, host lower-cased, default port dropped"},
    {"HTTPS://Example.COM:8443", "https://example.com:8443/", "scheme lower-cased, other port kept"},
    {"http://127.1", "http://127.0.0.1/", "IPv4 with two parts"},
    {"http://0x7f.0.0.1", "http://127.0.0.1/", "IPv4 hex part"},
    {"http://0177.0.0.1", "http://127.0.0.1/", "IPv4 octal part"},
    {"http://2130706433", "http://127.0.0.1/", "IPv4 as one number"},
    {"http://256.0.0.1", nullptr, "an IPv4 part over 255"},
    {"http://1.2.3.4.5", nullptr, "five parts ending in a number"},
    {"http://example.1", nullptr, "a domain that ends in a number must be IPv4"},
    {"http://[::1]:8080", "http://[::1]:8080/", "IPv6 loopback"},
    {"http://[0:0:0:0:0:0:0:1]", "http://[::1]/", "IPv6 compressed"},
    {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]/", "the first longest zero run is compressed"},
    {"http://[::ffff:127.0.0.1]", "http://[::ffff:7f00:1]/", "IPv6 with an IPv4 tail"},
    {"http://[::1", nullptr, "unclosed bracket"},
    {"http://[1::2::3]", nullptr, "two compressions"},
    {"http://exa mple.com", nullptr, "space is a forbidden host code point"},
    {"http://exa%41mple.com", "http://exaample.com/", "percent-decoded then lower-cased"},
    {"https://bücher.example", "https://xn--bcher-kva.example/", "non-ASCII through IDNA"},
    {"https://xn--a.example", nullptr, "invalid punycode"},
    {"https://example.com:65536", nullptr, "port out of range"},
    {"https://example.com:8x", nullptr, "port with a letter"},
    {"https://", nullptr, "a special URL needs a host"},
    {"https://user:pa ss@host/", "https://user:pa%20ss@host/", "user info percent-encoded"},
    {"https://:secret@host", "https://:secret@host/", "a password alone"},
    {"https://@host", "https://host/", "empty user info"},
    {"https://user@", nullptr, "user info without a host"},
    {"https:\\\\host\\a\\b", "https://host/a/b", "backslashes in a special URL"},
    {"https://host/a/./b/../c", "https://host/a/c", "dot segments"},
    {"https://host/a/%2e%2E/c", "https://host/c", "encoded dot segments"},
    {"https://host/..", "https://host/", "above the root stays at the root"},
    {"https://host?", "https://host/?", "empty query"},
    {"https://host#", "https://host/#", "empty fragment"},
    {"https://host/a b?c d#e f", "https://host/a%20b?c%20d#e%20f", "spaces encoded per part"},
    {"localhost:8080", "localhost:8080", "an opaque scheme"},
    {"cloud.example.com", nullptr, "no scheme"},
    {"foo://Host/x", "foo://Host/x", "an opaque host keeps its case"},
    {"mailto:a@b", "mailto:a@b", "opaque path"},
    {"ht\ttps://ho\nst", "https://host/", "tabs and newlines removed"},
    {"file:///q#f", "file:///q#f", "a file URL takes exactly two slashes before its host"},
    {"file://LOCALHOST/a", "file:///a", "localhost is no file host"},
};

TEST(Url, ParsesAndSerializesLikeTheStandard) {
    for (const auto& c : kCases) {
        auto url = parse_url(c.input);
        if (!c.serialized) {
            EXPECT_FALSE(url) << c.why << ": " << c.input << " gave " << (url ? url->serialize() : "");
            continue;
        }
        ASSERT_TRUE(url) << c.why << ": " << c.input;
        EXPECT_EQ(url->serialize(), c.serialized) << c.why;
        auto again = parse_url(url->serialize());
        ASSERT_TRUE(again) << c.why;
        EXPECT_EQ(again->serialize(), c.serialized) << c.why << " (parsed twice)";
    }
}

TEST(Url, ResolvesAgainstABase) {
    const auto base = parse_url("https://cloud.example.com:8443/a/b?q#f");
    ASSERT_TRUE(base);
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"/api/v1/sync/pull?cursor=5&limit=500", "https://cloud.example.com:8443/api/v1/sync/pull?cursor=5&limit=500"},
        {"c", "https://cloud.example.com:8443/a/c"},
        {"../x", "https://cloud.example.com:8443/x"},
        {"?z", "https://cloud.example.com:8443/a/b?z"},
        {"#g", "https://cloud.example.com:8443/a/b?q#g"},
        {"", "https://cloud.example.com:8443/a/b?q"},
        {"//other.example/p", "https://other.example/p"},
        {"http://x.example", "http://x.example/"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input, &*base);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->serialize(), c.expected) << c.input;
    }
    // Found by fuzzing: a reference resolved against a file URL serialised to another URL.
    using namespace std::string_view_literals;
    const auto file = parse_url("file://\0\0"sv);
    ASSERT_TRUE(file);
    const auto joined = parse_url("q#f/.?\0"sv, &*file);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->serialize(), "file:///q#f/.?");
    EXPECT_EQ(parse_url(joined->serialize())->serialize(), joined->serialize());
    const auto opaque = parse_url("localhost:8080");
    EXPECT_FALSE(parse_url("/api/v1/auth/me", &*opaque)) << "an opaque base takes only a fragment";
}

}  // namespace
}  // namespace kevrano::base
