/*
 * Exercises storing images under names derived from their content hash and reading them back
 * against a recorded digest and size. The fixture gives every test a fresh temporary data root;
 * resource_of builds the records, store_managed_image_file writes them, and the tests then look at
 * the stored files, the staging folder and the returned error. Errors are mostly compared as whole
 * ApiError values, so a reworded Chinese message fails here just as a changed code does. The
 * tables that damage the layout or inject faults build a separate root for each row, so one row's
 * damage cannot reach the next.
 */
#include "api/resources/resource_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/hex.hpp"
#include "base/ids.hpp"
#include "db/data_root.hpp"
#include "support/docx_fixtures.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

// Digest, hex name, path and size all follow from bytes, so a record is consistent from the start
// and a test has to alter the disk or the arguments to get a mismatch. The size must be taken
// before bytes is moved away, and the path uses r.mime_type because mime has already been moved
// from.
NewImageResource resource_of(std::string bytes, std::string mime = "image/png") {
    NewImageResource r;
    r.id = base::new_uuid_v7();
    r.digest = base::sha256_of_bytes(bytes);
    r.sha256_hex = base::hex_encode(std::span<const std::uint8_t>(r.digest));
    r.mime_type = std::move(mime);
    r.storage_rel_path = managed_image_rel_path(r.sha256_hex, r.mime_type);
    r.byte_size = bytes.size();
    r.bytes = std::move(bytes);
    return r;
}

// Yields 0 when stat fails, so two equal results prove an untouched file only where the file is
// known to exist.
std::uint64_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ResourceFiles : public testing::Test {
protected:
    // A failed setup is recorded with EXPECT_TRUE because the ASSERT macros return from the
    // function and cannot be used in a constructor.
    ResourceFiles() : paths_(db::data_root_layout(dir_.path() / "root")) {
        EXPECT_TRUE(db::create_data_root_folders(paths_));
    }

    fs::path file_of(const NewImageResource& r) const { return paths_.resources_dir / r.storage_rel_path; }
    // Names whatever is left in staging. The iterator throws when the folder is missing, so a lost
    // staging folder cannot pass for an empty one.
    std::vector<std::string> staging_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(paths_.staging_dir)) names.push_back(entry.path().filename());
        return names;
    }
    // Passes the record's own digest and size, so a failure points at the file on disk and not at
    // the arguments.
    ApiResult<std::string> read(const NewImageResource& r) const {
        return read_managed_resource_file(paths_.resources_dir, r.storage_rel_path, r.digest, r.byte_size);
    }

    // Must stay declared before paths_, which is computed from it: members are initialized in
    // declaration order.
    test::TempDir dir_;
    db::DataRootPaths paths_;
};

TEST_F(ResourceFiles, StoresOncePerContentAndReadsBack) {
    const NewImageResource png = resource_of(test::png(2, 3));
    const NewImageResource jpeg = resource_of(test::jpeg(4, 5), "image/jpeg");
    ASSERT_TRUE(store_managed_image_file(paths_, std::vector{png, jpeg}));
    // The first two hex digits name the shard folder: a hash starting with "ab" is stored in
    // images/ab/ under its full hash.
    EXPECT_EQ(png.storage_rel_path, "images/" + png.sha256_hex.substr(0, 2) + "/" + png.sha256_hex + ".png");
    EXPECT_TRUE(jpeg.storage_rel_path.ends_with(".jpg"));
    EXPECT_EQ(test::read_file(file_of(png)), png.bytes);
    EXPECT_TRUE(staging_entries().empty());
    const auto back = read(jpeg);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, jpeg.bytes);

    // An intact file is verified and kept, not written again.
    const std::uint64_t inode = inode_of(file_of(png));
    // A replacement file would be created while the old one still exists and so have another
    // inode; an equal inode rules out a rename over the stored file.
    ASSERT_TRUE(store_managed_image_file(paths_, std::vector{png}));
    EXPECT_EQ(inode_of(file_of(png)), inode);
}

