// The managed template files: names, commit, verified read, storage of a configured package
// and the staged deletion, with each file step failed once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "api/templates_core/managed_files.hpp"
#include "base/ids.hpp"
#include "support/docx_fixtures.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileOps;

// Drives the managed-file functions directly against a temporary folder and compares their results
// as text, so that an error's code and its wording are both pinned. The fixture's commit puts
// bytes under kName and returns their digest, which read then passes to the verified read.
// FaultyFileOps can fail one numbered step or run a hook just before a move, and the folder
// listing afterwards shows what was left behind.
constexpr std::string_view kName = "01890a5d-ac96-774b-bcce-b302099a8057.docx";

// Joins the API code and message with one space, so expected strings hold what a caller of the API
// would see, not the error's inner fields.
std::string text_of(const TemplateFileError& error) {
    const ApiError api = template_file_error_to_api(error);
    return api.code + " " + api.message;
}

template <class T>
std::string outcome(const TemplateFileResult<T>& result) {
    return result ? "ok" : text_of(result.error());
}

// The file-system step that failed; the teacher reads its cause, the log names the step.
template <class T>
std::string failed_operation(const TemplateFileResult<T>& result) {
    // The template keyword is needed because the error's type depends on T. For another kind of
    // error as gives null, and the fallback then returns ok or that error's text, so a mismatch
    // still tells what happened.
    const auto* failed = result ? nullptr : result.error().template as<TemplateFileError::Filesystem>();
    return failed ? failed->operation : outcome(result);
}

// A set, because directory_iterator gives entries in no fixed order. Dot names are included, so a
// leftover temporary file or tombstone shows up in the comparison.
std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

std::string questions_package() { return test::docx_bytes("<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"); }

// A managed name is a lower-case version 7 UUID in 8-4-4-4-12 form plus .docx or .dotx, with
// nothing before or after it. The third group must start with 7, and b passes as the first digit
// of the fourth where c does not. The long .importing name contains a valid name and still fails,
// so a temporary file is not taken for a template.
TEST(ManagedTemplateNames, AcceptOnlyCanonicalVersion7Names) {
    struct Case {
        std::string name;
        bool managed;
    } cases[] = {
        {std::string(kName), true},
        {"01890a5d-ac96-774b-bcce-b302099a8057.dotx", true},
        {"01890A5D-ac96-774b-bcce-b302099a8057.docx", false},  // upper-case digit
        {"01890a5d-ac96-774b-bcce-b302099a8057.DOCX", false},
        {"01890a5d-ac96-474b-bcce-b302099a8057.docx", false},  // version 4
        {"01890a5d-ac96-774b-ccce-b302099a8057.docx", false},  // variant
        {"x/01890a5d-ac96-774b-bcce-b302099a8057.docx", false},
        {".01890a5d-ac96-774b-bcce-b302099a8057.docx.01890a5d-ac96-774b-bcce-b302099a8057.importing", false},
        {"..", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_managed_template_file_name(c.name), c.managed) << c.name;
    EXPECT_TRUE(is_managed_template_file_name(base::new_uuid_v7() + ".docx"));
}

class ManagedTemplates : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_.path() / "templates";
        fs::create_directory(dir_);
    }
    // A committed managed file; its digest.
    base::Sha256Digest commit(std::string_view bytes) {
        const auto committed = commit_managed_template_file(ops_, dir_ / ".tmp.importing", dir_ / kName, bytes);
        EXPECT_TRUE(committed) << outcome(committed);
        return base::sha256_of_bytes(bytes);
    }
    std::string read(std::string_view name, std::uint64_t size, const base::Sha256Digest& digest,
                     std::uint64_t limit = 100) {
        auto limits = docx::standard_docx_limits(false);
        limits.max_archive_bytes = limit;
        auto bytes = read_managed_template(dir_, name, size, digest, limits);
        return bytes ? "bytes " + *bytes : text_of(bytes.error());
    }

    test::TempDir temp_;
    fs::path dir_;
    FaultyFileOps ops_;
};

