#pragma once
// Running the peer programs that open what we write and write what we read: LibreOffice
// headless with a profile of its own, and Debian's Python with python-docx and openpyxl.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace kevrano::test {

inline std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

inline bool available(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Runs LibreOffice headless with a profile of its own in `dir`.
inline int soffice(const std::filesystem::path& dir, const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                                "' timeout 120 soffice --headless --norestore -env:UserInstallation=file://" +
                                (dir / "profile").string() + " " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

// Runs a Python script in `dir` with the system's Python (where Debian's modules live).
inline int python(const std::filesystem::path& dir, const std::string& script) {
    write_file(dir / "script.py", script);
    return std::system(("cd '" + dir.string() + "' && /usr/bin/python3 script.py >/dev/null 2>&1").c_str());
}

}  // namespace kevrano::test