TEST_F(ResourceFiles, EmptyListTouchesNothing) {
    // Staging goes first because it lies inside the resources folder, and fs::remove throws on a
    // folder that is not empty. Success with both gone shows that an empty list skips the folder
    // checks that fail for a real image.
    fs::remove(paths_.staging_dir);
    fs::remove(paths_.resources_dir);
    EXPECT_TRUE(store_managed_image_file(paths_, {}));
}

TEST_F(ResourceFiles, APresentFileThatDiffersIsReportedAndKept) {
    const NewImageResource png = resource_of(test::png(2, 3));
    ASSERT_TRUE(store_managed_image_file(paths_, std::vector{png}));
    std::string other = png.bytes;
    // Flipping one bit keeps the length, so the size check passes and only the hash can reveal the
    // change.
    other.back() ^= 1;
    test::write_file(file_of(png), other);
    auto stored = store_managed_image_file(paths_, std::vector{png});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), api_error("RESOURCE_FILE_HASH_MISMATCH", "图片资源文件哈希校验失败。"));
    EXPECT_EQ(test::read_file(file_of(png)), other);
    EXPECT_EQ(read(png).error(), api_error("RESOURCE_FILE_HASH_MISMATCH", "图片资源文件与数据库记录不一致。"));

    // This content is wrong in both size and hash. The RESOURCE_FILE_INVALID answer shows that the
    // size is judged first.
    test::write_file(file_of(png), other + "x");
    stored = store_managed_image_file(paths_, std::vector{png});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(),
              api_error("RESOURCE_FILE_INVALID", "图片资源不是安全的普通文件，或文件大小与数据库不一致。"));
    EXPECT_TRUE(staging_entries().empty());
}

