/*
 * Checks how a request path becomes an embedded file, its bytes, its content type and, for HTML,
 * its security policy. Table builds a small asset table: it compresses the given bodies and works
 * out their types, and assets() wraps the result for answer_asset_request. The later tests call
 * brotli_decompress, content_type_for, sha256_hash_source and inline_scripts on their own.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <string>
#include <vector>

#include "shell/asset_rules.hpp"
#include "shell/assets.hpp"

namespace kevrano::shell {
namespace {

// size goes in as the capacity of out and comes back as the number of bytes written, so out is cut
// to it at the end. The encoder's own upper bound sizes the buffer, so one call is enough.
std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table like the generated one: files sorted by key.
struct Table {
    std::vector<std::string> keys, streams;
    std::vector<AssetFile> files;
    std::vector<HashSource> scripts{{HashKind::script, "'sha256-A'"}, {HashKind::script, "'sha256-B'"}};
    std::vector<HashSource> index_hashes{{HashKind::script, "'sha256-P'"}};
    std::vector<PageHashes> pages;

    // Entries must be given in key order, since nothing here sorts them. damage_index swaps the
    // stream of /index.html for bytes that are not Brotli and leaves its key and type as they
    // were.
    Table(std::vector<std::pair<std::string, std::string>> entries, bool damage_index = false) {
        for (auto& [key, body] : entries) {
            keys.push_back(key);
            streams.push_back(damage_index && key == "/index.html" ? std::string("not brotli") : compress(body));
        }
        // keys and streams are complete before this loop, so neither vector reallocates while
        // files is built from its strings.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The type is worked out from the uncompressed body. min keeps short bodies in bounds:
            // the /docs.html body gives a head of 11 bytes, longer ones stop at 16.
            const auto head = std::span(reinterpret_cast<const unsigned char*>(entries[i].second.data()),
                                        std::min<std::size_t>(entries[i].second.size(), 16));
            files.push_back({keys[i], streams[i], content_type_for(keys[i], head)});
        }
        pages.push_back({"/index.html", index_hashes});
    }
    EmbeddedAssets assets() const { return EmbeddedAssets(files, scripts, pages); }
};

const std::string kIndex = "<!doctype html><title>RAdadu</title>";
const std::string kScript = "console.log('题库');";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

Table sample() {
    return Table({{"/assets/app.js", kScript},
                  {"/docs.html", "<p>docs</p>"},
                  {"/favicon.png", kPng},
                  {"/guide/index.html", "<p>guide</p>"},
                  {"/index.html", kIndex}});
}

// In script-src the table's script hashes come first, then the page's own 'sha256-P'. The
// comparison is exact, so order and spacing count.
constexpr std::string_view kIndexPolicy =
    "default-src 'self' customprotocol: asset:; connect-src ipc:; font-src 'self' data:; "
    "img-src 'self' asset: blob: data:; style-src 'self' 'unsafe-inline'; worker-src 'self' blob: data:; "
    "script-src 'self' 'sha256-A' 'sha256-B' 'sha256-P'";

TEST(Assets, ResolvesPathsWithFallbacks) {
    const auto table = sample();
    const auto assets = table.assets();
    // Escapes are decoded before empty segments are dropped: /%2Fassets%2Fapp.js becomes
    // //assets/app.js and then /assets/app.js. A path with no file of its own may match with .html
    // or /index.html added, as /docs and /guide do, and otherwise ends at the main page, as
    // /questions/new does.
    const std::pair<std::string, std::string> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/questions/new", "/index.html"},
        {"/questions/new/", "/index.html"},
        {"/assets/app.js", "/assets/app.js"},
        {"/assets//./app.js", "/assets/app.js"},
        {"/assets/%61pp.js", "/assets/app.js"},
        {"/%2Fassets%2Fapp.js", "/assets/app.js"},
        {"/docs", "/docs.html"},
        {"/guide", "/guide/index.html"},
        {"/guide/", "/guide/index.html"},
        {"/favicon.png", "/favicon.png"},
        {"/../index.html", "/index.html"},
    };
    for (const auto& [path, key] : cases) {
        const auto answer = answer_asset_request(assets, path);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->key, key) << path;
    }
}

TEST(Assets, AnswersBytesTypesAndPolicyOnHtmlOnly) {
    const auto table = sample();
    const auto assets = table.assets();
    const auto script = answer_asset_request(assets, "/assets/app.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, kScript);
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->content_security_policy);

    const auto png = answer_asset_request(assets, "/favicon.png");
    ASSERT_TRUE(png);
    EXPECT_EQ(png->body, kPng);
    EXPECT_EQ(png->content_type, "image/png");
    EXPECT_FALSE(png->content_security_policy);

    const auto route = answer_asset_request(assets, "/questions/new");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->body, kIndex);
    EXPECT_EQ(route->content_type, "text/html");
    // The policy follows the file that answered and not the requested path, so an application
    // route gets the hashes of /index.html.
    EXPECT_EQ(route->content_security_policy, std::string(kIndexPolicy));

    // Another page has no page hashes of its own: the script hashes only.
    const auto docs = answer_asset_request(assets, "/docs");
    ASSERT_TRUE(docs && docs->content_security_policy);
    EXPECT_TRUE(docs->content_security_policy->ends_with("script-src 'self' 'sha256-A' 'sha256-B'"));
}

TEST(Assets, DamagedOrMissingIndexFailsTheRequest) {
    const Table damaged({{"/assets/app.js", kScript}, {"/index.html", kIndex}}, true);
    // A stream that fails to decompress reads as absent, and / has no other file to fall back to.
    // The script is still served, so damage to one file does not spoil the table.
    EXPECT_FALSE(damaged.assets().find("/index.html"));
    EXPECT_FALSE(answer_asset_request(damaged.assets(), "/"));
    EXPECT_TRUE(answer_asset_request(damaged.assets(), "/assets/app.js"));

    const Table without({{"/assets/app.js", kScript}});
    // Without /index.html the last fallback finds nothing, so an unknown path gets no answer.
    EXPECT_FALSE(answer_asset_request(without.assets(), "/questions"));
}

TEST(Assets, DecompressesLargeStreamsThroughSmallWindows) {
    std::string big;
    // Varying numbers keep the text from shrinking to almost nothing; the loop stops at the first
    // length of 300000 or more.
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i * 7919) + "题";
    EXPECT_EQ(brotli_decompress(compress(big)), big);
    // An empty body still compresses to a stream, and it must come back as an empty string and not
    // as a failure.
    EXPECT_EQ(brotli_decompress(compress("")), std::string());
    const std::string stream = compress(big);
    EXPECT_FALSE(brotli_decompress(stream.substr(0, stream.size() / 2)));  // cut short
    EXPECT_FALSE(brotli_decompress(stream + "x"));                         // trailing bytes
}

TEST(AssetRules, ContentTypesFromBytesThenEnding) {
    const auto type = [](std::string_view path, std::string_view head) {
        return std::string(
            content_type_for(path, std::span(reinterpret_cast<const unsigned char*>(head.data()), head.size())));
    };
    EXPECT_EQ(type("/a.html", "<!doctype"), "text/html");
    EXPECT_EQ(type("/assets/a.js", "export"), "text/javascript");
    EXPECT_EQ(type("/assets/a.css", ".x{}"), "text/css");
    EXPECT_EQ(type("/favicon.png", "\x89PNG\r\n\x1a\n"), "image/png");
    EXPECT_EQ(type("/assets/KaTeX.woff2", "wOF2...."), "application/font-woff");
    EXPECT_EQ(type("/assets/KaTeX.woff", "wOFF...."), "application/font-woff");
    // The length is given because the data starts with a NUL, at which a plain literal would end.
    EXPECT_EQ(type("/assets/KaTeX.ttf", std::string_view("\x00\x01\x00\x00", 4)), "application/font-sfnt");
    EXPECT_EQ(type("/assets/data.bin", "\x89PNG\r\n\x1a\n"), "image/png");  // bytes win over the ending
    // The ending is matched without regard to case; an unknown ending, or none, gives text/html.
    EXPECT_EQ(type("/assets/A.JS", "x"), "text/javascript");
    EXPECT_EQ(type("/assets/unknown.xyz", "x"), "text/html");
    EXPECT_EQ(type("/assets.d/file", "x"), "text/html");
}

TEST(AssetRules, HashSourcesAndInlineScripts) {
    EXPECT_EQ(sha256_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    // 32 hash bytes make 44 Base64 characters; with the 7 of sha256- and two quotes that is 53.
    EXPECT_EQ(sha256_hash_source("x").size(), 53u);

    // A src attribute excludes a script, even after a line break, but data-src does not. The tag
    // name ignores case, and "scripts" is a different tag. That leaves one() and two(), in
    // document order.
    const std::string html =
        "<script type=\"module\" crossorigin src=\"/assets/a.js\"></script>"
        "<SCRIPT>one()</SCRIPT><scripts>not</scripts>"
        "<script data-src=\"x\">two()</script><script\nsrc='/b.js'></script>";
    const auto bodies = inline_scripts(html);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], "one()");
    EXPECT_EQ(bodies[1], "two()");
}

}  // namespace
}  // namespace kevrano::shell
