/*
 * Checks the two halves of uninstalling: registration, which writes a marker into the data root
 * and a record outside it, and deletion, which goes ahead only if the two name the same owner. The
 * fixture builds a complete data root beside an "outside" folder that must survive, and a test
 * then registers it or prepares it for deletion. Two tables of cases each spoil one thing in a
 * good tree and expect the exact refusal text with the data left in place. The command line switch
 * is tested as a wrapper around deletion that answers with an exit code, or with nothing when the
 * arguments are not meant for it.
 */
#include "lib/uninstall.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kevrano::lib {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSwitch = "--morvel-uninstall-delete-managed-data-v1";
// Has the same form as an owner made by a first registration, so hand-written files can stand in
// for registered ones.
constexpr const char* kOwner = "0190a4b2-7c3d-7e4f-8a5b-6c7d8e9f0a1b";

// Directory iteration has no fixed order, hence the sort. Names that start with a dot are listed
// too, so a leftover temporary file would show up in a comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the exact bytes that registration writes. With kOwner that is 105 bytes, and the columns
// in the expected error texts count on this length.
std::string marker_json(const std::string& owner) {
    return R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","ownershipId":")" + owner + "\"}";
}

// A valid marker followed by white space up to `size` bytes.
std::string padded_marker(std::size_t size) {
    // `size` must be at least the length of the marker, because the subtraction is unsigned. For
    // 16384 it adds 16384 - 105 = 16279 spaces.
    std::string json = marker_json(kOwner);
    return json + std::string(size - json.size(), ' ');
}

// The path goes in without JSON escaping, so it must not contain quotes or backslashes.
std::string record_json(const std::string& owner, const fs::path& root) {
    return R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","ownershipId":")" + owner + R"(","dataRoot":")" +
           root.string() + "\"}";
}

// The record folder lies beside the data root and not in it, so the record outlasts a deletion of
// the root.
class Uninstall : public ::testing::Test {
protected:
    void SetUp() override {
        // The record holds the root with links resolved. A canonical base makes root() equal to
        // that text.
        base_ = fs::canonical(temp_.path());
        for (const char* name : {"database", "resources", "templates", "backup", "export"}) {
            fs::create_directories(root() / name);
        }
        // Registration asks only for a regular file that is not empty, so these few bytes will do
        // in place of a real database.
        test::write_file(root() / "database/kevrano.sqlite3", "SQLite format 3");
        fs::create_directories(base_ / "outside");
        // A deletion that followed a link or a mount out of the root would take this file with it.
        test::write_file(base_ / "outside/precious", "keep");
    }

    const fs::path& base() const { return base_; }
    fs::path root() const { return base_ / "Documents/vazo"; }
    fs::path record_folder() const { return base_ / "local/com.kevrano.desktop"; }
    fs::path record_path() const { return record_folder() / "uninstall-data-root.json"; }
    fs::path marker_path() const { return root() / ".morvel-managed-data-v1"; }

    std::expected<void, std::string> register_root() { return register_managed_data_root(record_folder(), root()); }

    // A data root ready for deletion: marker and record agree, every managed folder has content.
    void prepare_deletion(const std::string& marker_owner = kOwner, const std::string& record_owner = kOwner) {
        for (const char* name : {".restore", ".data-move", "resources/images/2024"}) {
            fs::create_directories(root() / name);
        }
        test::write_file(root() / "resources/images/2024/a.png", "png");
        test::write_file(root() / ".restore/journal.json", "{}");
        // Both files are written by hand and not through register_root(), which leaves the
        // deletion tests independent of registration and gives them a known owner.
        test::write_file(marker_path(), marker_json(marker_owner));
        fs::create_directories(record_folder());
        test::write_file(record_path(), record_json(record_owner, root()));
    }

    std::expected<void, std::string> delete_data() { return delete_managed_data_for_uninstall(record_path()); }

    test::TempDir temp_;
    fs::path base_;
};