TEST_F(ResourceFiles, UnsafeOrMissingFolders) {
    const NewImageResource png = resource_of(test::png(2, 3));
    const std::vector images{png};
    struct Case {
        const char* what;
        // Receives the paths by mutable reference, so a row can change the layout itself as well
        // as the disk.
        std::function<void(test::TempDir&, db::DataRootPaths&)> arrange;
        ApiError want;
    };
    // Removing the resources folder also removes the staging folder inside it, so the answer for
    // that row shows that the resources folder is checked before staging.
    const Case cases[] = {
        {"staging is a link",
         [](test::TempDir& dir, db::DataRootPaths& p) {
             // The real folder has to go before a link can take its name. The link's target
             // exists, so the refusal is about the link and not about a missing folder.
             fs::remove(p.staging_dir);
             fs::create_directory(dir.path() / "elsewhere");
             fs::create_directory_symlink(dir.path() / "elsewhere", p.staging_dir);
         },
         api_error("RESOURCE_DIRECTORY_UNSAFE", "资源暂存目录不是安全的真实目录。")},
        {"staging outside resources",
         [](test::TempDir& dir, db::DataRootPaths& p) {
             // The folder is real and present; only its location outside the resources folder is
             // wrong.
             p.staging_dir = dir.path() / "outside";
             fs::create_directory(p.staging_dir);
         },
         api_error("RESOURCE_STAGING_UNSAFE", "资源暂存目录不在受管资源目录内。")},
        {"no resources folder", [](test::TempDir&, db::DataRootPaths& p) { fs::remove_all(p.resources_dir); },
         api_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法检查资源目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。")},
        {"no staging folder", [](test::TempDir&, db::DataRootPaths& p) { fs::remove(p.staging_dir); },
         api_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法检查资源暂存目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。")},
        {"a file where the shard belongs",
         [&](test::TempDir&, db::DataRootPaths& p) {
             fs::create_directories(p.resources_dir / "images");
             test::write_file(p.resources_dir / "images" / png.sha256_hex.substr(0, 2), "x");
         },
         api_error("RESOURCE_DIRECTORY_UNSAFE", "受管资源子目录不是安全的真实目录。")},
        {"images is a link out",
         [](test::TempDir& dir, db::DataRootPaths& p) {
             fs::create_directory(dir.path() / "out");
             fs::create_directory_symlink(dir.path() / "out", p.resources_dir / "images");
         },
         api_error("RESOURCE_DIRECTORY_UNSAFE", "受管资源子目录不是安全的真实目录。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        db::DataRootPaths paths = db::data_root_layout(dir.path() / "root");
        ASSERT_TRUE(db::create_data_root_folders(paths));
        c.arrange(dir, paths);
        const auto stored = store_managed_image_file(paths, images);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), c.want);
        // exists follows links, so for the row where images is a link this also shows that the
        // image did not land in the folder outside.
        EXPECT_FALSE(fs::exists(paths.resources_dir / png.storage_rel_path));
    }
}

TEST_F(ResourceFiles, AFailingSecondImageKeepsTheFirstAndNoBatchFolder) {
    const NewImageResource first = resource_of(test::png(2, 3));
    // Not const, because the loop below appends "x" until the two hashes differ in their first two
    // digits. In a shared shard the first image would hit the blocking file too, and nothing would
    // be stored.
    NewImageResource second = resource_of(test::png(4, 5));
    while (second.sha256_hex.substr(0, 2) == first.sha256_hex.substr(0, 2)) second = resource_of(second.bytes + "x");
    fs::create_directories(paths_.resources_dir / "images");
    test::write_file(paths_.resources_dir / "images" / second.sha256_hex.substr(0, 2), "not a folder");
    const auto stored = store_managed_image_file(paths_, std::vector{first, second});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code, "RESOURCE_DIRECTORY_UNSAFE");
    // Images are committed one by one in list order, and a later failure does not roll back the
    // earlier ones.
    EXPECT_EQ(test::read_file(file_of(first)), first.bytes);
    EXPECT_TRUE(staging_entries().empty());
}

TEST_F(ResourceFiles, EveryNewNameIsFlushedIntoItsFolder) {
    const NewImageResource png = resource_of(test::png(2, 3));
    {
        test::FaultyFileOps files;
        ASSERT_TRUE(store_managed_image_file(paths_, std::vector{png}, files));
        const std::string shard = (paths_.resources_dir / "images" / png.sha256_hex.substr(0, 2)).string();
        // The match is exact in number and order. Each new folder is synced into its parent before
        // anything goes inside it, and the shard is synced after the rename, since a new name may
        // not survive a crash until its folder is flushed.
        EXPECT_THAT(files.log(), testing::ElementsAre("sync_directory " + paths_.resources_dir.string(),
                                                      "sync_directory " + (paths_.resources_dir / "images").string(),
                                                      testing::StartsWith("rename "), "sync_directory " + shard));
    }
    struct Case {
        // Counts from 1 in the order of the log above: 1 and 2 are the syncs after creating images
        // and the shard, 3 is the rename, 4 the sync of the shard.
        std::size_t step;
        ApiError want;
    };
    const std::string eio = "磁盘读写出错，磁盘、U 盘或网络位置可能有故障。请检查设备后重试。";
    const Case cases[] = {
        {1, api_error("RESOURCE_DIRECTORY_CREATE_FAILED", "无法创建受管资源子目录：" + eio)},
        {2, api_error("RESOURCE_DIRECTORY_CREATE_FAILED", "无法创建受管资源子目录：" + eio)},
        {3, api_error("RESOURCE_COMMIT_FAILED", "无法把图片提交到受管资源目录：" + eio)},
        {4, api_error("RESOURCE_COMMIT_FAILED", "无法把图片提交到受管资源目录：" + eio)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The step numbers were established on a root without images or shard folders, so each row
        // starts from one.
        test::TempDir dir;
        const db::DataRootPaths paths = db::data_root_layout(dir.path() / "root");
        ASSERT_TRUE(db::create_data_root_folders(paths));
        test::FaultyFileOps files;
        files.fail_step(c.step, test::FaultyFileOps::Mode::FailOne);
        const auto stored = store_managed_image_file(paths, std::vector{png}, files);
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error(), c.want);
        // Staging has to be emptied whether the fault comes before, during or after the rename.
        EXPECT_TRUE(fs::is_empty(paths.staging_dir));
    }
}

TEST_F(ResourceFiles, ReadingRefusesUnsafePaths) {
    const NewImageResource png = resource_of(test::png(2, 3));
    ASSERT_TRUE(store_managed_image_file(paths_, std::vector{png}));
    const std::string unsafe = "数据库中的图片资源路径不安全。";
    struct Case {
        std::string rel;
        std::string message;  // empty: reads
    };
    const std::string name = png.sha256_hex + ".png";
    const std::string shard = png.sha256_hex.substr(0, 2);
    // Doubled slashes and an inner "." are tolerated. A leading "/" or "./", a "..", backslashes
    // and a drive prefix are refused on the text alone, even where "images/../images" would lead
    // back to the right file.
    const Case cases[] = {
        {png.storage_rel_path, ""},
        {"images//" + shard + "/" + name, ""},
        {"images/./" + shard + "/" + name, ""},
        {"", unsafe},
        {"/images/" + shard + "/" + name, unsafe},
        {"./images/" + shard + "/" + name, unsafe},
        {"images/../images/" + shard + "/" + name, unsafe},
        {"images\\" + shard + "\\" + name, unsafe},
        {"c:images/" + shard + "/" + name, unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const auto bytes = read_managed_resource_file(paths_.resources_dir, c.rel, png.digest, png.byte_size);
        if (c.message.empty()) {
            EXPECT_TRUE(bytes) << bytes.error().message;
        } else {
            ASSERT_FALSE(bytes);
            EXPECT_EQ(bytes.error(), api_error("RESOURCE_PATH_UNSAFE", c.message));
        }
    }
    // A folder link that leads out of the resources folder.
    fs::create_directories(dir_.path() / "out" / shard);
    // The outside copy has the correct bytes, so size and hash would match and only its location
    // can cause the refusal.
    test::write_file(dir_.path() / "out" / shard / name, png.bytes);
    fs::create_directory_symlink(dir_.path() / "out", paths_.resources_dir / "escape");
    const auto escaped =
        read_managed_resource_file(paths_.resources_dir, "escape/" + shard + "/" + name, png.digest, png.byte_size);
    // The text of this path is acceptable; it fails once the link is resolved, hence a different
    // message from the table's.
    EXPECT_EQ(escaped.error(), api_error("RESOURCE_PATH_UNSAFE", "图片资源路径离开了受管资源目录。"));

    const auto missing =
        read_managed_resource_file(paths_.resources_dir, "images/" + shard + "/none.png", png.digest, png.byte_size);
    EXPECT_EQ(missing.error(),
              api_error("RESOURCE_FILE_UNAVAILABLE", "图片资源文件无法访问：图片文件已不在数据文件夹中（可能被移动或删除）。请把它放回原处，或删除这张图片后重新插入。"));
    // The first 31 of the 32 digest bytes: a matching prefix does not count as a match.
    const std::vector<std::uint8_t> short_digest(png.digest.begin(), png.digest.begin() + 31);
    EXPECT_EQ(read_managed_resource_file(paths_.resources_dir, png.storage_rel_path, short_digest, png.byte_size)
                  .error()
                  .code,
              "RESOURCE_FILE_HASH_MISMATCH");
    fs::remove_all(paths_.resources_dir);
    EXPECT_EQ(read(png).error(),
              api_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法检查资源目录：文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择。"));
}

}  // namespace
}  // namespace kevrano::api
