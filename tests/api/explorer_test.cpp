#include "api/explorer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_manager.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

// Records the plans it is given instead of starting anything.
struct RecordingLauncher {
    // Holds failed attempts too, so its size counts the starts that were tried, not those that
    // succeeded.
    std::vector<platform::LaunchPlan> plans;
    // When set, every later start fails with this error until it is changed.
    std::optional<std::errc> failure;

    platform::Launcher launcher() {
        // The function refers to this object, so the object must outlive any copy of it.
        return [this](const platform::LaunchPlan& plan) -> std::expected<void, std::error_code> {
            plans.push_back(plan);
            if (failure) return std::unexpected(std::make_error_code(*failure));
            return {};
        };
    }
};

// Flattens a result to "ok" or "CODE message", so that one string comparison covers both code and
// wording.
std::string shown(const ApiResult<void>& result) {
    return result ? "ok" : result.error().code + " " + result.error().message;
}

// For results with a value. Going through fs::path lets the same code print a value held as a
// string or as a path.
template <class T>
std::string shown(const ApiResult<T>& result) {
    return result ? "ok " + fs::path(*result).string() : result.error().code + " " + result.error().message;
}

// "{T}" stands for the test's temporary folder (its canonical path).
std::string expand(std::string text, const fs::path& temp) {
    // Replaces every occurrence, which PATH lists such as "{T}/dir-bin:{T}/bin" rely on. The
    // folder's own path must not contain "{T}", or the search would find it again without end.
    for (std::size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}")) {
        text.replace(at, 3, temp.string());
    }
    return text;
}

// Unlike a launcher that simply succeeds, launch_ can be told to fail, so the same tree serves
// refusals before a start and failures of the start itself.
class Explorer : public ::testing::Test {
protected:
    void SetUp() override {
        // Results hold resolved paths, so the expected ones must be built from the resolved folder
        // as well.
        base_ = fs::canonical(temp_.path());
        fs::create_directories(base_ / "bin");
        fs::create_directories(base_ / "vazo/export");
        fs::create_directories(base_ / "vazo/templates");
        fs::create_directories(base_ / "Exports/a folder");
        fs::create_directories(base_ / "Exports/dir.docx");
        test::write_file(base_ / "bin/xdg-open", "");
        test::write_file(base_ / "bin/gdbus", "");
        test::write_file(base_ / "Exports/a folder/Paper 1.docx", "PK");
        test::write_file(base_ / "Exports/Bank.XLSX", "PK");
        test::write_file(base_ / "Exports/notes.doc", "");
        fs::create_symlink(base_ / "Exports/Bank.XLSX", base_ / "Exports/link.xlsx");
        // A named pipe with an allowed extension: neither a folder nor a link, but still no
        // regular file. A fatal failure here keeps the test body from running on an incomplete
        // tree.
        ASSERT_EQ(::mkfifo((base_ / "Exports/fifo.docx").c_str(), 0600), 0);
        // A link in the middle of a path, which is allowed for exported files. The link one line
        // below is itself the folder to be opened, which is refused.
        fs::create_directory_symlink(base_ / "Exports/a folder", base_ / "linked-folder");
        fs::create_directory_symlink(base_ / "vazo/templates", base_ / "vazo/backup");
        // Programs that are no regular files: folders in one place, links in another.
        fs::create_directories(base_ / "dir-bin/xdg-open");
        fs::create_directories(base_ / "dir-bin/gdbus");
        fs::create_directories(base_ / "link-bin");
        fs::create_symlink(base_ / "bin/xdg-open", base_ / "link-bin/xdg-open");
        fs::create_symlink(base_ / "bin/gdbus", base_ / "link-bin/gdbus");
        // The relative entry comes first and the missing folder last. Tests that expect {T}/bin
        // therefore also show that the first is passed over.
        env_.set("PATH", "relative/bin:" + (base_ / "bin").string() + ":/nonexistent");
    }
    const fs::path& base() const { return base_; }
    std::string t(const std::string& text) const { return expand(text, base_); }

    test::TempDir temp_;
    test::ScopedEnv env_;
    fs::path base_;
    RecordingLauncher launch_;
};

// ---- components -----------------------------------------------------------------------------

