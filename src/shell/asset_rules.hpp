#pragma once
// Rules shared by the build-time asset embedder and the shell that serves the assets: the
// content type of a file and the content-security hash sources of scripts.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kevrano::shell {

// The type of a known file format recognised from its first bytes (PNG, WOFF, WOFF2, TrueType,
// ...); otherwise the type of the text after the path's last "."; "text/html" for an ending
// not known.
std::string_view content_type_for(std::string_view path, std::span<const unsigned char> head);

// "'sha256-" + base64 of the SHA-256 digest of `bytes` + "'" (53 characters).
std::string sha256_hash_source(std::string_view bytes);

// Bodies of the inline scripts of an HTML page (script elements without a src attribute), in
// document order. A simple scan: enough for pages written by the web UI's build.
std::vector<std::string_view> inline_scripts(std::string_view html);

}  // namespace kevrano::shell
