// Build tool: compiles a web UI build folder into the EmbeddedAssets table of kevrano-desktop.
//
//   kevrano_embed_assets OUTPUT.cpp UI_DIST_DIR FALLBACK_DIR
//
// Uses UI_DIST_DIR when it holds index.html, else FALLBACK_DIR. Each file is Brotli-compressed;
// every ".js" file's SHA-256 becomes a script hash source, and each HTML page's inline scripts
// become that page's hashes. OUTPUT is rewritten only when the inputs changed, so an unchanged
// UI costs one directory walk.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_rules.hpp"

namespace fs = std::filesystem;
using namespace kevrano::shell;

namespace {

struct InputFile {
    fs::path path;
    std::string key;  // "/assets/x.js"
    std::string bytes;
    std::string compressed;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<InputFile> list_files(const fs::path& root) {
    std::vector<InputFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({entry.path(), "/" + fs::relative(entry.path(), root).generic_string(), {}, {}});
    }
    std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
    return files;
}

std::string fingerprint(const fs::path& root, const std::vector<InputFile>& files) {
    std::string text = fs::absolute(root).string() + "\n";
    for (const auto& f : files) {
        const auto stamp = fs::last_write_time(f.path).time_since_epoch().count();
        text += f.key + " " + std::to_string(fs::file_size(f.path)) + " " + std::to_string(stamp) + "\n";
    }
    return sha256_hash_source(text);
}

std::string compress(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// A C++ string literal of arbitrary bytes, split over lines.
void write_literal(std::ostream& out, std::string_view bytes) {
    out << "\"";
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 100) {
            out << "\"\n    \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
            column += 1;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out << escape;
            column += 4;
        }
    }
    out << "\"";
}

std::string escaped(std::string_view text) {
    std::ostringstream out;
    write_literal(out, text);
    return out.str();
}

std::string generate(const std::string& stamp, const fs::path& root, const std::vector<InputFile>& files) {
    std::ostringstream out;
    out << "// " << stamp << "\n// Generated from " << root.generic_string() << "; do not edit.\n";
    out << "#include \"shell/assets.hpp\"\n\nnamespace kevrano::shell {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "constexpr char kFile" << i << "[] =\n    ";
        write_literal(out, files[i].compressed);
        out << ";\n";
    }
    out << "\nconstexpr AssetFile kFiles[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto type =
            content_type_for(files[i].key, std::span(reinterpret_cast<const unsigned char*>(files[i].bytes.data()),
                                                     std::min<std::size_t>(files[i].bytes.size(), 16)));
        out << "    {" << escaped(files[i].key) << ", {kFile" << i << ", sizeof kFile" << i << " - 1}, "
            << escaped(type) << "},\n";
    }
    out << "};\n\nconstexpr HashSource kScriptHashes[] = {\n";
    std::size_t scripts = 0;
    for (const auto& f : files) {
        if (!f.key.ends_with(".js")) continue;
        out << "    {HashKind::script, " << escaped(sha256_hash_source(f.bytes)) << "},\n";
        ++scripts;
    }
    if (scripts == 0) out << "    {HashKind::script, {}},\n";
    out << "};\n\n";
    std::vector<std::string> pages;
    for (const auto& f : files) {
        if (!f.key.ends_with(".html")) continue;
        const std::string name = "kPage" + std::to_string(pages.size());
        out << "constexpr HashSource " << name << "[] = {\n";
        const auto bodies = inline_scripts(f.bytes);
        for (const auto body : bodies) out << "    {HashKind::script, " << escaped(sha256_hash_source(body)) << "},\n";
        if (bodies.empty()) out << "    {HashKind::script, {}},\n";
        out << "};\n";
        pages.push_back("    {" + escaped(f.key) + ", std::span(" + name + ", " + std::to_string(bodies.size()) +
                        ")},\n");
    }
    out << "\nconstexpr PageHashes kPageHashes[] = {\n";
    for (const auto& p : pages) out << p;
    if (pages.empty()) out << "    {{}, {}},\n";
    out << "};\n\n}  // namespace\n\n";
    out << "const EmbeddedAssets& embedded_assets() {\n"
        << "    static const EmbeddedAssets assets(kFiles, std::span(kScriptHashes, " << scripts << "), "
        << "std::span(kPageHashes, " << pages.size() << "));\n"
        << "    return assets;\n}\n\n}  // namespace kevrano::shell\n";
    return out.str();
}

std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: kevrano_embed_assets OUTPUT.cpp UI_DIST_DIR FALLBACK_DIR\n";
        return 2;
    }
    const fs::path output = argv[1];
    const fs::path root = fs::exists(fs::path(argv[2]) / "index.html") ? fs::path(argv[2]) : fs::path(argv[3]);
    try {
        auto files = list_files(root);
        const std::string stamp = fingerprint(root, files);
        if (fs::exists(output) && first_line(output) == "// " + stamp) return 0;
        std::cerr << "embedding web assets from " << root.generic_string() << " (" << files.size() << " files)\n";
        std::vector<std::future<void>> jobs;
        for (auto& f : files) {
            jobs.push_back(std::async(std::launch::async, [&f] {
                f.bytes = read_file(f.path);
                f.compressed = compress(f.bytes);
            }));
        }
        for (auto& job : jobs) job.get();
        const fs::path temporary = output.string() + ".tmp";
        std::ofstream(temporary, std::ios::binary) << generate(stamp, root, files);
        fs::rename(temporary, output);
    } catch (const std::exception& e) {
        std::cerr << "kevrano_embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