TEST_F(Explorer, ComponentNamesTheFolderAfterTrimming) {
    struct Case {
        const char* component;
        const char* expected;
    };
    // The test creates no /data/vazo, so the name alone decides the result here and the disk plays
    // no part. Blanks around a name are dropped, but case and further path parts are not forgiven:
    // "Export" and "export/.." are both unknown.
    const Case cases[] = {
        {"root", "ok /data/vazo"},
        {"database", "ok /data/vazo/database"},
        {" export ", "ok /data/vazo/export"},
        {"\u3000backup\t", "ok /data/vazo/backup"},
        {"resources", "ok /data/vazo/resources"},
        {"templates", "ok /data/vazo/templates"},
        {"Export", "VALIDATION_ERROR 要打开的数据目录类型无效。"},
        {"", "VALIDATION_ERROR 要打开的数据目录类型无效。"},
        {"export/..", "VALIDATION_ERROR 要打开的数据目录类型无效。"},
        {".restore", "VALIDATION_ERROR 要打开的数据目录类型无效。"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(data_directory_path("/data/vazo", c.component)), c.expected) << c.component;
    }
}

TEST_F(Explorer, OpeningADataFolderStartsTheOpenerWithTheFolderAsGiven) {
    ASSERT_EQ(shown(open_data_directory_with(launch_.launcher(), base() / "vazo", " export")), "ok");
    ASSERT_EQ(launch_.plans.size(), 1u);
    // A data folder has one way to be opened, so the plan carries no second call.
    EXPECT_EQ(launch_.plans[0],
              (platform::LaunchPlan{{base() / "bin/xdg-open", {t("{T}/vazo/export")}}, std::nullopt}));
}

// The started flag defaults to false, so the rows for refusals can leave it out.
struct FolderCase {
    const char* name;
    const char* component;
    std::optional<std::string> path;  // PATH for the case; none leaves it unset
    std::string expected;
    bool started = false;  // whether a start was attempted
};

// GoogleTest finds this by its argument type and prints the case name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class OpenDataDirectory : public Explorer, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(OpenDataDirectory, RefusesBeforeStartingAnything) {
    const FolderCase& c = GetParam();
    if (c.path) {
        env_.set("PATH", t(*c.path));
    } else {
        env_.unset("PATH");
    }
    // The launcher fails in every case, so no row can end in "ok". The number of plans then tells
    // a refusal made beforehand (0) from a failed start (1).
    launch_.failure = std::errc::permission_denied;
    EXPECT_EQ(shown(open_data_directory_with(launch_.launcher(), base() / "vazo", c.component)), t(c.expected));
    EXPECT_EQ(launch_.plans.size(), c.started ? 1u : 0u);
}

