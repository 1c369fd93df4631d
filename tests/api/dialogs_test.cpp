/*
 * Drives the dialog commands against a scripted dialog facility and checks both directions: the
 * request a command hands to the dialog, and the path, null or error it makes of the outcome. The
 * simple pickers run on a bare environment whose database is closed; the others run on a test
 * database, where the fake also probes whether the command gate is free while a dialog is open.
 * Tables hold the expected titles, filters, codes and messages, so one loop applies a rule to each
 * command listed. Later tests call the path text, file name and export folder helpers directly,
 * then check the same rules through the save dialogs. A fake must be in the environment before the
 * command runs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "api/commands.hpp"
#include "api/dialogs.hpp"
#include "api/path_text.hpp"
#include "support/command_database.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

// Answers every dialog with a scripted outcome and remembers what it was asked.
class FakeDialogs final : public DialogFacility {
public:
    // The outcome is fixed for the life of the fake; a test that wants another answer builds
    // another fake.
    explicit FakeDialogs(DialogOutcome outcome) : outcome_(std::move(outcome)) {}
    DialogOutcome show(const DialogRequest& request) override {
        // A command may run on another thread than the test, as the exclusive gate test does, so
        // recording happens under the lock.
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        // Taking the gate exclusively succeeds only when nobody holds it, shared or exclusive. The
        // temporary result is destroyed at the end of the statement, so the probe gives the gate
        // back before the command goes on.
        if (gate) gate_free_while_open.push_back(gate->try_lock_exclusive().has_value());
        return outcome_;
    }
    // One entry for each dialog shown, in order; empty proves that a command refused before
    // opening anything.
    std::vector<DialogRequest> requests;
    // When set, whether the command gate was free while each dialog was open.
    std::shared_ptr<base::FairRwLock> gate;
    // Filled only while gate is set, one entry for each dialog, parallel to requests from then on.
    std::vector<bool> gate_free_while_open;

private:
    std::mutex mutex_;
    DialogOutcome outcome_;
};

// An environment whose state has no open database and whose data root is /tmp/none. Passing a null
// facility stands for the headless host, in which no dialog can be shown.
CommandEnv env_with(std::shared_ptr<DialogFacility> dialogs) {
    CommandEnv env;
    env.state = std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed"));
    env.app = std::move(dialogs);
    return env;
}

using Pick = ApiResult<std::optional<std::string>> (*)(const CommandEnv&);

// What one command must ask and how it must report failure. The path pair belongs to a chosen
// entry that can't be read, the job pair to a dialog that didn't finish. Both messages are
// prefixes: the failure's own detail follows them. A folder chooser has no filter.
struct PickCase {
    Pick pick;
    DialogKind kind;
    std::string title;
    std::optional<DialogFilter> filter;
    std::string path_code, path_message, job_code, job_message;
};

// These commands take nothing but the environment and work with the database closed.
const PickCase kPicks[] = {
    {&pick_docx_file, DialogKind::open_file, "选择要导入的 Word 文档", DialogFilter{"Word 文档", "docx"},
     "DOCX_DIALOG_PATH_INVALID", "无法读取所选文件路径：", "DOCX_DIALOG_TASK_FAILED",
     "Word 文件选择窗口未能正常完成："},
    {&pick_xlsx_file, DialogKind::open_file, "选择要导入的 Excel 题库", DialogFilter{"Excel 工作簿", "xlsx"},
     "XLSX_DIALOG_PATH_INVALID", "无法读取所选文件路径：", "XLSX_DIALOG_TASK_FAILED",
     "Excel 文件选择窗口未能正常完成："},
    {&pick_data_directory, DialogKind::choose_folder, "选择空的数据目标文件夹", std::nullopt,
     "DATA_MOVE_DIALOG_PATH_INVALID", "无法读取目标文件夹路径：", "DATA_MOVE_DIALOG_TASK_FAILED",
     "目标文件夹选择窗口未能正常完成："},
    {&pick_export_directory, DialogKind::choose_folder, "选择默认导出文件夹", std::nullopt,
     "EXPORT_DIRECTORY_PATH_INVALID", "无法读取导出文件夹路径：", "EXPORT_DIRECTORY_DIALOG_FAILED",
     "导出文件夹选择窗口未能正常完成："},
};

TEST(Dialogs, EachCommandDescribesItsDialogAndAnswersThePath) {
    for (const auto& c : kPicks) {
        // A fresh fake for each command keeps the request count at one. The same .docx path
        // answers the Excel and folder pickers too, so the commands must pass on the chosen path
        // without comparing its extension to their filter.
        auto dialogs = std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>("/home/u/题库/a b.docx"));
        const auto answer = c.pick(env_with(dialogs));
        // Asserted rather than expected, because the next line reads the value and an error has
        // none.
        ASSERT_TRUE(answer) << c.title;
        EXPECT_EQ(*answer, std::optional<std::string>("/home/u/题库/a b.docx"));
        ASSERT_EQ(dialogs->requests.size(), 1u);
        const DialogRequest& r = dialogs->requests[0];
        EXPECT_EQ(r.kind, c.kind) << c.title;
        EXPECT_EQ(r.title, c.title);
        // Presence is compared on its own first; the branch below would not notice a filter on a
        // folder chooser that should have none.
        EXPECT_EQ(r.filter.has_value(), c.filter.has_value()) << c.title;
        if (c.filter) {
            EXPECT_EQ(r.filter->name, c.filter->name);
            EXPECT_EQ(r.filter->extension, c.filter->extension);
        }
        // With no state to consult, these commands leave the starting folder and the name unset.
        EXPECT_FALSE(r.starting_folder);
        EXPECT_FALSE(r.proposed_name);
    }
}

TEST(Dialogs, CancelIsNullNotAnError) {
    for (const auto& c : kPicks) {
        // The outcome here succeeds and holds an empty path. The two layers must stay apart in the
        // answer: success outside, null inside, so a caller can tell a cancel from a failure.
        const auto answer = c.pick(env_with(std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>())));
        ASSERT_TRUE(answer) << c.title;
        EXPECT_EQ(*answer, std::nullopt);
    }
}

TEST(Dialogs, FailuresCarryTheCommandsCodesAndMessages) {
    for (const auto& c : kPicks) {
        // An entry that can't be turned into a path takes the path code, with the entry's own text
        // appended to the message.
        const auto unreadable = c.pick(env_with(std::make_shared<FakeDialogs>(
            std::unexpected(DialogFailure{DialogFailure::Kind::unreadable_entry, "sftp://host/x"}))));
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error(), (ApiError{c.path_code, c.path_message + "sftp://host/x"}));

        // A dialog that broke off takes the job code instead, even where both kinds come from the
        // same command.
        const auto broken = c.pick(env_with(std::make_shared<FakeDialogs>(
            std::unexpected(DialogFailure{DialogFailure::Kind::not_completed, "no display"}))));
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), (ApiError{c.job_code, c.job_message + "no display"}));

        // A missing facility is reported as a dialog that didn't finish, with a fixed detail,
        // rather than crashing or looking like a cancel.
        const auto headless = c.pick(env_with(nullptr));
        ASSERT_FALSE(headless);
        EXPECT_EQ(headless.error(), (ApiError{c.job_code, c.job_message + "no dialog in the headless host"}));
    }
}

// File pickers answer display text and accept replacements. A folder path with replacements would
// name a different folder, so the folder picker refuses it instead.
TEST(Dialogs, FilePathsAreTextWithReplacementsFolderPathsMustBeUnicode) {
    // The literal is split after \xff because a hex escape takes every hex digit that follows, and
    // the letter b is one.
    const std::filesystem::path odd(
        "/home/u/a\xff"
        "b\xed\xa0\x80.docx");  // a stray byte, a surrogate
    // The stray ff gives one replacement and the three bytes ed a0 80 give one each, so four
    // replacement characters stand in the answer, with the b kept between them.
    const auto file = pick_docx_file(env_with(std::make_shared<FakeDialogs>(std::optional(odd))));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, std::optional<std::string>("/home/u/a\uFFFDb\uFFFD\uFFFD\uFFFD.docx"));

    const auto folder = pick_data_directory(env_with(std::make_shared<FakeDialogs>(std::optional(odd))));
    ASSERT_FALSE(folder);
    // This message is complete in itself; the path is not appended, since it is the very text that
    // can't be shown.
    EXPECT_EQ(folder.error(), (ApiError{"DATA_MOVE_DIALOG_PATH_INVALID",
                                        "所选路径包含无法安全传给界面的字符，请换一个文件夹后重试。"}));
}

TEST(Dialogs, LossyTextReplacesEachBrokenSequenceOnce) {
    // Bytes that form a valid start of a character but stop short count as one broken sequence: e9
    // a2 begins 题 (e9 a2 98) and gives one replacement. Bytes that can't belong to a valid
    // character are replaced singly: c0 starts nothing, and after f4 a second byte of 90 is out of
    // range, so f4 90 80 80 gives four.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"题库", "题库"},
        {"\xe9\xa2", "\uFFFD"},  // a cut sequence: one replacement
        {"\xe9\xa2"
         "x",
         "\uFFFDx"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},                      // overlong: each byte
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(path_text_lossy(bytes), text) << bytes;
        // The strict form has a value exactly when the lossy form changed nothing, so comparing
        // input with expected text covers both functions from one table.
        EXPECT_EQ(path_text_strict(bytes).has_value(), bytes == text) << bytes;
    }
}

TEST(Dialogs, DispatchedThroughTheCommandTable) {
    auto env = env_with(std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>("/tmp/导出")));
    // The answer arrives through a callback, possibly later; waiting on the future keeps the
    // promise and the call alive until it has settled.
    std::promise<CommandAnswer> settled;
    CommandCall call{"pick_export_directory", codec::Json::object(), false,
                     [&](CommandAnswer a) { settled.set_value(std::move(a)); }};
    ASSERT_TRUE(dispatch_command(env, call));
    const auto answer = settled.get_future().get();
    EXPECT_TRUE(answer.ok);
    // The result is JSON text, hence the quotes around the path, and the Chinese characters stay
    // unescaped.
    EXPECT_EQ(answer.json, "\"/tmp/导出\"");
}

// ---- the dialogs that need the state -------------------------------------------------------

namespace fs = std::filesystem;
using test::call_command;

// Shared by commands with docx and xlsx filters as well; the path is answered as chosen, whatever
// its extension.
const std::optional<fs::path> kChosen("/home/u/备份/a b.rmz");

// The four commands that need the state, with the folder below the data root the dialog opens in.
struct StatePickCase {
    PickCase pick;
    // Relative to the data root. The value "export" also marks the commands that must read the
    // database before they open a dialog; "backup" marks those that need only the data root.
    std::string folder;
    // True for save dialogs; an open dialog has no name to propose.
    bool proposes_name;
};

// The two export commands take a suggested name as well. A lambda without captures, turned into a
// function pointer by the plus sign, binds it to 卷 so that they fit the same table.
const StatePickCase kStatePicks[] = {
    {{&pick_backup_file, DialogKind::open_file, "选择要检查或恢复的题库备份", DialogFilter{"RAdadu备份", "rmz"},
      "BACKUP_DIALOG_PATH_INVALID", "无法读取备份文件路径：", "BACKUP_DIALOG_TASK_FAILED",
      "备份文件选择窗口未能正常完成："},
     "backup",
     false},
    {{&pick_backup_save_path, DialogKind::save_file, "选择完整备份保存位置", DialogFilter{"RAdadu备份", "rmz"},
      "BACKUP_DIALOG_PATH_INVALID", "无法读取备份文件路径：", "BACKUP_DIALOG_TASK_FAILED",
      "备份保存窗口未能正常完成："},
     "backup",
     true},
    {{+[](const CommandEnv& env) { return pick_docx_save_path(env, "卷"); }, DialogKind::save_file,
      "选择 Word 导出位置", DialogFilter{"Word 文档", "docx"}, "DOCX_DIALOG_PATH_INVALID", "无法读取导出文件路径：",
      "DOCX_DIALOG_TASK_FAILED", "Word 保存位置窗口未能正常完成："},
     "export",
     true},
    {{+[](const CommandEnv& env) { return pick_xlsx_save_path(env, "卷"); }, DialogKind::save_file,
      "选择 Excel 导出位置", DialogFilter{"Excel 工作簿", "xlsx"}, "XLSX_DIALOG_PATH_INVALID", "无法读取导出文件路径：",
      "XLSX_DIALOG_TASK_FAILED", "Excel 保存位置窗口未能正常完成："},
     "export",
     true},
};

// Gives each test its own database and an environment over it. A test calls answering() before
// each command whose requests it wants to count alone, because the call swaps in a new fake with
// an empty record.
class StateDialogs : public ::testing::Test {
protected:
    // The bank's env answering every dialog with the outcome, probing the gate while it is open.
    std::shared_ptr<FakeDialogs> answering(DialogOutcome outcome) {
        auto dialogs = std::make_shared<FakeDialogs>(std::move(outcome));
        // Setting the gate switches on the probe in the fake, so each dialog shown also records
        // whether the command had let go of it.
        dialogs->gate = bank_.env().state->command_gate;
        env_.app = dialogs;
        return dialogs;
    }
    const fs::path& root() const { return env_.state->data_root; }
    // There is no WHERE clause, so this changes the existing settings row and has no effect once
    // that row is deleted.
    void set_export_directory(const std::string& text) {
        bank_.exec("UPDATE app_settings SET default_export_directory = ?", text);
    }

    // Must stay declared before env_, whose initializer calls it; members are built in declaration
    // order.
    test::CommandDatabase bank_;
    CommandEnv env_ = bank_.env();
};

TEST_F(StateDialogs, EachCommandDescribesItsDialogAndAnswersThePathWithTheGateFree) {
    for (const auto& c : kStatePicks) {
        auto dialogs = answering(kChosen);
        const auto answer = c.pick.pick(env_);
        ASSERT_TRUE(answer) << c.pick.title << ": " << answer.error().message;
        EXPECT_EQ(*answer, std::optional<std::string>("/home/u/备份/a b.rmz"));
        ASSERT_EQ(dialogs->requests.size(), 1u);
        const DialogRequest& r = dialogs->requests[0];
        EXPECT_EQ(r.kind, c.pick.kind) << c.pick.title;
        EXPECT_EQ(r.title, c.pick.title);
        ASSERT_TRUE(r.filter) << c.pick.title;
        EXPECT_EQ(r.filter->name, c.pick.filter->name);
        EXPECT_EQ(r.filter->extension, c.pick.filter->extension);
        // The export folder passes through the rules for the default directory, which answer a
        // canonical path, while the backup folder is simply joined to the data root. The two
        // differ when the temporary root lies behind a symbolic link.
        const fs::path folder = c.folder == "export" ? fs::canonical(root() / c.folder) : root() / c.folder;
        EXPECT_EQ(r.starting_folder, std::optional<fs::path>(folder)) << c.pick.title;
        EXPECT_EQ(r.proposed_name.has_value(), c.proposes_name) << c.pick.title;
        // One dialog, and the gate could be taken exclusively while it was open. A command that
        // held its guard through the dialog would block exclusive work for as long as the user
        // thinks.
        EXPECT_EQ(dialogs->gate_free_while_open, std::vector<bool>{true}) << c.pick.title;
    }
}

TEST_F(StateDialogs, CancelIsNullAndFailuresCarryTheCommandsCodesAndMessages) {
    for (const auto& c : kStatePicks) {
        // The returned fake is dropped here and below; env_ keeps it alive, and only the command's
        // answer matters in this test.
        answering(std::optional<fs::path>());
        const auto cancelled = c.pick.pick(env_);
        ASSERT_TRUE(cancelled) << c.pick.title;
        EXPECT_EQ(*cancelled, std::nullopt);

        answering(std::unexpected(DialogFailure{DialogFailure::Kind::unreadable_entry, "sftp://host/x"}));
        const auto unreadable = c.pick.pick(env_);
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error(), (ApiError{c.pick.path_code, c.pick.path_message + "sftp://host/x"}));

        answering(std::unexpected(DialogFailure{DialogFailure::Kind::not_completed, "no display"}));
        const auto broken = c.pick.pick(env_);
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), (ApiError{c.pick.job_code, c.pick.job_message + "no display"}));
    }
}

TEST_F(StateDialogs, ChosenFilePathsAreTextWithReplacements) {
    for (const auto& c : kStatePicks) {
        // The ff byte becomes one replacement character. Save paths follow the lossy rule of the
        // file pickers, not the strict rule of the folder picker.
        answering(std::optional<fs::path>("/home/u/a\xff.docx"));
        const auto answer = c.pick.pick(env_);
        ASSERT_TRUE(answer) << c.pick.title;
        EXPECT_EQ(*answer, std::optional<std::string>("/home/u/a\uFFFD.docx"));
    }
}

TEST(Dialogs, WithTheDatabaseClosedSavePathsRefuseAndBackupDialogsStillOpen) {
    for (const auto& c : kStatePicks) {
        auto dialogs = std::make_shared<FakeDialogs>(kChosen);
        CommandEnv env = env_with(dialogs);
        const auto answer = c.pick.pick(env);
        // The starting folder of an export comes from a setting in the database, so without one
        // the command stops before any dialog.
        if (c.folder == "export") {
            ASSERT_FALSE(answer) << c.pick.title;
            EXPECT_EQ(answer.error(), (ApiError{"DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"}));
            EXPECT_TRUE(dialogs->requests.empty());
            // The refusal is an early return, and the gate must be free after it; a guard that
            // survived would block later exclusive work.
            EXPECT_TRUE(env.state->command_gate->try_lock_exclusive()) << "the guard was left behind";
        } else {
            ASSERT_TRUE(answer) << c.pick.title;
            ASSERT_EQ(dialogs->requests.size(), 1u);
            // The folder is derived from the data root alone, so a backup can still be picked when
            // the database won't open.
            EXPECT_EQ(dialogs->requests[0].starting_folder, std::optional<fs::path>("/tmp/none/backup"));
        }
    }
}

TEST_F(StateDialogs, ExportSaveDialogsProposeTheSuggestedNameOrTheirDefault) {
    using SavePick = ApiResult<std::optional<std::string>> (*)(const CommandEnv&, std::string);
    // Each command brings its own extension and its own default name, used when the suggestion is
    // blank. Bank.XLSX already ends in the wanted extension, ignoring case, and is kept; bank.docx
    // ends in another one, so .xlsx is added after it.
    const std::tuple<SavePick, std::string, std::string> cases[] = {
        {&pick_docx_save_path, "", "未命名试卷.docx"},
        {&pick_docx_save_path, "   ", "未命名试卷.docx"},
        {&pick_xlsx_save_path, "", "RAdadu.xlsx"},
        {&pick_xlsx_save_path, " \u3000", "RAdadu.xlsx"},
        {&pick_docx_save_path, "期末:数学?", "期末_数学_.docx"},
        {&pick_xlsx_save_path, "Bank.XLSX", "Bank.XLSX"},
        {&pick_xlsx_save_path, "bank.docx", "bank.docx.xlsx"},
    };
    for (const auto& [pick, suggested, proposed] : cases) {
        // A cancel is enough, because the name under test is in the request and not in the answer.
        auto dialogs = answering(std::optional<fs::path>());
        ASSERT_TRUE(pick(env_, suggested)) << suggested;
        ASSERT_EQ(dialogs->requests.size(), 1u);
        EXPECT_EQ(dialogs->requests[0].proposed_name, std::optional<std::string>(proposed)) << suggested;
    }
}

TEST(Dialogs, ProposedExportFileNames) {
    const std::string x120(120, 'x');
    std::string cjk130, cjk120;
    // Each 题 takes three bytes, so 130 of them are 390 bytes. Keeping 120 characters leaves 360
    // bytes; a limit counted in bytes would keep only 40.
    for (int i = 0; i < 130; ++i) cjk130 += "题";
    for (int i = 0; i < 120; ++i) cjk120 += "题";
    // The order of steps shows in the long cases: trim, then cut to 120 characters, then add the
    // extension if the rest doesn't end in it. 118 letters and ".docx" are 123 characters; the cut
    // leaves ".d" at the end, so ".docx" is added again. 119 letters, a blank and b are cut after
    // the blank, which stays because trimming is already over. Forbidden characters are replaced
    // one for one.
    const std::pair<std::string, std::string> cases[] = {
        {"", "未命名试卷.docx"},
        {" \t\u3000\u00A0", "未命名试卷.docx"},
        {"  卷一 ", "卷一.docx"},
        {"期末:数学?", "期末_数学_.docx"},
        {"a\"*/:<>?\\|b", "a_________b.docx"},
        {"Paper.DOCX", "Paper.DOCX"},
        {"Paper.DocX", "Paper.DocX"},
        {"report.doc", "report.doc.docx"},
        {".docx", ".docx"},
        {"docx", "docx.docx"},
        {"a\tb\x01", "a\tb\x01.docx"},                                         // control characters stay
        {x120 + "yyyyyyyyyy", x120 + ".docx"},                                 // 130 characters: the first 120 kept
        {std::string(118, 'a') + ".docx", std::string(118, 'a') + ".d.docx"},  // the cut ".docx" comes back
        {std::string(119, 'a') + " b", std::string(119, 'a') + " .docx"},      // no second trim
        {cjk130, cjk120 + ".docx"},                                            // characters, not bytes
    };
    for (const auto& [suggested, proposed] : cases)
        EXPECT_EQ(proposed_export_file_name(suggested, ".docx", "未命名试卷.docx"), proposed) << suggested;
    // The extension and the default name are arguments, so the same rules serve Excel: case is
    // ignored in a match, and a foreign extension counts as part of the name.
    EXPECT_EQ(proposed_export_file_name("成绩.XLSX", ".xlsx", "RAdadu.xlsx"), "成绩.XLSX");
    EXPECT_EQ(proposed_export_file_name("成绩.docx", ".xlsx", "RAdadu.xlsx"), "成绩.docx.xlsx");
}

