/*
 * Checks how the documents, configuration and data folders are derived from environment variables
 * and from the text of a user-dirs file. One table builds a temporary home, a set of variables
 * and, where a case asks for it, a user-dirs.dirs, then compares three folder lookups in the same
 * environment. The second table passes text and a fixed home straight to the function that picks
 * out the documents line. Success and failure are compared as plain strings in the first table, so
 * one column can hold a path or an error message.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;

// Unset before a case sets its own values, so that the session running the tests cannot change a
// result. A lookup that starts to read a further variable needs it listed here.
constexpr const char* kVariables[] = {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

// "{T}" in a text stands for the test's temporary folder.
std::string expand(const std::string& text, const fs::path& temp) {
    std::string out = text;
    // The search starts again at the front after each replacement, so a text with several markers
    // is expanded completely. It ends because the folder's path does not itself contain the
    // marker.
    for (std::size_t at = out.find("{T}"); at != std::string::npos; at = out.find("{T}")) {
        out.replace(at, 3, temp.string());
    }
    return out;
}

std::string shown(const FolderResult& result) { return result ? result->string() : "error: " + result.error(); }

// Expected values may contain "{T}" as well, and an expected failure is written as "error: " plus
// the message, the form that shown() produces.
struct FolderCase {
    const char* name;
    std::map<std::string, std::string> env;  // every other variable of kVariables is unset
    std::optional<std::string> user_dirs;    // written to {T}/home/.config/user-dirs.dirs
    std::string documents;
    std::string roaming;
    std::string local;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class KnownFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(KnownFolders, ResolvesFromTheEnvironment) {
    const FolderCase& c = GetParam();
    test::TempDir temp;
    fs::create_directories(temp.path() / "home/.config");
    fs::create_directories(temp.path() / "xdg-config");
    if (c.user_dirs) {
        test::write_file(temp.path() / "home/.config/user-dirs.dirs", expand(*c.user_dirs, temp.path()));
        // A decoy whose answer differs from the case's own text, so the result tells which of the
        // two files was read. Only UserDirsReadFromConfigHome, which points XDG_CONFIG_HOME here,
        // expects "/from/xdg-config".
        test::write_file(temp.path() / "xdg-config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/from/xdg-config\"\n");
    }
    test::ScopedEnv env;
    // Unsetting comes first; the other way round it would wipe out the values the case has just
    // set.
    for (const char* variable : kVariables) env.unset(variable);
    for (const auto& [name, value] : c.env) env.set(name, expand(value, temp.path()));

    EXPECT_EQ(shown(documents_folder()), expand(c.documents, temp.path()));
    EXPECT_EQ(shown(roaming_app_data_folder()), expand(c.roaming, temp.path()));
    EXPECT_EQ(shown(local_app_data_folder()), expand(c.local, temp.path()));
}

// The rows fix the precedence for documents: an absolute XDG_DOCUMENTS_DIR, then the user-dirs
// line, then "Documents" under HOME. Relative or empty values count as unset. Each lookup fails on
// its own: with HOME="home" and XDG_DATA_HOME="/data", two report errors while the local folder is
// still "/data".
const FolderCase kFolderCases[] = {
    {"OnlyHome",
     {{"HOME", "{T}/home"}},
     std::nullopt,
     "{T}/home/Documents",
     "{T}/home/.config",
     "{T}/home/.local/share"},
    {"DocumentsVariable",
     {{"HOME", "{T}/home"}, {"XDG_DOCUMENTS_DIR", "/srv/papers"}},
     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
     "/srv/papers",
     "{T}/home/.config",
     "{T}/home/.local/share"},
    {"RelativeDocumentsVariableIgnored",
     {{"HOME", "{T}/home"}, {"XDG_DOCUMENTS_DIR", "papers"}},
     std::nullopt,
     "{T}/home/Documents",
     "{T}/home/.config",
     "{T}/home/.local/share"},
    {"UserDirsLineWithHome",
     {{"HOME", "{T}/home"}},
     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
     "{T}/home/Dokumente",
     "{T}/home/.config",
     "{T}/home/.local/share"},
    {"UserDirsReadFromConfigHome",
     {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "{T}/xdg-config"}},
     "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
     "/from/xdg-config",
     "{T}/xdg-config",
     "{T}/home/.local/share"},
    {"BaseVariables",
     {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
     std::nullopt,
     "{T}/home/Documents",
     "/cfg",
     "/data"},
    {"RelativeBaseVariablesIgnored",
     {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", ""}},
     std::nullopt,
     "{T}/home/Documents",
     "{T}/home/.config",
     "{T}/home/.local/share"},
    {"NoHome",
     {},
     std::nullopt,
     "error: 无法确定文档目录：HOME 未设置为绝对路径。",
     "error: 无法确定应用数据目录：XDG_CONFIG_HOME 与 HOME 均未设置为绝对路径。",
     "error: 无法确定本地应用数据目录：XDG_DATA_HOME 与 HOME 均未设置为绝对路径。"},
    {"RelativeHomeCountsAsNone",
     {{"HOME", "home"}, {"XDG_DATA_HOME", "/data"}},
     std::nullopt,
     "error: 无法确定文档目录：HOME 未设置为绝对路径。",
     "error: 无法确定应用数据目录：XDG_CONFIG_HOME 与 HOME 均未设置为绝对路径。",
     "/data"},
};

// The row's name becomes part of the test name, so it must be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, KnownFolders, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UserDirsCase {
    const char* name;
    const char* text;
    std::optional<std::string> expected;
};

void PrintTo(const UserDirsCase& c, std::ostream* out) { *out << c.name; }

class UserDirsText : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsText, FindsTheDocumentsLine) {
    const UserDirsCase& c = GetParam();
    const auto found = documents_dir_from_user_dirs(c.text, "/home/ada");
    // Stops the case when one side has a value and the other none, so both can be dereferenced
    // below.
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << (found ? found->string() : "none");
    if (found) {
        EXPECT_EQ(found->string(), *c.expected);
    }
}

// A later usable line replaces an earlier one, but an unusable one is skipped: "$HOME/A" followed
// by the relative "B" still gives /home/ada/A. The key must match as a whole, and so must the word
// $HOME, hence the rows with XDG_DOCUMENTS_DIRS and $HOMEDIR.
const UserDirsCase kUserDirsCases[] = {
    {"HomeRelative", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/ada/Docs"},
    {"Absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
    {"HomeItself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ada"},
    {"BlanksAroundEquals", "  XDG_DOCUMENTS_DIR = \"$HOME/Docs\"\n", "/home/ada/Docs"},
    {"EscapedQuote", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/ada/My \"Docs\""},
    {"LastLineWins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ada/B"},
    {"LaterBadLineKeepsEarlier", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"B\"\n", "/home/ada/A"},
    {"CommentedOut", "#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", std::nullopt},
    {"RelativeValue", "XDG_DOCUMENTS_DIR=\"Docs\"\n", std::nullopt},
    {"HomePrefixOfAnotherWord", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/Docs\"\n", std::nullopt},
    {"Unquoted", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", std::nullopt},
    {"UnclosedQuote", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", std::nullopt},
    {"OtherKeyOnly", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
    {"LongerKey", "XDG_DOCUMENTS_DIRS=\"$HOME/Docs\"\n", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, UserDirsText, ::testing::ValuesIn(kUserDirsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty home rules out only the lines that start from $HOME; an absolute value needs no home.
// The suite name does not clash with the table's tests, which are registered under
// "Cases/UserDirsText".
TEST(UserDirsText, HomeLinesNeedAnAbsoluteHome) {
    EXPECT_FALSE(documents_dir_from_user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "").has_value());
    EXPECT_EQ(documents_dir_from_user_dirs("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "").value(), "/srv/docs");
}

}  // namespace
}  // namespace kevrano::platform
