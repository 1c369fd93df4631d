#pragma once
// Other programs that open what we write: a probe for a tool, and LibreOffice run headless with
// a profile and HOME of its own.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kevrano::test {

inline bool available(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

// Runs LibreOffice headless in `dir`, with its profile and HOME there.
inline int soffice(const std::filesystem::path& dir, const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                                "' timeout 120 soffice --headless --norestore -env:UserInstallation=file://" +
                                (dir / "profile").string() + " " + args + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

}  // namespace kevrano::test