TEST(Dialogs, DefaultExportDirectoryRules) {
    test::TempDir temp;
    const fs::path folder = temp.path() / "导出";
    const fs::path fallback = temp.path() / "export";
    fs::create_directories(folder);
    fs::create_directories(fallback);
    test::write_file(temp.path() / "file.txt", "x");
    fs::create_directory_symlink(folder, temp.path() / "link");
    // Expected paths are built on the canonical root, since the temporary directory may itself be
    // reached through a link.
    const fs::path real = fs::canonical(temp.path());

    // A path means the setting must resolve to it; an error means it must be refused with exactly
    // this code and message.
    struct Case {
        std::string configured;
        std::variant<fs::path, ApiError> expected;
    };
    const ApiError relative{"EXPORT_DEFAULT_DIRECTORY_INVALID",
                            "设置中的默认导出目录不是完整绝对路径，请到系统设置中重新选择。"};
    const ApiError not_folder{"EXPORT_DEFAULT_DIRECTORY_INVALID",
                              "设置中的默认导出位置不是文件夹，请到系统设置中重新选择。"};
    // A blank setting means the fallback. Otherwise blanks around the text are dropped, the
    // ideographic space included, and links and ".." are resolved, so the link answers 导出 itself.
    // A relative path is refused even though a folder of that name exists under the temporary
    // root.
    const Case cases[] = {
        {"", real / "export"},
        {" \u3000", real / "export"},
        {" " + folder.string() + "\t\u3000", real / "导出"},
        {(temp.path() / "link").string(), real / "导出"},
        {(temp.path() / "导出" / ".." / "export").string(), real / "export"},
        {"导出", relative},
        {"./导出", relative},
        {(temp.path() / "file.txt").string(), not_folder},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_default_export_directory(c.configured, fallback);
        if (const auto* path = std::get_if<fs::path>(&c.expected)) {
            ASSERT_TRUE(resolved) << c.configured << ": " << resolved.error().message;
            EXPECT_EQ(*resolved, *path);
        } else {
            ASSERT_FALSE(resolved) << c.configured;
            EXPECT_EQ(resolved.error(), std::get<ApiError>(c.expected));
        }
    }
    // A configured folder that is gone is an error, although the fallback exists: exports must not
    // land silently somewhere the user didn't choose.
    for (const fs::path& missing : {temp.path() / "gone", fallback / "gone"}) {
        const auto absent = resolve_default_export_directory(missing.string(), fallback);
        ASSERT_FALSE(absent) << missing;
        EXPECT_EQ(absent.error().code, "EXPORT_DEFAULT_DIRECTORY_UNAVAILABLE");
        EXPECT_TRUE(absent.error().message.starts_with("设置中的默认导出目录当前不可用，请到系统设置中重新选择："));
        // The text after the prefix comes from the system and varies, so only its presence is
        // checked.
        EXPECT_GT(absent.error().message.size(),
                  std::string_view("设置中的默认导出目录当前不可用，请到系统设置中重新选择：").size());
    }
}