// ---- registration ---------------------------------------------------------------------------

TEST_F(Uninstall, FirstRegistrationWritesMarkerAndRecordWithOneNewOwner) {
    ASSERT_TRUE(register_root()) << register_root().error();
    const std::string marker = test::read_file(marker_path());
    std::smatch match;
    // Demands lower-case digits, a 7 at the start of the third group and 8, 9, a or b at the start
    // of the fourth. The raw strings need their own delimiter because the pattern itself contains
    // a bracket followed by a quote, which would end a plain one. The bracketed group is the owner
    // read out below.
    ASSERT_TRUE(
        std::regex_match(marker, match,
                         std::regex(R"re(\{"schemaVersion":1,"bundleId":"com\.kevrano\.desktop","ownershipId":")re"
                                    R"re(([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})"\})re")))
        << marker;
    const std::string owner = match[1];
    EXPECT_EQ(test::read_file(record_path()), record_json(owner, root()));
}

TEST_F(Uninstall, LaterRegistrationKeepsTheMarkerAndRewritesTheSameRecord) {
    ASSERT_TRUE(register_root());
    const std::string marker = test::read_file(marker_path());
    const std::string record = test::read_file(record_path());
    // A record that points elsewhere shows that the second registration really writes the file and
    // does not just find it there.
    test::write_file(record_path(), record_json(kOwner, "/elsewhere"));

    ASSERT_TRUE(register_root());
    EXPECT_EQ(test::read_file(marker_path()), marker);
    EXPECT_EQ(test::read_file(record_path()), record);
    // A temporary file left by the rewrite would appear as a second name.
    EXPECT_EQ(names_in(record_folder()), std::vector<std::string>{"uninstall-data-root.json"});
}

TEST_F(Uninstall, RecordNamesTheRootWithLinksResolved) {
    fs::create_directory_symlink(base() / "Documents", base() / "docs-link");
    // The link is a parent of the root, which is accepted and resolved. A root that is itself a
    // link is refused, as the RootIsALink case shows.
    ASSERT_TRUE(register_managed_data_root(record_folder(), base() / "docs-link/vazo"));
    EXPECT_NE(test::read_file(record_path()).find(R"("dataRoot":")" + root().string() + "\"}"), std::string::npos);
}

TEST_F(Uninstall, MarkerOwnerInAnotherUuidFormIsCarriedUnchanged) {
    // The owner is 32 upper-case digits without hyphens. Deletion compares owners as text, so a
    // record with a tidied form would no longer match its marker. White space around the JSON is
    // accepted.
    const std::string upper_simple = "0190A4B27C3D7E4F8A5B6C7D8E9F0A1B";
    test::write_file(marker_path(), " \n" + marker_json(upper_simple) + "\r\n\t");
    ASSERT_TRUE(register_root()) << register_root().error();
    EXPECT_EQ(test::read_file(record_path()), record_json(upper_simple, root()));
}

struct RegistrationCase {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& base)> arrange;
    std::string expected;  // "{root}" stands for the data root
};

// GoogleTest finds this by its name and signature. Without it a failing case would be printed as
// raw bytes.
void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class RegistrationRefusal : public Uninstall, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationRefusal, StopsWithItsTextAndLeavesTheOldRecord) {
    GetParam().arrange(root(), base());
    // symlink_status looks at the link itself. Plain fs::exists follows it and would report the
    // dangling link of the last case as no marker at all.
    const bool had_marker = fs::exists(fs::symlink_status(marker_path()));
    const std::string old_marker = had_marker ? test::read_file(marker_path()) : "";
    fs::create_directories(record_folder());
    // Stands in for an earlier registration, which a refused one must leave alone.
    if (!fs::exists(fs::symlink_status(record_path()))) test::write_file(record_path(), "old record");

    auto result = register_root();
    ASSERT_FALSE(result);
    std::string expected = GetParam().expected;
    if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, root().string());
    EXPECT_EQ(result.error(), expected);
    if (fs::is_regular_file(fs::symlink_status(record_path()))) {
        EXPECT_EQ(test::read_file(record_path()), "old record");
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(marker_path())), had_marker);
    // For a marker that is a link only its presence is compared, not the content behind it.
    if (had_marker && fs::is_regular_file(fs::symlink_status(marker_path()))) {
        EXPECT_EQ(test::read_file(marker_path()), old_marker);
    }
}