TEST_F(ManagedTemplates, VerifiedReadChecksNameSizeKindAndHash) {
    const auto digest = commit("0123456789");
    const std::string prefix = "TEMPLATE_MANAGED_";
    EXPECT_EQ(read(kName, 10, digest, 10), "bytes 0123456789");
    // The file has 10 bytes, so a recorded size of 11 is wrong on two counts. The limit error
    // wins, which shows that the recorded size is held against the cap before the file's actual
    // size.
    EXPECT_EQ(read(kName, 11, digest, 10),
              "TEMPLATE_MANAGED_SIZE_INVALID 模板文件处理失败：managed template size exceeds the DOCX safety limit");
    EXPECT_EQ(read(kName, 9, digest),
              "TEMPLATE_MANAGED_SIZE_MISMATCH 模板文件处理失败：managed template size changed: expected 9, actual 10");
    EXPECT_EQ(read(kName, 10, base::sha256_of_bytes("x")),
              "TEMPLATE_MANAGED_HASH_MISMATCH 模板文件处理失败：managed template content no longer matches its "
              "catalogue hash");
    // No file was written under this name, yet the answer is not a missing-file error: the name is
    // judged first.
    EXPECT_EQ(read("01890a5d-ac96-774b-bcce-b302099a8057.DOCX", 10, digest),
              "TEMPLATE_MANAGED_NAME_UNSAFE 模板文件处理失败：unsafe managed template file name: "
              "01890a5d-ac96-774b-bcce-b302099a8057.DOCX");
    const std::string missing = "01890a5d-ac96-774b-bcce-b302099a8058.docx";
    EXPECT_EQ(read(missing, 10, digest),
              "TEMPLATE_FILESYSTEM_ERROR 模板文件处理失败：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。");

    // A link (even to the right bytes), a FIFO and a folder under a managed name are never read.
    const std::string linked = "01890a5d-ac96-774b-bcce-b302099a8059.docx";
    // The link leads to a file with the expected size and hash, so the file kind is the one reason
    // left to refuse it.
    fs::create_symlink(dir_ / kName, dir_ / linked);
    const std::string fifo = "01890a5d-ac96-774b-bcce-b302099a805a.docx";
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that opened it
    // plainly would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / fifo).c_str(), 0600), 0);
    for (const auto& name : {linked, fifo})
        EXPECT_EQ(read(name, 10, digest),
                  "TEMPLATE_MANAGED_FILE_UNSAFE 模板文件处理失败：managed template is not a regular non-symlink file");

    fs::remove_all(dir_);
    test::write_file(dir_, "not a folder");
    EXPECT_EQ(read(kName, 10, digest),
              "TEMPLATE_DIRECTORY_INVALID 模板文件处理失败：managed templates path is not a directory");
}

TEST_F(ManagedTemplates, BoundedReadRefusesSpecialFilesAndGrowth) {
    ASSERT_EQ(::mkfifo((dir_ / "x.docx").c_str(), 0600), 0);
    const std::string not_file =
        "TEMPLATE_SOURCE_NOT_FILE 模板文件处理失败：selected template path is not a regular file";
    EXPECT_EQ(outcome(read_template_bytes_bounded(dir_ / "x.docx", 0, 100)), not_file);
    EXPECT_EQ(outcome(read_template_bytes_bounded("/dev/zero", 0, 100)), not_file);
    test::write_file(dir_ / "y.docx", std::string(101, 'y'));
    // The second argument, 3, does not cut the read short: all 101 bytes come back, as the cap of
    // 101 is inclusive. Lowering the cap by one refuses the same file.
    EXPECT_EQ(read_template_bytes_bounded(dir_ / "y.docx", 3, 101).value().size(), 101u);
    EXPECT_EQ(outcome(read_template_bytes_bounded(dir_ / "y.docx", 3, 100)),
              "TEMPLATE_SOURCE_CHANGED_OR_TOO_LARGE 模板文件处理失败：template grew beyond the configured limit "
              "while it was being read");
}

