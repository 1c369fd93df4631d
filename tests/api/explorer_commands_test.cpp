// The three file-manager commands as the page calls them, with a launcher that starts nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "support/dispatch.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;
using test::call_command;

// Builds a data folder, an export folder and a bin folder under a temporary directory, then runs
// commands through env_. Tests compare the answer text and the plans kept in started_.
class ExplorerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base_ / "bin");
        fs::create_directories(base_ / "vazo/export");
        fs::create_directories(base_ / "vazo/resources");
        fs::create_directories(base_ / "Exports/dir.docx");
        fs::create_directories(base_ / "Exports/with space");
        // Empty files are enough to stand for the programs, because the launcher below records
        // plans and runs nothing.
        test::write_file(base_ / "bin/xdg-open", "");
        test::write_file(base_ / "bin/gdbus", "");
        test::write_file(base_ / "Exports/Bank.XLSX", "PK");
        test::write_file(base_ / "Exports/with space/Paper 1.docx", "PK");
        test::write_file(base_ / "Exports/notes.doc", "");
        fs::create_symlink(base_ / "Exports/Bank.XLSX", base_ / "Exports/link.xlsx");
        // A known component whose folder is really a link, for the case that must be refused. The
        // templates folder is not created at all, which serves the missing-folder case.
        fs::create_directory_symlink(base_ / "vazo/resources", base_ / "vazo/backup");
        // With this one folder as PATH, the programs installed on the machine cannot be found and
        // the recorded paths are predictable.
        env_vars_.set("PATH", (base_ / "bin").string());
    }

    // The answer, with "{T}" standing for the test's folder.
    std::string call(const std::string& name, const Json& args) {
        std::string answer = call_command(env_, name, args);
        // Starts the search again after each replacement until the folder no longer occurs, so an
        // answer may name it more than once. The loop ends because "{T}" does not contain the
        // folder's path.
        for (auto at = answer.find(base_.string()); at != std::string::npos; at = answer.find(base_.string())) {
            answer.replace(at, base_.string().size(), "{T}");
        }
        return answer;
    }

    // Declaration order matters from here on: base_ is computed from temp_, and env_ is built from
    // base_. The launcher in env_ also writes to started_ through this.
    test::TempDir temp_;
    // The canonical form is needed because validated paths come back with links resolved. If the
    // temporary directory itself lay behind a link, the plain path would not match them.
    fs::path base_ = fs::canonical(temp_.path());
    test::ScopedEnv env_vars_;
    std::vector<platform::LaunchPlan> started_;
    // The database is closed: none of the three needs it.
    CommandEnv env_{std::make_shared<AppState>(base_ / "vazo", "9.9.9", std::string("closed")), nullptr, nullptr,
                    [this](const platform::LaunchPlan& plan) -> std::expected<void, std::error_code> {
                        started_.push_back(plan);
                        return {};
                    }};
};

// One call and what must come of it. An empty started list asserts that nothing was launched.
struct CommandCase {
    const char* name;
    const char* command;
    Json args;
    std::string answer;
    std::vector<std::string> started;  // program and arguments of the one plan started, if any
};