// Each case starts from the complete tree of SetUp and changes one thing, so the expected text
// belongs to that change.
const RegistrationCase kRegistrationCases[] = {
    {"MissingSubfolder", [](const fs::path& r, const fs::path&) { fs::remove(r / "templates"); },
     "题库数据目录缺少受管子目录“templates”：No such file or directory"},
    {"SubfolderIsALink",
     [](const fs::path& r, const fs::path& b) {
         fs::remove(r / "backup");
         // The target is a real folder, so a check that followed the link would find nothing
         // wrong.
         fs::create_directory_symlink(b / "outside", r / "backup");
     },
     "题库受管子目录“backup”不是安全的普通目录。"},
    {"EmptyDatabaseFile",
     [](const fs::path& r, const fs::path&) { test::write_file(r / "database/kevrano.sqlite3", ""); },
     "题库数据库文件不是安全且非空的普通文件。"},
    {"DatabaseFileMissing", [](const fs::path& r, const fs::path&) { fs::remove(r / "database/kevrano.sqlite3"); },
     "题库数据目录缺少数据库文件：No such file or directory"},
    {"RootIsALink",
     [](const fs::path& r, const fs::path& b) {
         // The tree behind the link is complete, which leaves the link itself as the only ground
         // for refusal.
         fs::rename(r, b / "real-vazo");
         fs::create_directory_symlink(b / "real-vazo", r);
     },
     "题库数据目录必须是安全的普通目录。"},
    {"MarkerWithExtraKey",
     [](const fs::path& r, const fs::path&) {
         // The key "extra" fills columns 71 to 77 and the error is placed at 78, on the colon
         // after it. The owner "x" is no UUID either, but the unknown key is reported first.
         test::write_file(r / ".morvel-managed-data-v1",
                          R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","ownershipId":"x","extra":1})");
     },
     "题库数据目录标记格式无效：unknown field `extra`, expected one of `schemaVersion`, `bundleId`, `ownershipId` "
     "at line 1 column 78"},
    {"MarkerWithBundleTwice",
     [](const fs::path& r, const fs::path&) {
         // The repeated key fills columns 53 to 62, so the error stands at 63. Equal values do not
         // excuse the repetition.
         test::write_file(
             r / ".morvel-managed-data-v1",
             R"({"schemaVersion":1,"bundleId":"com.kevrano.desktop","bundleId":"com.kevrano.desktop","ownershipId":"0190a4b2-7c3d-7e4f-8a5b-6c7d8e9f0a1b"})");
     },
     "题库数据目录标记格式无效：duplicate field `bundleId` at line 1 column 63"},
    {"MarkerWithUpperCaseBundle",
     [](const fs::path& r, const fs::path&) {
         test::write_file(
             r / ".morvel-managed-data-v1",
             R"({"schemaVersion":1,"bundleId":"COM.KEVRANO.DESKTOP","ownershipId":"0190a4b2-7c3d-7e4f-8a5b-6c7d8e9f0a1b"})");
     },
     "题库数据目录标记身份无效。"},
    {"MarkerOfVersionTwo",
     [](const fs::path& r, const fs::path&) {
         test::write_file(
             r / ".morvel-managed-data-v1",
             R"({"schemaVersion":2,"bundleId":"com.kevrano.desktop","ownershipId":"0190a4b2-7c3d-7e4f-8a5b-6c7d8e9f0a1b"})");
     },
     "题库数据目录标记身份无效。"},
    {"MarkerWithTrailingText",
     [](const fs::path& r, const fs::path&) {
         // The marker ends at column 105, so the extra letter is at 106. White space in the same
         // place would be accepted.
         test::write_file(r / ".morvel-managed-data-v1", marker_json(kOwner) + "x");
     },
     "题库数据目录标记格式无效：trailing characters at line 1 column 106"},
    {"EmptyMarker", [](const fs::path& r, const fs::path&) { test::write_file(r / ".morvel-managed-data-v1", ""); },
     "题库数据目录标记必须是安全且非空的普通文件。"},
    {"MarkerOverTheLimit",
     [](const fs::path& r, const fs::path&) { test::write_file(r / ".morvel-managed-data-v1", padded_marker(16385)); },
     "题库数据目录标记超过安全大小限制。"},
    {"MarkerIsALink",
     [](const fs::path& r, const fs::path& b) {
         // The marker behind the link is valid, so it is refused for being a link and not for its
         // content.
         test::write_file(b / "outside/marker", marker_json(kOwner));
         fs::create_symlink(b / "outside/marker", r / ".morvel-managed-data-v1");
     },
     "题库数据目录标记必须是安全且非空的普通文件。"},
    {"MarkerIsADanglingLink",
     [](const fs::path& r, const fs::path& b) {
         // The error comes from creating the marker, not from reading it. The name is taken by a
         // link without a target, and the creation must fail on it instead of writing through to
         // outside/no-marker.
         fs::create_symlink(b / "outside/no-marker", r / ".morvel-managed-data-v1");
     },
     "无法创建文件“{root}/.morvel-managed-data-v1”：File exists"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationRefusal, ::testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive: 16384 bytes are read, while the case above with 16385 is refused.
TEST_F(Uninstall, MarkerAtTheSizeLimitIsRead) {
    test::write_file(marker_path(), padded_marker(16384));
    ASSERT_TRUE(register_root()) << register_root().error();
    EXPECT_EQ(test::read_file(record_path()), record_json(kOwner, root()));
}

TEST_F(Uninstall, RecordNameTakenByAFolderIsRefused) {
    fs::create_directories(record_path());
    EXPECT_EQ(register_root().error(), "卸载数据目录记录不是安全的普通文件。");
    EXPECT_EQ(names_in(record_folder()), std::vector<std::string>{"uninstall-data-root.json"});
}

TEST_F(Uninstall, FileSystemRootIsNeverADataRoot) {
    EXPECT_EQ(register_managed_data_root(record_folder(), "/").error(), "题库数据目录不能是磁盘或文件系统根目录。");
}

// ---- the switch -----------------------------------------------------------------------------

std::optional<int> run_switch(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/opt/radadu/radadu");
    std::vector<char*> argv;
    // The pointers are taken after the program name was inserted, since an insertion can move the
    // strings. The closing null is not counted: a switch and a record make argc 3 with four
    // entries in argv.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return run_uninstall_switch(static_cast<int>(arguments.size()), argv.data());
}

TEST_F(Uninstall, SwitchAnswersByArgumentCount) {
    prepare_deletion();
    const std::string record = record_path().string();
    EXPECT_EQ(run_switch({kSwitch}), 2);
    EXPECT_EQ(run_switch({kSwitch, record, "extra"}), 2);
    EXPECT_TRUE(fs::exists(root() / "database/kevrano.sqlite3"));
    // An empty path still counts as an argument, so the answer is 1 for a failed deletion and not
    // 2 for a wrong number of arguments.
    EXPECT_EQ(run_switch({kSwitch, ""}), 1);
    EXPECT_EQ(run_switch({kSwitch, (base() / "no-record.json").string()}), 1);
    EXPECT_TRUE(fs::exists(root() / "database/kevrano.sqlite3"));
    // The successful call has to come last, because it removes the tree that the checks above rely
    // on.
    EXPECT_EQ(run_switch({kSwitch, record}), 0);
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(Uninstall, OnlyTheExactSwitchAsFirstArgumentIsRecognised) {
    prepare_deletion();
    const std::string record = record_path().string();
    EXPECT_EQ(run_switch({}), std::nullopt);
    EXPECT_EQ(run_switch({"--MORVEL-UNINSTALL-DELETE-MANAGED-DATA-V1", record}), std::nullopt);
    EXPECT_EQ(run_switch({"--Morvel-uninstall-delete-managed-data-v1", record}), std::nullopt);
    EXPECT_EQ(run_switch({std::string(kSwitch) + "x", record}), std::nullopt);
    EXPECT_EQ(run_switch({std::string(kSwitch) + " ", record}), std::nullopt);
    // The position matters too: the exact switch as second argument is not recognised.
    EXPECT_EQ(run_switch({record, kSwitch}), std::nullopt);
    EXPECT_TRUE(fs::exists(root() / "database/kevrano.sqlite3"));
}

// ---- deletion -------------------------------------------------------------------------------

TEST_F(Uninstall, DeletionRemovesEverythingManagedAndTheEmptyRoot) {
    prepare_deletion();
    test::write_file(root() / std::string(kDataRootLockName), "");  // a running start's lock, ours too
    ASSERT_TRUE(delete_data()) << delete_data().error();
    EXPECT_FALSE(fs::exists(root()));
    // Deletion ends at the root. Its parent stays, and so does the record, which lies outside.
    EXPECT_TRUE(fs::exists(base() / "Documents"));
    EXPECT_TRUE(fs::exists(record_path()));
}

TEST_F(Uninstall, DeletionKeepsTheUsersOwnFilesAndTheRoot) {
    prepare_deletion();
    test::write_file(root() / "my notes.txt", "mine");
    // This folder is empty, yet it stays: deletion goes by the managed names and does not clear
    // away whatever is left.
    fs::create_directories(root() / "photos");
    ASSERT_TRUE(delete_data()) << delete_data().error();
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"my notes.txt", "photos"}));
    EXPECT_EQ(test::read_file(root() / "my notes.txt"), "mine");
}