TEST_F(ManagedTemplates, CommitNeverReplacesADestinationThatAppears) {
    // The rival appears after the temporary file is written and just before the move, when an
    // earlier existence check can no longer see it. The move itself must refuse to replace.
    ops_.before_move = [](const fs::path& to) { test::write_file(to, "rival"); };
    const auto committed = commit_managed_template_file(ops_, dir_ / ".t.importing", dir_ / kName, "mine");
    EXPECT_EQ(outcome(committed),
              "TEMPLATE_MANAGED_NAME_COLLISION 模板文件处理失败：managed template destination appeared during import");
    EXPECT_EQ(test::read_file(dir_ / kName), "rival");
    EXPECT_EQ(test::read_file(dir_ / ".t.importing"), "mine");  // the caller removes it
}

TEST_F(ManagedTemplates, ConfiguredPackageIsStoredOnlyWithOneQuestionsAnchor) {
    const auto limits = docx::standard_docx_limits(false);
    auto refused = store_configured_template(ops_, test::docx_bytes("<w:p/>"), dir_, limits);
    ASSERT_FALSE(refused);
    EXPECT_EQ(render_template_error(refused.error()),
              "template DOCX analysis failed: DOCX package rejected with 1 diagnostic error(s)");
    EXPECT_TRUE(listing(dir_).empty());

    const std::string bytes = questions_package();
    auto stored = store_configured_template(ops_, bytes, dir_, limits);
    ASSERT_TRUE(stored) << outcome(stored);
    EXPECT_EQ(listing(dir_), std::set<std::string>{stored->managed.file_name});
    EXPECT_TRUE(is_managed_template_file_name(stored->managed.file_name));
    EXPECT_TRUE(stored->managed.file_name.ends_with(".docx"));
    EXPECT_EQ(stored->managed.sha256_hex, base::sha256_hex(bytes));
    EXPECT_EQ(stored->managed.byte_size, bytes.size());
    EXPECT_EQ(test::read_file(dir_ / stored->managed.file_name), bytes);
    ASSERT_EQ(stored->anchors.size(), 1u);
    EXPECT_EQ(stored->anchors[0].name, "KX_QUESTIONS");
}

TEST_F(ManagedTemplates, EachFailedStepOfStorageLeavesNothing) {
    // create, flush, move, folder flush; a failed folder flush undoes the move.
    const char* operations[] = {"create managed template temporary file", "sync managed template temporary file",
                                "commit managed template file", "commit managed template file"};
    for (std::size_t step = 1; step <= 4; ++step) {
        FaultyFileOps ops;
        ops.fail_step(step, FaultyFileOps::Mode::FailOne);
        auto stored = store_configured_template(ops, questions_package(), dir_, docx::standard_docx_limits(false));
        ASSERT_FALSE(stored) << step;
        const auto* failed = stored.error().as<TemplateFileError::Filesystem>();
        ASSERT_NE(failed, nullptr) << step;
        // Steps 3 and 4 report the same operation. In step 4 the file already has its final name,
        // so the empty folder below is what proves that the move was undone.
        EXPECT_EQ(failed->operation, operations[step - 1]);
        EXPECT_TRUE(listing(dir_).empty()) << step;
    }
}

