#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "api/commands.hpp"
#include "api/dialogs.hpp"

namespace kevrano::api {
namespace {

// Answers every dialog with a scripted outcome and remembers what it was asked.
class FakeDialogs final : public DialogFacility {
public:
    explicit FakeDialogs(DialogOutcome outcome) : outcome_(std::move(outcome)) {}
    DialogOutcome show(const DialogRequest& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        return outcome_;
    }
    std::vector<DialogRequest> requests;

private:
    std::mutex mutex_;
    DialogOutcome outcome_;
};

CommandEnv env_with(std::shared_ptr<DialogFacility> dialogs) {
    CommandEnv env;
    env.state = std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed"));
    env.app = std::move(dialogs);
    return env;
}

using Pick = ApiResult<std::optional<std::string>> (*)(const CommandEnv&);

struct PickCase {
    Pick pick;
    DialogKind kind;
    std::string title;
    std::optional<DialogFilter> filter;
    std::string path_code, path_message, job_code, job_message;
};

const PickCase kPicks[] = {
    {&pick_docx_file, DialogKind::open_file, "选择要导入的 Word 文档", DialogFilter{"Word 文档", "docx"},
     "DOCX_DIALOG_PATH_INVALID", "无法读取所选文件路径：", "DOCX_DIALOG_TASK_FAILED", "Word 文件选择窗口未能正常完成："},
    {&pick_xlsx_file, DialogKind::open_file, "选择要导入的 Excel 题库", DialogFilter{"Excel 工作簿", "xlsx"},
     "XLSX_DIALOG_PATH_INVALID", "无法读取所选文件路径：", "XLSX_DIALOG_TASK_FAILED", "Excel 文件选择窗口未能正常完成："},
    {&pick_data_directory, DialogKind::choose_folder, "选择空的数据目标文件夹", std::nullopt,
     "DATA_MOVE_DIALOG_PATH_INVALID", "无法读取目标文件夹路径：", "DATA_MOVE_DIALOG_TASK_FAILED",
     "目标文件夹选择窗口未能正常完成："},
    {&pick_export_directory, DialogKind::choose_folder, "选择默认导出文件夹", std::nullopt,
     "EXPORT_DIRECTORY_PATH_INVALID", "无法读取导出文件夹路径：", "EXPORT_DIRECTORY_DIALOG_FAILED",
     "导出文件夹选择窗口未能正常完成："},
};

TEST(Dialogs, EachCommandDescribesItsDialogAndAnswersThePath) {
    for (const auto& c : kPicks) {
        auto dialogs = std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>("/home/u/题库/a b.docx"));
        const auto answer = c.pick(env_with(dialogs));
        ASSERT_TRUE(answer) << c.title;
        EXPECT_EQ(*answer, std::optional<std::string>("/home/u/题库/a b.docx"));
        ASSERT_EQ(dialogs->requests.size(), 1u);
        const DialogRequest& r = dialogs->requests[0];
        EXPECT_EQ(r.kind, c.kind) << c.title;
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.filter.has_value(), c.filter.has_value()) << c.title;
        if (c.filter) {
            EXPECT_EQ(r.filter->name, c.filter->name);
            EXPECT_EQ(r.filter->extension, c.filter->extension);
        }
        EXPECT_FALSE(r.starting_folder);
        EXPECT_FALSE(r.proposed_name);
    }
}

TEST(Dialogs, CancelIsNullNotAnError) {
    for (const auto& c : kPicks) {
        const auto answer = c.pick(env_with(std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>())));
        ASSERT_TRUE(answer) << c.title;
        EXPECT_EQ(*answer, std::nullopt);
    }
}

TEST(Dialogs, FailuresCarryTheCommandsCodesAndMessages) {
    for (const auto& c : kPicks) {
        const auto unreadable = c.pick(env_with(std::make_shared<FakeDialogs>(
            std::unexpected(DialogFailure{DialogFailure::Kind::unreadable_entry, "sftp://host/x"}))));
        ASSERT_FALSE(unreadable);
        EXPECT_EQ(unreadable.error(), (ApiError{c.path_code, c.path_message + "sftp://host/x"}));

        const auto broken = c.pick(env_with(std::make_shared<FakeDialogs>(
            std::unexpected(DialogFailure{DialogFailure::Kind::not_completed, "no display"}))));
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), (ApiError{c.job_code, c.job_message + "no display"}));

        const auto headless = c.pick(env_with(nullptr));
        ASSERT_FALSE(headless);
        EXPECT_EQ(headless.error(), (ApiError{c.job_code, c.job_message + "no dialog in the headless host"}));
    }
}

TEST(Dialogs, FilePathsAreTextWithReplacementsFolderPathsMustBeUnicode) {
    const std::filesystem::path odd("/home/u/a\xff" "b\xed\xa0\x80.docx");  // a stray byte, a surrogate
    const auto file = pick_docx_file(env_with(std::make_shared<FakeDialogs>(std::optional(odd))));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, std::optional<std::string>("/home/u/a\uFFFDb\uFFFD\uFFFD\uFFFD.docx"));

    const auto folder = pick_data_directory(env_with(std::make_shared<FakeDialogs>(std::optional(odd))));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), (ApiError{"DATA_MOVE_DIALOG_PATH_INVALID",
                                        "所选路径包含无法安全传给界面的字符，请换一个文件夹后重试。"}));
}

TEST(Dialogs, LossyTextReplacesEachBrokenSequenceOnce) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"题库", "题库"},
        {"\xe9\xa2", "\uFFFD"},            // a cut sequence: one replacement
        {"\xe9\xa2" "x", "\uFFFDx"},
        {"\xc0\xaf", "\uFFFD\uFFFD"},      // overlong: each byte
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(path_text_lossy(bytes), text) << bytes;
        EXPECT_EQ(path_text_strict(bytes).has_value(), bytes == text) << bytes;
    }
}

TEST(Dialogs, DispatchedThroughTheCommandTable) {
    auto env = env_with(std::make_shared<FakeDialogs>(std::optional<std::filesystem::path>("/tmp/导出")));
    std::promise<CommandAnswer> settled;
    CommandCall call{"pick_export_directory", codec::Json::object(), false,
                     [&](CommandAnswer a) { settled.set_value(std::move(a)); }};
    ASSERT_TRUE(dispatch_command(env, call));
    const auto answer = settled.get_future().get();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "\"/tmp/导出\"");
}

}  // namespace
}  // namespace kevrano::api