// PATH decides the last five rows. With PATH unset or holding only relative entries there is
// nowhere to look, which has its own text. With {T}/vazo the search runs but finds no opener. In
// "{T}/dir-bin:{T}/bin" the first entry holds a folder named xdg-open, and that ends the search
// although the second holds a usable file.
const FolderCase kFolderCases[] = {
    {"UnknownComponent", "Templates", "{T}/bin", "VALIDATION_ERROR 要打开的数据目录类型无效。"},
    {"MissingFolder", "database", "{T}/bin", "DATA_DIRECTORY_OPEN_FAILED 无法检查数据目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"},
    {"FolderIsALink", "backup", "{T}/bin", "DATA_DIRECTORY_OPEN_FAILED 要打开的位置不是安全的真实目录。"},
    {"NoPath", "export", std::nullopt,
     "DATA_DIRECTORY_OPEN_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。"},
    {"OnlyRelativePath", "export", "bin:.",
     "DATA_DIRECTORY_OPEN_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。"},
    {"OpenerMissing", "export", "{T}/vazo", "DATA_DIRECTORY_OPEN_FAILED 打开文件夹的程序不存在或无法访问。"},
    {"OpenerIsAFolder", "export", "{T}/dir-bin:{T}/bin",
     "DATA_DIRECTORY_OPEN_FAILED 打开文件夹的程序不存在或无法访问。"},
    {"StartFails", "root", "{T}/bin", "DATA_DIRECTORY_OPEN_FAILED 无法在文件管理器中打开这个文件夹，它位于 {T}/vazo。",
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, OpenDataDirectory, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Explorer, DataFolderOpenerMayBeALinkToARegularFile) {
    env_.set("PATH", (base() / "link-bin").string());
    ASSERT_EQ(shown(open_data_directory_with(launch_.launcher(), base() / "vazo", "root")), "ok");
    // The program is started under the link's own name, not under the file it points to.
    // Distributions may install such programs as links, so a link is accepted here.
    EXPECT_EQ(launch_.plans.at(0).call.program, base() / "link-bin/xdg-open");
}

// ---- exported files -------------------------------------------------------------------------

TEST_F(Explorer, ExportedFilePathChecks) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The text is judged before the disk: noext, .docx and "a.docx." do not exist, yet they report
    // the extension and not a missing file. ".docx" has no extension because the leading dot
    // starts the name, and "a.docx." ends in an empty one. For files that exist, the last part
    // must itself be a regular file, so link.xlsx is refused, while a linked parent or ".." is
    // resolved in the answer.
    const Case cases[] = {
        {"", "VALIDATION_ERROR 导出文件必须使用非空的绝对路径。"},
        {" \t\u3000", "VALIDATION_ERROR 导出文件必须使用非空的绝对路径。"},
        {"Exports/Bank.XLSX", "VALIDATION_ERROR 导出文件必须使用非空的绝对路径。"},
        {"{T}/Exports/notes.doc", "VALIDATION_ERROR 只能打开已导出的 .docx 或 .xlsx 文件。"},
        {"{T}/Exports/noext", "VALIDATION_ERROR 只能打开已导出的 .docx 或 .xlsx 文件。"},
        {"{T}/Exports/.docx", "VALIDATION_ERROR 只能打开已导出的 .docx 或 .xlsx 文件。"},
        {"{T}/Exports/a.docx.", "VALIDATION_ERROR 只能打开已导出的 .docx 或 .xlsx 文件。"},
        {"{T}/Exports/a.\xFF", "VALIDATION_ERROR 只能打开已导出的 .docx 或 .xlsx 文件。"},
        {"{T}/Exports/missing.docx",
         "PAPER_EXPORT_FILE_UNAVAILABLE 导出文件不存在或无法访问：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"},
        {"{T}/Exports/dir.docx", "PAPER_EXPORT_FILE_UNSAFE 要打开的位置不是安全的普通文件。"},
        {"{T}/Exports/link.xlsx", "PAPER_EXPORT_FILE_UNSAFE 要打开的位置不是安全的普通文件。"},
        {"{T}/Exports/fifo.docx", "PAPER_EXPORT_FILE_UNSAFE 要打开的位置不是安全的普通文件。"},
        {"{T}/Exports/Bank.XLSX", "ok {T}/Exports/Bank.XLSX"},
        {" {T}/Exports/a folder/Paper 1.docx\n", "ok {T}/Exports/a folder/Paper 1.docx"},
        {"{T}/linked-folder/Paper 1.docx", "ok {T}/Exports/a folder/Paper 1.docx"},
        {"{T}/Exports/../Exports/Bank.XLSX", "ok {T}/Exports/Bank.XLSX"},
    };
    for (const Case& c : cases) {
        // PrintToString escapes tabs, line breaks and the invalid byte, which keeps a failure
        // message readable.
        EXPECT_EQ(shown(validate_exported_file_path(t(c.text))), t(c.expected)) << testing::PrintToString(c.text);
    }
}

TEST_F(Explorer, FileManagerProgramChecks) {
    struct Case {
        std::optional<std::string> path;
        const char* program;
        std::string expected;
    };
    // An empty PATH counts like an unset one. If no listed folder has the program, the system's
    // reason is part of the message. If the first match is a folder or a link, the result is a
    // refusal and the good copy in {T}/bin is not tried. A link is refused here, while opening a
    // data folder accepts one.
    const Case cases[] = {
        {"{T}/bin", "gdbus", "ok {T}/bin/gdbus"},
        {std::nullopt, "gdbus", "PAPER_EXPORT_OPEN_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。"},
        {"", "gdbus", "PAPER_EXPORT_OPEN_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。"},
        {"{T}/vazo:{T}/Exports", "gdbus",
         "PAPER_EXPORT_OPEN_FAILED 无法检查打开文件夹的程序：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"},
        {"{T}/dir-bin:{T}/bin", "gdbus",
         "PAPER_EXPORT_OPEN_FAILED 打开文件夹的程序不存在或不是安全的普通文件。"},
        {"{T}/link-bin:{T}/bin", "xdg-open",
         "PAPER_EXPORT_OPEN_FAILED 打开文件夹的程序不存在或不是安全的普通文件。"},
    };
    for (const Case& c : cases) {
        if (c.path) {
            env_.set("PATH", t(*c.path));
        } else {
            env_.unset("PATH");
        }
        // The caller passes the error code in, so opening and revealing can share this check and
        // still report under their own codes.
        EXPECT_EQ(shown(file_manager_program("PAPER_EXPORT_OPEN_FAILED", c.program)), t(c.expected))
            << (c.path ? *c.path : "unset") << " " << c.program;
    }
}