TEST_F(ManagedTemplates, StagedDeletionRestoresOrFinalizes) {
    const auto digest = commit("ten bytes!");
    auto staged = stage_managed_template_deletion(ops_, dir_, kName);
    // The outer test is for an error, the inner one for whether a file was staged; both must hold
    // before the record is read.
    ASSERT_TRUE(staged && *staged) << outcome(staged);
    const std::string tombstone = (*staged)->tombstone_file_name;
    // The form is .kx-delete-, a UUID and .tombstone: 11 + 36 + 10 = 57 characters.
    EXPECT_EQ(tombstone.size(), 57u);
    EXPECT_EQ(listing(dir_), std::set<std::string>{tombstone});
    EXPECT_EQ(failed_operation(read_managed_template(dir_, kName, 10, digest, docx::standard_docx_limits(false))),
              "read managed template metadata");

    ASSERT_TRUE(restore_managed_template_deletion(ops_, dir_, **staged));
    EXPECT_EQ(read(kName, 10, digest), "bytes ten bytes!");

    staged = stage_managed_template_deletion(ops_, dir_, kName);
    // Another file takes the freed name. Restoring must not overwrite it and must keep the
    // tombstone, or one of the two contents would be lost.
    test::write_file(dir_ / kName, "newcomer");
    EXPECT_EQ(outcome(restore_managed_template_deletion(ops_, dir_, **staged)),
              "TEMPLATE_RESTORE_DESTINATION_EXISTS 模板文件处理失败：managed template destination already exists "
              "during restore");
    EXPECT_TRUE(fs::exists(dir_ / (*staged)->tombstone_file_name));
    ASSERT_TRUE(finalize_managed_template_deletion(ops_, dir_, **staged));
    EXPECT_EQ(listing(dir_), std::set<std::string>{std::string(kName)});
    EXPECT_EQ(failed_operation(finalize_managed_template_deletion(ops_, dir_, **staged)),
              "read template tombstone metadata");

    EXPECT_EQ(delete_managed_template_file(ops_, dir_, kName).value(), true);
    EXPECT_EQ(delete_managed_template_file(ops_, dir_, kName).value(), false);
    EXPECT_TRUE(listing(dir_).empty());
}

TEST_F(ManagedTemplates, StagedRecordsWithForeignNamesAreRefused) {
    const std::string uuid = "01890a5d-ac96-774b-bcce-b302099a8057";
    // The cases below spoil this form one way at a time: no leading dot, a character too many, a
    // wrong last letter at the right length, upper-case digits. The last one keeps it and pairs it
    // with a file name that is not managed.
    const std::string good = ".kx-delete-" + uuid + ".tombstone";
    const StagedTemplateDeletion cases[] = {
        {std::string(kName), good.substr(1)},
        {std::string(kName), good + "x"},
        {std::string(kName), ".kx-delete-" + uuid + ".tombstonx"},
        {std::string(kName), ".kx-delete-01890A5D-ac96-774b-bcce-b302099a8057.tombstone"},
        {"a.docx", good},
    };
    // The folder is empty, so a name that got past the check would give a file-system error
    // instead.
    for (const auto& staged : cases)
        EXPECT_EQ(outcome(finalize_managed_template_deletion(ops_, dir_, staged)),
                  "TEMPLATE_MANAGED_NAME_UNSAFE 模板文件处理失败：unsafe managed template file name: " +
                      staged.tombstone_file_name);
}

TEST_F(ManagedTemplates, FailedStageKeepsTheManagedName) {
    commit("ten bytes!");
    // After a failed move nothing has changed; after a failed flush the file already has its
    // tombstone name and must be moved back. The listing must show the managed name alone in both
    // rounds.
    for (std::size_t step = 1; step <= 2; ++step) {  // the move, then the folder flush
        FaultyFileOps ops;
        ops.fail_step(step, FaultyFileOps::Mode::FailOne);
        auto staged = stage_managed_template_deletion(ops, dir_, kName);
        ASSERT_FALSE(staged);
        EXPECT_EQ(stage_managed_template_deletion(ops_, dir_, "x").error().as<TemplateFileError::UnsafeName>()->name,
                  "x");
        EXPECT_EQ(listing(dir_), std::set<std::string>{std::string(kName)}) << step;
    }
    // The tombstone name is generated inside the call, so the hook is what lets the test put a
    // file at that very path.
    ops_.before_move = [&](const fs::path& to) { test::write_file(to, "rival"); };
    EXPECT_EQ(outcome(stage_managed_template_deletion(ops_, dir_, kName)),
              "TEMPLATE_TOMBSTONE_COLLISION 模板文件处理失败：generated template tombstone already exists");
}

}  // namespace
}  // namespace kevrano::api