// Here both files come from registration itself, which shows that deletion accepts what
// registration writes, including a newly made owner.
TEST_F(Uninstall, DeletionWithRegisteredMarkerAndRecordWorksEndToEnd) {
    ASSERT_TRUE(register_root());
    EXPECT_EQ(run_switch({kSwitch, record_path().string()}), 0);
    EXPECT_FALSE(fs::exists(root()));
}

// Deletion is more lenient than registration, which refuses a root without its templates folder.
TEST_F(Uninstall, MissingOptionalFoldersAreSkipped) {
    prepare_deletion();
    fs::remove_all(root() / ".restore");
    fs::remove_all(root() / ".data-move");
    fs::remove_all(root() / "export");
    ASSERT_TRUE(delete_data()) << delete_data().error();
    EXPECT_FALSE(fs::exists(root()));
}

// A bind mount of a folder of the same file system keeps the device number, so only the
// mount id tells it apart. The mount lives in a namespace of its own (unshare), so it is
// gone with the one command that runs the uninstall switch, whatever the outcome.
TEST_F(Uninstall, ABindMountInsideTheTreeIsRefusedBeforeAnythingIsDeleted) {
    // Tries the same unshare options with a harmless command first, since many systems and
    // containers forbid them to ordinary users.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no mount namespace may be made here (unshare -rm), so no bind mount to test with";
    }
    prepare_deletion();
    const fs::path mount_point = root() / "resources/images/shared";
    fs::create_directories(mount_point);
    // The word after the script becomes $0, so the folder to mount is $1, the mount point $2, the
    // program $3 and the record $4. exec replaces the shell, so the status seen below is the
    // program's own. The paths are put in single quotes and must not contain one.
    const std::string command = "unshare -rm sh -c 'mount --bind \"$1\" \"$2\" && exec \"$3\" " + std::string(kSwitch) +
                                " \"$4\"' sh '" + (base() / "outside").string() + "' '" + mount_point.string() + "' '" +
                                KEVRANO_HOST_PATH + "' '" + record_path().string() + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, and the exit code in it has a meaning only if the process
    // ended by itself.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::read_file(base() / "outside/precious"), "keep");
    EXPECT_TRUE(fs::exists(root() / "database/kevrano.sqlite3"));
    // This file shares the resources folder with the mount, so its survival shows that the tree
    // was searched before the first removal.
    EXPECT_TRUE(fs::exists(root() / "resources/images/2024/a.png"));
    EXPECT_TRUE(fs::exists(marker_path()));
}