TEST_F(Explorer, OpeningAnExportedFileStartsTheOpenerWithTheCanonicalPath) {
    ASSERT_EQ(shown(open_exported_file_with(launch_.launcher(), t("{T}/linked-folder/Paper 1.docx"))), "ok");
    ASSERT_EQ(launch_.plans.size(), 1u);
    // The path was given through linked-folder, but the opener receives the resolved one, the same
    // that was checked.
    EXPECT_EQ(
        launch_.plans[0],
        (platform::LaunchPlan{{base() / "bin/xdg-open", {t("{T}/Exports/a folder/Paper 1.docx")}}, std::nullopt}));
}

TEST_F(Explorer, RevealingShowsTheFileAndFallsBackToItsFolder) {
    ASSERT_EQ(shown(reveal_exported_file_with(launch_.launcher(), t("{T}/Exports/a folder/Paper 1.docx"))), "ok");
    ASSERT_EQ(launch_.plans.size(), 1u);
    // One plan holds both ways: ask the file manager to select the file, and if that does not
    // succeed, open its folder.
    const platform::LaunchPlan& plan = launch_.plans[0];
    EXPECT_EQ(plan.call.program, base() / "bin/gdbus");
    // Index 8 is the list of files, after call, --session and three pairs of option and value. It
    // is a URI, so the blanks become %20.
    EXPECT_EQ(plan.call.arguments.at(8), t("['file://{T}/Exports/a%20folder/Paper%201.docx']"));
    EXPECT_EQ(plan.call, platform::show_item_call(base() / "bin/gdbus", t("{T}/Exports/a folder/Paper 1.docx")));
    // The second call takes a plain path, so the blank in "a folder" stays as it is.
    EXPECT_EQ(plan.if_unsuccessful, (platform::ProgramCall{base() / "bin/xdg-open", {t("{T}/Exports/a folder")}}));
}

TEST_F(Explorer, RevealingWithoutGdbusOpensTheFolder) {
    // Without gdbus the folder opener moves up from second choice to be the plan's only call, so
    // there is nothing left to fall back to.
    fs::remove(base() / "bin/gdbus");
    ASSERT_EQ(shown(reveal_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))), "ok");
    EXPECT_EQ(launch_.plans.at(0), (platform::LaunchPlan{{base() / "bin/xdg-open", {t("{T}/Exports")}}, std::nullopt}));
}

TEST_F(Explorer, RevealingWithNeitherProgramReportsTheGdbusCheck) {
    // Both programs are missing, but the error kept is the one from the first check, for gdbus. It
    // carries the reveal code, and no start is attempted.
    fs::remove(base() / "bin/gdbus");
    fs::remove(base() / "bin/xdg-open");
    EXPECT_EQ(shown(reveal_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))),
              "PAPER_EXPORT_REVEAL_FAILED 无法检查打开文件夹的程序：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。");
    EXPECT_TRUE(launch_.plans.empty());
}