// Answers are compared as whole JSON text, so key order and wording count. A refused value gives
// an object with code and message, while a missing or wrongly typed argument gives a bare string.
// The first case trims a plain space and the ideographic space U+3000; case is not folded, so
// "Export" is unknown.
const CommandCase kCases[] = {
    {"folder_component_trimmed",
     "open_data_directory",
     {{"component", " export\u3000"}},
     R"({"ok":null})",
     {"{T}/bin/xdg-open", "{T}/vazo/export"}},
    {"root_component",
     "open_data_directory",
     {{"component", "root"}},
     R"({"ok":null})",
     {"{T}/bin/xdg-open", "{T}/vazo"}},
    {"component_in_other_case",
     "open_data_directory",
     {{"component", "Export"}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"要打开的数据目录类型无效。"}})",
     {}},
    {"unknown_component",
     "open_data_directory",
     {{"component", "database/.."}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"要打开的数据目录类型无效。"}})",
     {}},
    {"missing_folder",
     "open_data_directory",
     {{"component", "templates"}},
     R"({"err":{"code":"DATA_DIRECTORY_OPEN_FAILED","message":"无法检查数据目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}})",
     {}},
    {"folder_replaced_by_a_link",
     "open_data_directory",
     {{"component", "backup"}},
     R"({"err":{"code":"DATA_DIRECTORY_OPEN_FAILED","message":"要打开的位置不是安全的真实目录。"}})",
     {}},
    {"component_missing",
     "open_data_directory",
     Json::object(),
     R"({"err":"invalid args `component` for command `open_data_directory`: command open_data_directory missing required key component"})",
     {}},
    {"component_not_text",
     "open_data_directory",
     {{"component", 5}},
     R"({"err":"invalid args `component` for command `open_data_directory`: invalid type: integer `5`, expected a string"})",
     {}},
    {"file_empty",
     "open_exported_file",
     {{"path", " "}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"导出文件必须使用非空的绝对路径。"}})",
     {}},
    {"file_relative",
     "open_exported_file",
     {{"path", "Exports/Bank.XLSX"}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"导出文件必须使用非空的绝对路径。"}})",
     {}},
    {"file_wrong_extension",
     "open_exported_file",
     {{"path", "{T}/Exports/notes.doc"}},
     R"({"err":{"code":"VALIDATION_ERROR","message":"只能打开已导出的 .docx 或 .xlsx 文件。"}})",
     {}},
    {"file_is_a_link",
     "reveal_exported_file",
     {{"path", "{T}/Exports/link.xlsx"}},
     R"({"err":{"code":"PAPER_EXPORT_FILE_UNSAFE","message":"要打开的位置不是安全的普通文件。"}})",
     {}},
    {"file_is_a_folder",
     "open_exported_file",
     {{"path", "{T}/Exports/dir.docx"}},
     R"({"err":{"code":"PAPER_EXPORT_FILE_UNSAFE","message":"要打开的位置不是安全的普通文件。"}})",
     {}},
    {"file_missing",
     "reveal_exported_file",
     {{"path", "{T}/Exports/gone.docx"}},
     R"({"err":{"code":"PAPER_EXPORT_FILE_UNAVAILABLE","message":"导出文件不存在或无法访问：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"}})",
     {}},
    {"file_opened",
     "open_exported_file",
     {{"path", " {T}/Exports/Bank.XLSX\n"}},
     R"({"ok":null})",
     {"{T}/bin/xdg-open", "{T}/Exports/Bank.XLSX"}},
    {"file_revealed",
     "reveal_exported_file",
     {{"path", "{T}/Exports/with space/Paper 1.docx"}},
     R"({"ok":null})",
     {"{T}/bin/gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
      "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
      "['file://{T}/Exports/with%20space/Paper%201.docx']", "''"}},
};

// Joins the fixture with the parameter, so the cases get the same folder tree as the plain tests.
class ExplorerCommandCases : public ExplorerCommands, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ExplorerCommandCases, CheckBeforeStartingAnything) {
    const CommandCase& c = GetParam();
    Json args = c.args;
    // Some cases have no path, or a component that is no string, and must reach the command
    // untouched.
    if (args.contains("path") && args["path"].is_string()) {
        std::string path = args["path"];
        // Replaces the first "{T}" only, which is enough as no path in the table has two.
        if (auto at = path.find("{T}"); at != std::string::npos) path.replace(at, 3, base_.string());
        args["path"] = path;
    }
    EXPECT_EQ(call(c.command, args), c.answer);
    if (c.started.empty()) {
        EXPECT_TRUE(started_.empty());
        return;
    }
    ASSERT_EQ(started_.size(), 1u);
    // Program and arguments are put in one list, the program first, to match the layout of the
    // table.
    std::vector<std::string> started{started_[0].call.program.string()};
    started.insert(started.end(), started_[0].call.arguments.begin(), started_[0].call.arguments.end());
    for (auto& text : started) {
        for (auto at = text.find(base_.string()); at != std::string::npos; at = text.find(base_.string())) {
            text.replace(at, base_.string().size(), "{T}");
        }
    }
    EXPECT_EQ(started, c.started);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ExplorerCommandCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExplorerCommands, FailedStartIsReportedWithTheCommandsOwnCode) {
    // Replaces the recording launcher for this test. Both calls pass their checks and fail at the
    // start with the same system error, yet each answers with its own code.
    env_.launch = [](const platform::LaunchPlan&) -> std::expected<void, std::error_code> {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    };
    EXPECT_EQ(
        call("open_data_directory", {{"component", "root"}}),
        R"({"err":{"code":"DATA_DIRECTORY_OPEN_FAILED","message":"无法在文件管理器中打开这个文件夹，它位于 {T}/vazo。"}})");
    // The message names the file and the folder that holds it, not the system's reason, so the
    // user can still find the export.
    EXPECT_EQ(
        call("open_exported_file", {{"path", (base_ / "Exports/Bank.XLSX").string()}}),
        R"({"err":{"code":"PAPER_EXPORT_OPEN_FAILED","message":"无法打开“Bank.XLSX”，文件已保存在 {T}/Exports。"}})");
}

}  // namespace
}  // namespace kevrano::api