struct DeletionCase {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& base, const fs::path& record)> arrange;
    std::string expected;  // "{root}" stands for the data root
};

void PrintTo(const DeletionCase& c, std::ostream* out) { *out << c.name; }

class DeletionRefusal : public Uninstall, public ::testing::WithParamInterface<DeletionCase> {};

TEST_P(DeletionRefusal, DeletesNothing) {
    prepare_deletion();
    // Runs after prepare_deletion(), so each case spoils a tree that would otherwise be deleted.
    GetParam().arrange(root(), base(), record_path());
    auto result = delete_data();
    ASSERT_FALSE(result);
    std::string expected = GetParam().expected;
    if (auto at = expected.find("{root}"); at != std::string::npos) expected.replace(at, 6, root().string());
    EXPECT_EQ(result.error(), expected);
    // Many cases put the bad entry in another folder, such as backup or export. These two files
    // show that the sound folders were not emptied before it was found.
    EXPECT_TRUE(fs::exists(root() / "database/kevrano.sqlite3"));
    EXPECT_TRUE(fs::exists(root() / "resources/images/2024/a.png"));
    EXPECT_EQ(test::read_file(base() / "outside/precious"), "keep");
}

// The record is checked as well as the tree. A marker used as a record lacks only dataRoot, and
// that is noticed at its closing brace in column 105.
const DeletionCase kDeletionCases[] = {
    {"OwnerDiffersInLetterCase",
     [](const fs::path&, const fs::path& b, const fs::path& rec) {
         // The same UUID in upper case. Owners must match letter for letter, unlike a comparison
         // of UUID values.
         test::write_file(rec, record_json("0190A4B2-7C3D-7E4F-8A5B-6C7D8E9F0A1B", b / "Documents/vazo"));
     },
     "卸载记录与题库数据目录标记不匹配，已拒绝删除。"},
    {"LinkDeepInBackupPointingInside",
     [](const fs::path& r, const fs::path&, const fs::path&) {
         // The link lies several levels down and its target is inside the root. Neither depth nor
         // a harmless target makes it acceptable.
         fs::create_directories(r / "backup/2024/05");
         fs::create_directory_symlink(r / "database", r / "backup/2024/05/shortcut");
     },
     "受管数据路径包含符号链接或重解析点：{root}/backup/2024/05/shortcut"},
    {"FileLinkPlantedInResources",
     [](const fs::path& r, const fs::path& b, const fs::path&) {
         fs::create_symlink(b / "outside/precious", r / "resources/images/precious");
     },
     "受管数据路径包含符号链接或重解析点：{root}/resources/images/precious"},
    {"ManagedFolderIsALink",
     [](const fs::path& r, const fs::path& b, const fs::path&) {
         // A managed folder that is itself a link gets a text with its short name, while a link
         // further down is reported with its full path.
         fs::remove_all(r / "export");
         fs::create_directory_symlink(b / "outside", r / "export");
     },
     "受管数据路径“export”不是安全的普通目录。"},
    {"TemplatesIsAFile",
     [](const fs::path& r, const fs::path&, const fs::path&) {
         fs::remove_all(r / "templates");
         test::write_file(r / "templates", "not a folder");
     },
     "受管数据路径“templates”不是安全的普通目录。"},
    {"RelativeDataRoot",
     [](const fs::path&, const fs::path&, const fs::path& rec) {
         test::write_file(rec, record_json(kOwner, "Documents/vazo"));
     },
     "卸载数据目录记录身份或路径无效。"},
    {"RecordOfVersionTwo",
     [](const fs::path& r, const fs::path&, const fs::path& rec) {
         std::string json = record_json(kOwner, r);
         // The searched text is 17 characters long and the new one is as long, so the rest of the
         // record is unchanged.
         json.replace(json.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":2");
         test::write_file(rec, json);
     },
     "卸载数据目录记录身份或路径无效。"},
    {"RecordWithNegativeVersion",
     [](const fs::path& r, const fs::path&, const fs::path& rec) {
         std::string json = record_json(kOwner, r);
         // Version 2 can be read and is then refused as a wrong identity. A negative number
         // already fails while parsing, at column 19 where "-1" ends.
         json.replace(json.find("\"schemaVersion\":1"), 17, "\"schemaVersion\":-1");
         test::write_file(rec, json);
     },
     "卸载数据目录记录格式无效：invalid value: integer `-1`, expected u32 at line 1 column 19"},
    {"RecordMissingDataRoot",
     [](const fs::path&, const fs::path&, const fs::path& rec) { test::write_file(rec, marker_json(kOwner)); },
     "卸载数据目录记录格式无效：missing field `dataRoot` at line 1 column 105"},
    {"MarkerMissing",
     [](const fs::path& r, const fs::path&, const fs::path&) { fs::remove(r / ".morvel-managed-data-v1"); },
     "无法读取题库数据目录标记：No such file or directory"},
    {"RecordMissing", [](const fs::path&, const fs::path&, const fs::path& rec) { fs::remove(rec); },
     "无法读取卸载数据目录记录：No such file or directory"},
    {"RecordIsALink",
     [](const fs::path&, const fs::path& b, const fs::path& rec) {
         // Moves the valid record away and links to it, so the content is right and only the link
         // is refused.
         fs::rename(rec, b / "outside/record.json");
         fs::create_symlink(b / "outside/record.json", rec);
     },
     "卸载数据目录记录必须是安全且非空的普通文件。"},
    {"RecordNamesFileSystemRoot",
     [](const fs::path&, const fs::path&, const fs::path& rec) { test::write_file(rec, record_json(kOwner, "/")); },
     "待删除题库数据目录不能是磁盘或文件系统根目录。"},
    {"RecordNamesALinkToTheRoot",
     [](const fs::path& r, const fs::path& b, const fs::path& rec) {
         // The link leads to the very root that carries the matching marker, and is still refused
         // because the recorded path itself must be a real folder.
         fs::create_directory_symlink(r, b / "vazo-link");
         test::write_file(rec, record_json(kOwner, b / "vazo-link"));
     },
     "待删除题库数据目录必须是安全的普通目录。"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeletionRefusal, ::testing::ValuesIn(kDeletionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Uninstall, ARunAfterAnInterruptedOneFinishesItAndAThirdFindsNoMarker) {
    prepare_deletion();
    // Keeps the root from being removed as empty, so the third run below reaches the check for the
    // marker.
    test::write_file(root() / "mine.txt", "mine");
    // Imitates a run that stopped halfway: two managed folders are gone, but the marker is still
    // there. A run without a marker is refused, so this file is what allows the work to be
    // finished.
    fs::remove_all(root() / "database");
    fs::remove_all(root() / "templates");
    ASSERT_TRUE(delete_data()) << delete_data().error();
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(delete_data().error(), "无法读取题库数据目录标记：No such file or directory");
}

}  // namespace
}  // namespace kevrano::lib
