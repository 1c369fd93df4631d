/*
 * Decides which type an asset is served as and which scripts of a page need a hash, by plain scans
 * of bytes and text. A file's leading bytes are tried before its path's ending, so content wins
 * over a misleading name. For scripts, inline_scripts cuts out the bodies and sha256_hash_source
 * turns bytes into a policy source. A body has to reach the hash unchanged, white space included,
 * because a browser hashes exactly the text between the tags.
 */
#include "shell/asset_rules.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kevrano::shell {

namespace {

struct Signature {
    std::string_view magic;
    std::string_view type;
};

// The first match wins. The TrueType entry passes its length because its first byte is NUL: a view
// made from the bare literal would be empty, and an empty magic matches every file.
constexpr Signature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", "image/png"},
    {"wOFF", "application/font-woff"},
    {"wOF2", "application/font-woff"},
    {std::string_view("\x00\x01\x00\x00", 4), "application/font-sfnt"},
    {"true", "application/font-sfnt"},
    {"OTTO", "application/font-sfnt"},
    {"\xFF\xD8\xFF", "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
};

struct Extension {
    std::string_view ending;
    std::string_view type;
};

// Endings are written in lower case and without the dot, because they are compared with the
// lowered text after it.
constexpr Extension kExtensions[] = {
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "application/font-woff"},
    {"woff2", "application/font-woff"},
    {"ttf", "application/font-sfnt"},
    {"otf", "application/font-sfnt"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
};

bool starts_with(std::span<const unsigned char> head, std::string_view magic) {
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, unsigned char h) { return static_cast<unsigned char>(m) == h; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns an offset from the start of text, not from `from`. A `from` beyond the end is clamped,
// so the search then finds nothing instead of leaving the buffer.
std::size_t find_ci(std::string_view text, std::string_view needle, std::size_t from) {
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                          needle.begin(), needle.end(), [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// Whether the attribute text of an opening tag names a src attribute.
bool has_src_attribute(std::string_view attributes) {
    const std::string text = lower(attributes);
    // A hit counts only as a whole name: "data-src=" fails because "-" precedes it, and "srcset="
    // because "e" follows where "=" is needed. The search then goes on to later hits.
    for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
        const bool starts = at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1]));
        std::size_t after = at + 3;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
        if (starts && after < text.size() && text[after] == '=') return true;
    }
    return false;
}

}  // namespace

std::string_view content_type_for(std::string_view path, std::span<const unsigned char> head) {
    for (const auto& s : kSignatures)
        if (starts_with(head, s.magic)) return s.type;
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "/v1.2/readme" the dot is at 3 and
    // the slash at 5, so the path has no ending.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string ending = lower(path.substr(dot + 1));
        for (const auto& e : kExtensions)
            if (e.ending == ending) return e.type;
    }
    return "text/html";
}

std::string sha256_hash_source(std::string_view bytes) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
    // 32 digest bytes give 4 * 11 = 44 base64 characters, plus one byte for the NUL that
    // EVP_EncodeBlock writes but leaves out of the length it returns.
    std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
    const int length = EVP_EncodeBlock(encoded.data(), digest.data(), SHA256_DIGEST_LENGTH);
    std::string out = "'sha256-";
    out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
    out.push_back('\'');
    return out;
}

// The views point into html, which must outlive them. A script whose opening tag or closing tag is
// missing ends the scan and yields no body.
std::vector<std::string_view> inline_scripts(std::string_view html) {
    std::vector<std::string_view> bodies;
    std::size_t at = 0;
    while ((at = find_ci(html, "<script", at)) != std::string_view::npos) {
        const std::size_t name_end = at + 7;
        if (name_end < html.size() && !std::isspace(static_cast<unsigned char>(html[name_end])) &&
            html[name_end] != '>') {
            at = name_end;  // <scripts>, <script-x>: another element
            continue;
        }
        const std::size_t open_end = html.find('>', name_end);
        if (open_end == std::string_view::npos) break;
        const std::size_t close = find_ci(html, "</script", open_end + 1);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(name_end, open_end - name_end)))
            bodies.push_back(html.substr(open_end + 1, close - open_end - 1));
        // Resuming behind "</script" (8 characters) keeps a "<script" inside a body from being
        // taken for another element.
        at = close + 8;
    }
    return bodies;
}

}  // namespace kevrano::shell
