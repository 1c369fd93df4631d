#pragma once
// The web UI carried inside the program: Brotli-compressed files by key, with the hash sources
// of their scripts, and how a page request is answered from them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::shell {

struct AssetFile {
    std::string_view key;         // "/index.html", "/assets/index-3f2a.js"
    std::string_view compressed;  // one Brotli stream of the whole file
    std::string_view content_type;
};

enum class HashKind { script, style };

struct HashSource {
    HashKind kind = HashKind::script;
    std::string_view text;  // "'sha256-...'"
};

struct PageHashes {
    std::string_view page_key;
    std::span<const HashSource> hashes;  // the page's inline scripts and styles
};

class EmbeddedAssets {
public:
    // `files` sorted by key.
    EmbeddedAssets(std::span<const AssetFile> files, std::span<const HashSource> script_hashes,
                   std::span<const PageHashes> page_hashes)
        : files_(files), script_hashes_(script_hashes), page_hashes_(page_hashes) {}

    // The entry with exactly this key.
    const AssetFile* entry(std::string_view key) const;
    // Its uncompressed bytes; nothing when there is no such entry or it does not decompress.
    // Decompresses on every call.
    std::optional<std::string> find(std::string_view key) const;
    // The script hashes followed by the page's own hashes.
    std::vector<HashSource> policy_hashes(std::string_view page_key) const;

private:
    std::span<const AssetFile> files_;
    std::span<const HashSource> script_hashes_;
    std::span<const PageHashes> page_hashes_;
};

// The table compiled into the program at build time.
const EmbeddedAssets& embedded_assets();

// Brotli stream to bytes, through 4 KiB windows; nothing when the stream is damaged.
std::optional<std::string> brotli_decompress(std::string_view compressed);

struct AssetAnswer {
    std::string key;  // the entry that answered, after the fallbacks
    std::string body;
    std::string_view content_type;
    std::optional<std::string> content_security_policy;  // HTML answers only
};

// The key a request path names: trailing "/" dropped, percent-decoded, empty -> "/index.html",
// components joined by "/" under a leading "/".
std::string request_key(std::string_view path);

// Answers a page request: the path's entry, else the path + ".html", the path + "/index.html",
// and last "/index.html". Nothing only when even "/index.html" is missing.
std::optional<AssetAnswer> answer_asset_request(const EmbeddedAssets& assets, std::string_view path);

// The configured policy plus "script-src 'self'" and the page's script hashes (and any style
// hashes in "style-src"), as header text.
std::string page_policy(const EmbeddedAssets& assets, std::string_view page_key);

}  // namespace kevrano::shell