TEST_F(Explorer, FileCommandsReportTheirOwnFailures) {
    // Stays set for the whole test, so the two calls that reach the launcher both fail there.
    launch_.failure = std::errc::permission_denied;
    EXPECT_EQ(shown(open_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))),
              t("PAPER_EXPORT_OPEN_FAILED 无法打开“Bank.XLSX”，文件已保存在 {T}/Exports。"));
    // Opening names the file and its folder separately; revealing gives the full path in one
    // piece.
    EXPECT_EQ(shown(reveal_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))),
              t("PAPER_EXPORT_REVEAL_FAILED 无法打开所在文件夹，文件已保存在 {T}/Exports/Bank.XLSX。"));
    EXPECT_EQ(shown(open_exported_file_with(launch_.launcher(), "relative.docx")),
              "VALIDATION_ERROR 导出文件必须使用非空的绝对路径。");
    // From here the calls stop at the search for a program, before the launcher is asked.
    env_.unset("PATH");
    EXPECT_EQ(shown(open_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))),
              "PAPER_EXPORT_OPEN_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。");
    EXPECT_EQ(shown(reveal_exported_file_with(launch_.launcher(), t("{T}/Exports/Bank.XLSX"))),
              "PAPER_EXPORT_REVEAL_FAILED 没有找到打开文件夹的程序，因此没有启动文件管理器。");
    // Five calls but two plans: the relative path and both calls without PATH never got as far as
    // a start. The failed reveal counts once, since its second call travels inside the same plan.
    EXPECT_EQ(launch_.plans.size(), 2u);
}

// A Linux build names the Linux desktop and its file manager, a Windows build Windows and Explorer.
TEST(OpenerTexts, EachDesktopNamesItsOwn) {
    using platform::Desktop;
#ifndef _WIN32
    // Depends on the build and is left out on Windows. The checks below pass the desktop as an
    // argument, so either build tests both sets of texts.
    EXPECT_EQ(platform::kThisDesktop, Desktop::linux_desktop);
#endif
    EXPECT_EQ(platform::desktop_name(Desktop::linux_desktop), "linux");
    EXPECT_EQ(platform::desktop_name(Desktop::windows), "windows");

    // Joins the four texts with "|" so that one comparison covers them all and a failure shows
    // which part differs.
    const auto texts = [](Desktop d) {
        const OpenerTexts& t = opener_texts(d);
        return std::string(t.no_program) + "|" + std::string(t.program_unusable) + "|" + std::string(t.check_failed) +
               "|" + std::string(t.not_regular);
    };
    EXPECT_EQ(texts(Desktop::windows),
              "无法确定 Windows 系统目录，因此没有启动文件资源管理器。|Windows 文件资源管理器程序不存在或无法访问。|"
              "无法检查 Windows 文件资源管理器：|Windows 文件资源管理器程序不存在或不是安全的普通文件。");
    // The Linux texts are compared in full by the tests above; here it is enough that none of the
    // four mentions Windows.
    EXPECT_EQ(texts(Desktop::linux_desktop).find("Windows"), std::string::npos);

    // An opener that ended with status 3 is no news the teacher can act on; where the file is, is.
    const std::error_code status(3, std::generic_category());
    const fs::path file = "/home/t/导出/RAdadu_Excel导入模板_2026-12-27.xlsx";
    struct Case {
        Desktop desktop;
        Opening opening;
        fs::path location;
        std::string expected;
    };
    // The location is read according to what was being opened. For a file it is split into name
    // and parent folder, for a file's folder it is shown whole, and for a data folder it is the
    // folder itself. The Windows rows show the system's message instead, taken from status at run
    // time because its wording depends on the platform.
    const Case cases[] = {
        {Desktop::linux_desktop, Opening::file_folder, file,
         "无法打开所在文件夹，文件已保存在 /home/t/导出/RAdadu_Excel导入模板_2026-12-27.xlsx。"},
        {Desktop::linux_desktop, Opening::file, file,
         "无法打开“RAdadu_Excel导入模板_2026-12-27.xlsx”，文件已保存在 /home/t/导出。"},
        {Desktop::linux_desktop, Opening::data_folder, "/home/t/数据/backup",
         "无法在文件管理器中打开这个文件夹，它位于 /home/t/数据/backup。"},
        {Desktop::windows, Opening::file_folder, file, "无法在 Windows 文件资源管理器中定位导出文件：" + status.message()},
        {Desktop::windows, Opening::file, file, "无法通过 Windows 文件资源管理器打开导出文件：" + status.message()},
        {Desktop::windows, Opening::data_folder, "/d", "无法打开 Windows 文件资源管理器：" + status.message()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opening_failure_text(c.desktop, c.opening, c.location, status), c.expected) << c.location;
}

}  // namespace
}  // namespace kevrano::api
