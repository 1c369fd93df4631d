#include "base/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kevrano::base {

namespace {

using Set = bool (*)(unsigned char);

bool c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool fragment_set(unsigned char c) { return c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool query_set(unsigned char c) { return c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool special_query_set(unsigned char c) { return query_set(c) || c == '\''; }
bool path_set(unsigned char c) { return query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
bool userinfo_set(unsigned char c) {
    return path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
           c == ']' || c == '|';
}

void encode_into(std::string& out, std::string_view text, Set set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (set(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string encoded(std::string_view text, Set set) {
    std::string out;
    encode_into(out, text, set);
    return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- IPv4 ----------------------------------------------------------------------------------

// A part's value, saturated above 2^40 (anything that large fails the range checks anyway).
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = radix == 16 ? hex_value(c) : (is_digit(c) ? c - '0' : -1);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool ends_in_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    const std::size_t n = numbers.size();
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>((address >> 24) & 255),
                  static_cast<unsigned>((address >> 16) & 255), static_cast<unsigned>((address >> 8) & 255),
                  static_cast<unsigned>(address & 255));
    return std::string(text);
}

// ---- IPv6 ----------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress != -1) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        int value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
            value = value * 16 + hex_value(static_cast<char>(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return std::nullopt;
            p -= static_cast<std::size_t>(length);
            if (piece > 6) return std::nullopt;
            int seen = 0;
            while (at(p) != -1) {
                int v4 = -1;
                if (seen > 0) {
                    if (at(p) == '.' && seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (!is_digit(static_cast<char>(at(p)))) return std::nullopt;
                while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
                    const int number = at(p) - '0';
                    if (v4 == -1)
                        v4 = number;
                    else if (v4 == 0)
                        return std::nullopt;
                    else
                        v4 = v4 * 10 + number;
                    if (v4 > 255) return std::nullopt;
                    ++p;
                }
                address[static_cast<std::size_t>(piece)] =
                    static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + v4);
                ++seen;
                if (seen == 2 || seen == 4) ++piece;
            }
            if (seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1) return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[static_cast<std::size_t>(piece)],
                      address[static_cast<std::size_t>(compress + swaps - 1)]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    int best = -1;
    int best_length = 1;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
        ignore0 = false;
        if (i == best) {
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        char text[8];
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(address[static_cast<std::size_t>(i)]));
        out.append(text);
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// ---- hosts ---------------------------------------------------------------------------------

bool forbidden_host_code_point(unsigned char c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool forbidden_domain_code_point(unsigned char c) {
    return forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

const UIDNA* idna() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made =
            uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return instance;
}

bool has_punycode_label(std::string_view domain) {
    for (auto label : split_dots(domain))
        if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-')
            return true;
    return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    const bool ascii =
        std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !has_punycode_label(domain)) {
        std::string out(domain);
        for (char& c : out) c = lower(c);
        return out;
    }
    const UIDNA* converter = idna();
    if (!converter || domain.size() > 0x7FFFFFF) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(converter, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']') return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return serialize_ipv6(*address);
    }
    if (!special) {
        for (char c : input)
            if (forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
        return encoded(input, c0_set);
    }
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii || ascii->empty()) return std::nullopt;
    for (char c : *ascii)
        if (forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- paths ---------------------------------------------------------------------------------

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
    if (s == "..") return true;
    if (s.size() < 4 || s.size() > 6) return false;
    std::string l(s);
    for (char& c : l) c = lower(c);
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool separator(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Walks the path text (no query or fragment) onto `segments`.
void walk_path(std::vector<std::string>& segments, std::string_view text, bool special) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && !separator(text[i], special)) continue;
        const std::string_view buffer = text.substr(start, i - start);
        if (double_dot(buffer)) {
            if (!segments.empty()) segments.pop_back();
            if (end) segments.emplace_back();
        } else if (single_dot(buffer)) {
            if (end) segments.emplace_back();
        } else {
            segments.push_back(encoded(buffer, path_set));
        }
        start = i + 1;
    }
}

std::string join_segments(const std::vector<std::string>& segments) {
    std::string out;
    for (const auto& segment : segments) out.append("/").append(segment);
    return out;
}

std::vector<std::string> split_path(const Url& url) {
    std::vector<std::string> segments;
    if (url.path.empty()) return segments;
    std::size_t start = 1;
    for (;;) {
        const std::size_t slash = url.path.find('/', start);
        if (slash == std::string::npos) {
            segments.push_back(url.path.substr(start));
            return segments;
        }
        segments.push_back(url.path.substr(start, slash - start));
        start = slash + 1;
    }
}

// "?query#fragment" after the path.
void parse_tail(Url& url, std::string_view rest) {
    const std::size_t hash = rest.find('#');
    std::string_view before = rest.substr(0, hash);
    if (hash != std::string_view::npos) url.fragment = encoded(rest.substr(hash + 1), fragment_set);
    if (!before.empty() && before.front() == '?') {
        url.query = encoded(before.substr(1), url.special() ? special_query_set : query_set);
    }
}

std::size_t path_end(std::string_view text) {
    const std::size_t end = text.find_first_of("?#");
    return end == std::string_view::npos ? text.size() : end;
}

// The path from `text` (which starts at the path), then query and fragment.
void parse_path_and_tail(Url& url, std::string_view text, std::vector<std::string> segments) {
    const std::size_t end = path_end(text);
    std::string_view path = text.substr(0, end);
    const bool special = url.special();
    if (special) {
        if (!path.empty() && separator(path.front(), true)) path.remove_prefix(1);
        walk_path(segments, path, true);
    } else if (!path.empty()) {
        if (path.front() == '/') path.remove_prefix(1);
        walk_path(segments, path, false);
    }
    url.path = join_segments(segments);
    parse_tail(url, text.substr(end));
}

bool parse_authority(Url& url, std::string_view text, std::size_t& consumed) {
    const bool special = url.special();
    std::size_t end = 0;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           !(special && text[end] == '\\'))
        ++end;
    consumed = end;
    std::string_view authority = text.substr(0, end);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const std::size_t colon = userinfo.find(':');
        url.username = encoded(userinfo.substr(0, colon), userinfo_set);
        if (colon != std::string_view::npos) url.password = encoded(userinfo.substr(colon + 1), userinfo_set);
        authority.remove_prefix(at + 1);
        if (authority.empty()) return false;
    }
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const std::string_view host_text = authority.substr(0, colon);
    if (host_text.empty() && url.scheme == "file" && colon == std::string_view::npos && at == std::string_view::npos) {
        url.host = std::string();
        return true;
    }
    if (host_text.empty()) {
        if (special || colon != std::string_view::npos || at != std::string_view::npos) return false;
        url.host = std::string();
        return true;
    }
    auto host = parse_host(host_text, special);
    if (!host) return false;
    url.host = url.scheme == "file" && *host == "localhost" ? std::string() : std::move(*host);
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (!port.empty()) {
            std::uint32_t value = 0;
            for (char c : port) {
                value = value * 10 + static_cast<std::uint32_t>(c - '0');
                if (value > 65535) return false;
            }
            if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
        }
    }
    return true;
}

std::string preprocess(std::string_view input) {
    auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!input.empty() && c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && c0_or_space(input.back())) input.remove_suffix(1);
    std::string out;
    out.reserve(input.size());
    for (char c : input)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

std::optional<Url> parse_with_authority(Url url, std::string_view rest) {
    std::size_t consumed = 0;
    if (!parse_authority(url, rest, consumed)) return std::nullopt;
    parse_path_and_tail(url, rest.substr(consumed), {});
    return url;
}

std::optional<Url> parse_relative(std::string_view text, const Url& base) {
    Url url;
    url.scheme = base.scheme;
    const bool special = url.special();
    if (base.opaque_path) {
        if (text.empty() || text.front() != '#') return std::nullopt;
        url = base;
        url.fragment.reset();
        parse_tail(url, text);
        return url;
    }
    if (text.size() >= 2 && separator(text[0], special) && separator(text[1], special)) {
        return parse_with_authority(std::move(url), text.substr(2));
    }
    url.username = base.username;
    url.password = base.password;
    url.host = base.host;
    url.port = base.port;
    if (!text.empty() && separator(text.front(), special)) {
        parse_path_and_tail(url, text, {});
        return url;
    }
    url.path = base.path;
    if (text.empty() || text.front() == '?' || text.front() == '#') {
        url.query = base.query;
        if (!text.empty() && text.front() == '?') url.query.reset();
        parse_tail(url, text);
        return url;
    }
    auto segments = split_path(base);
    if (!segments.empty()) segments.pop_back();
    const std::size_t end = path_end(text);
    walk_path(segments, text.substr(0, end), special);
    url.path = join_segments(segments);
    parse_tail(url, text.substr(end));
    return url;
}

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out.append("//");
        if (!username.empty() || !password.empty()) {
            out.append(username);
            if (!password.empty()) out.append(":").append(password);
            out.push_back('@');
        }
        out.append(*host);
        if (port) out.append(":").append(std::to_string(*port));
    } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
        out.append("/.");
    }
    out.append(path);
    if (query) out.append("?").append(*query);
    if (fragment) out.append("#").append(*fragment);
    return out;
}

std::optional<Url> parse_url(std::string_view raw, const Url* base) {
    const std::string input = preprocess(raw);
    const std::string_view text = input;
    std::size_t colon = std::string_view::npos;
    if (!text.empty() && is_alpha(text.front())) {
        std::size_t i = 1;
        while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                                   text[i] == '.'))
            ++i;
        if (i < text.size() && text[i] == ':') colon = i;
    }
    if (colon == std::string_view::npos) {
        if (!base) return std::nullopt;
        return parse_relative(text, *base);
    }
    Url url;
    url.scheme.reserve(colon);
    for (char c : text.substr(0, colon)) url.scheme.push_back(lower(c));
    const std::string_view rest = text.substr(colon + 1);
    if (url.scheme == "file") {
        // "file://host/path" takes exactly two slashes; without them the path starts at once.
        if (rest.size() >= 2 && separator(rest[0], true) && separator(rest[1], true)) {
            return parse_with_authority(std::move(url), rest.substr(2));
        }
        url.host = std::string();
        parse_path_and_tail(url, rest, {});
        return url;
    }
    if (url.special()) {
        if (base && base->scheme == url.scheme && (rest.empty() || !separator(rest.front(), true))) {
            return parse_relative(rest, *base);
        }
        std::size_t skip = 0;
        while (skip < rest.size() && separator(rest[skip], true)) ++skip;
        return parse_with_authority(std::move(url), rest.substr(skip));
    }
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') return parse_with_authority(std::move(url), rest.substr(2));
    if (!rest.empty() && rest.front() == '/') {
        parse_path_and_tail(url, rest, {});
        return url;
    }
    url.opaque_path = true;
    const std::size_t end = path_end(rest);
    url.path = encoded(rest.substr(0, end), c0_set);
    parse_tail(url, rest.substr(end));
    return url;
}

}  // namespace kevrano::base
