/*
 * Answers page requests from a sorted table of Brotli-compressed files held in memory. A request
 * path is normalised to a key, the key is tried with several fallbacks, and the first entry that
 * decompresses becomes the body. HTML answers also get a policy put together from the configured
 * directives and the hashes recorded for the page. The table holds views and spans only, so the
 * data behind it must outlive it, while bodies and policies are fresh strings owned by the caller.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/app_context.hpp"

namespace kevrano::shell {

namespace {

constexpr std::size_t kWindow = 4096;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%2F" is decoded, while a final "%2" is copied as
        // it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Decoded characters are not looked at again, so "%2541" becomes "%41" and not
                // "A".
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

void append_sources(std::string& out, std::string_view name, std::string_view sources) {
    if (!out.empty()) out.append("; ");
    out.append(name).push_back(' ');
    out.append(sources);
}

}  // namespace

const AssetFile* EmbeddedAssets::entry(std::string_view key) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), key,
                               [](const AssetFile& f, std::string_view k) { return f.key < k; });
    // The binary search relies on the sorted order and yields the first key not less than the
    // wanted one, which may be a different key; hence the comparison.
    return it != files_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> EmbeddedAssets::find(std::string_view key) const {
    const AssetFile* file = entry(key);
    if (!file) return std::nullopt;
    return brotli_decompress(file->compressed);
}

std::vector<HashSource> EmbeddedAssets::policy_hashes(std::string_view page_key) const {
    std::vector<HashSource> out(script_hashes_.begin(), script_hashes_.end());
    for (const auto& page : page_hashes_)
        if (page.page_key == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    const auto* base = reinterpret_cast<const std::uint8_t*>(compressed.data());
    std::string out;
    out.reserve(compressed.size());
    std::array<std::uint8_t, kWindow> window{};
    std::size_t offset = 0;
    BrotliDecoderResult result;
    // Each round offers at most 4096 unread bytes and an empty window. The decoder moves next_in
    // past what it consumed, so offset may advance by less than was offered, or not at all while
    // output is still being drained.
    do {
        std::size_t avail_in = std::min(kWindow, compressed.size() - offset);
        const std::uint8_t* next_in = base + offset;
        std::uint8_t* next_out = window.data();
        std::size_t avail_out = window.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        offset = static_cast<std::size_t>(next_in - base);
        out.append(reinterpret_cast<const char*>(window.data()), window.size() - avail_out);
        // Without this exit a truncated stream would loop for ever, asking for input with none
        // left to give.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == compressed.size()) break;  // truncated
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT || result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // Bytes left over after the end of the stream count as damage too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || offset != compressed.size()) return std::nullopt;
    return out;
}

std::string request_key(std::string_view path) {
    // One trailing slash goes before decoding, so "/" becomes empty and selects the start page.
    // Empty and "." components vanish below: "/a//./b/" gives "/a/b". A ".." is kept as ordinary
    // text of the key.
    if (path.ends_with('/')) path.remove_suffix(1);
    const std::string decoded = percent_decode(path);
    std::string_view rest = decoded;
    if (rest.empty())
        rest = kStartPage;
    else if (rest.front() == '/')
        rest.remove_prefix(1);
    std::string key;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        key.push_back('/');
        key.append(part);
    }
    // No component may be left although the path was not empty: "//" loses one slash here and one
    // above, and gives "/".
    return key.empty() ? "/" : key;
}

std::optional<AssetAnswer> answer_asset_request(const EmbeddedAssets& assets, std::string_view path) {
    const std::string key = request_key(path);
    const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
    for (const auto& candidate : candidates) {
        const AssetFile* file = assets.entry(candidate);
        if (!file) continue;
        auto body = brotli_decompress(file->compressed);
        // An entry that fails to decompress is passed over like a missing one, and the next
        // fallback is tried.
        if (!body) continue;
        AssetAnswer answer{candidate, std::move(*body), file->content_type, std::nullopt};
        // The policy is looked up by the key that answered, not by the one requested: when
        // "/settings" falls back to "/index.html", the hashes must be those of "/index.html".
        if (candidate.ends_with(".html")) answer.content_security_policy = page_policy(assets, candidate);
        return answer;
    }
    return std::nullopt;
}

std::string page_policy(const EmbeddedAssets& assets, std::string_view page_key) {
    const auto hashes = assets.policy_hashes(page_key);
    const auto sources_of = [&](HashKind kind, std::string base) {
        for (const auto& h : hashes)
            if (h.kind == kind) base.append(" ").append(h.text);
        return base;
    };
    std::string policy;
    for (const auto& directive : kContentSecurityPolicy) {
        // Browsers ignore 'unsafe-inline' in a directive that carries a hash, so one style hash is
        // enough to limit inline styles to the hashed ones.
        if (directive.name == "style-src")
            append_sources(policy, directive.name, sources_of(HashKind::style, std::string(directive.sources)));
        else
            append_sources(policy, directive.name, directive.sources);
    }
    append_sources(policy, "script-src", sources_of(HashKind::script, "'self'"));
    return policy;
}

}  // namespace kevrano::shell