TEST_F(StateDialogs, SaveDialogsOpenInTheConfiguredFolderAndShowNothingWhenItIsUnusable) {
    test::TempDir temp;
    // The blanks around the path prove that the dialog command applies the trimming rule to the
    // stored setting.
    set_export_directory("  " + temp.path().string() + " ");
    auto dialogs = answering(std::optional<fs::path>());
    ASSERT_TRUE(pick_docx_save_path(env_, "卷"));
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].starting_folder, std::optional<fs::path>(fs::canonical(temp.path())));

    set_export_directory("导出");
    // This fake stays in place for all the failing calls that follow, which lets one check at the
    // end show that none of them opened a dialog.
    dialogs = answering(std::optional<fs::path>());
    const auto relative = pick_xlsx_save_path(env_, "卷");
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), (ApiError{"EXPORT_DEFAULT_DIRECTORY_INVALID",
                                          "设置中的默认导出目录不是完整绝对路径，请到系统设置中重新选择。"}));

    set_export_directory("");
    // A blank setting points at the export folder under the data root. With that folder removed
    // the command reports it as unavailable and does not create it.
    fs::remove(root() / "export");
    const auto missing = pick_docx_save_path(env_, "卷");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "EXPORT_DEFAULT_DIRECTORY_UNAVAILABLE");

    // Without a settings row the query itself fails. This is reported as a database error and not
    // treated as a blank setting.
    bank_.exec("DELETE FROM app_settings");
    const auto unreadable = pick_docx_save_path(env_, "卷");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(),
              (ApiError{"DATABASE_ERROR",
                        "本地数据库操作失败：no rows returned by a query that expected to return at least one row"}));

    EXPECT_TRUE(dialogs->requests.empty());
    // Covers the error exits above together: a guard kept by any one of them would make this
    // attempt fail.
    EXPECT_TRUE(env_.state->command_gate->try_lock_exclusive()) << "a guard was left behind";
}

TEST(Dialogs, BackupSaveNames) {
    // The seconds are written as they are, without padding, and a negative count becomes 0, so the
    // name never contains a minus sign.
    const std::pair<std::int64_t, std::string> cases[] = {
        {1700000000, "RAdadu备份_1700000000.rmz"},
        {7, "RAdadu备份_7.rmz"},
        {0, "RAdadu备份_0.rmz"},
        {-86400, "RAdadu备份_0.rmz"},  // a clock before 1970
    };
    for (const auto& [seconds, name] : cases) EXPECT_EQ(backup_save_name(seconds), name);
}

TEST(Dialogs, BackupSaveDialogProposesTheCurrentSecond) {
    auto dialogs = std::make_shared<FakeDialogs>(std::optional<fs::path>());
    // Reading the clock before and after the call brackets the second the command used; comparing
    // with a single reading would fail whenever the second changes in between.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(pick_backup_save_path(env_with(dialogs)));
    const auto after =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const std::string name = dialogs->requests[0].proposed_name.value_or("");
    const std::string_view prefix = "RAdadu备份_", suffix = ".rmz";
    // Must hold before the digits are cut out: for a shorter name the subtraction of sizes below
    // would wrap around.
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(suffix)) << name;
    // Sizes are in bytes: the prefix has 13, as 备 and 份 take three each, and the suffix 4. A name
    // of 27 bytes therefore leaves the 10 digits of a present-day time.
    const auto seconds = std::stoll(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// Exclusive work holds the gate: the dialog must not open before it is done.
TEST_F(StateDialogs, GateCommandsWaitForExclusiveWorkBeforeTheDialogOpens) {
    for (const auto& c : kStatePicks) {
        auto dialogs = answering(std::optional<fs::path>());
        // Taken before the command starts, so the command can't slip through the gate first.
        auto exclusive = acquire_exclusive_gate(*env_.state);
        auto answer = std::async(std::launch::async, [&] { return c.pick.pick(env_); });
        // Waits until the command is queued at the gate. The second condition ends the loop if the
        // command returns without waiting; otherwise a command that ignores the gate would hang
        // the test instead of failing it.
        while (env_.state->command_gate->waiting() == 0 &&
               answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            std::this_thread::yield();
        EXPECT_TRUE(dialogs->requests.empty()) << c.pick.title;
        // Has to come before the result is fetched: the command is waiting for this guard, and
        // fetching first would wait forever.
        exclusive.reset();
        ASSERT_TRUE(answer.get()) << c.pick.title;
        EXPECT_EQ(dialogs->requests.size(), 1u) << c.pick.title;
    }
}

TEST_F(StateDialogs, DispatchedThroughTheCommandTable) {
    answering(kChosen);
    using codec::Json;
    // The helper answers an envelope with ok or err. A missing argument is caught before the
    // command runs and gives plain text under err, not an object with code and message.
    const std::tuple<std::string, Json, std::string> cases[] = {
        {"pick_backup_file", Json::object(), R"({"ok":"/home/u/备份/a b.rmz"})"},
        {"pick_backup_save_path", Json::object(), R"({"ok":"/home/u/备份/a b.rmz"})"},
        {"pick_docx_save_path", Json{{"suggestedName", "卷"}}, R"({"ok":"/home/u/备份/a b.rmz"})"},
        {"pick_xlsx_save_path", Json{{"suggestedName", "卷"}}, R"({"ok":"/home/u/备份/a b.rmz"})"},
        {"pick_docx_save_path", Json::object(),
         "{\"err\":\"invalid args `suggestedName` for command `pick_docx_save_path`: command pick_docx_save_path "
         "missing required key suggestedName\"}"},
    };
    for (const auto& [name, args, answer] : cases) EXPECT_EQ(call_command(env_, name, args), answer) << name;

    // A new fake, because the previous one has already recorded the dialogs of the table above.
    auto dialogs = answering(kChosen);
    // A number where text is wanted is refused under the argument's name. Only the start is
    // compared, leaving the wording of the type error open.
    const std::string mistyped = call_command(env_, "pick_xlsx_save_path", Json{{"suggestedName", 7}});
    EXPECT_TRUE(mistyped.starts_with("{\"err\":\"invalid args `suggestedName` for command `pick_xlsx_save_path`: "))
        << mistyped;
    EXPECT_TRUE(dialogs->requests.empty());
}

}  // namespace
}  // namespace kevrano::api
