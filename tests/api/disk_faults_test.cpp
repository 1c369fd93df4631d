// A full disk or a read-only file system while a backup or an export writes: the teacher reads a
// Chinese sentence that says which and what to do, the program's own text after "："; a write
// failure of an export is never called a reading failure.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "api/backups/full_backup.hpp"
#include "docx/package/output.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;

// New files are made on a full disk (/dev/full), or refused as on a read-only one.
class DiskFaultOps final : public test::ForwardingFileOps {
public:
    explicit DiskFaultOps(int fault) : fault_(fault) {}
    std::expected<platform::Descriptor, std::error_code> create_new_file(const fs::path& path) override {
        const std::string name = path.filename().string();
        if (!name.ends_with(".partial.rmz") && !name.ends_with(".tmp")) return real().create_new_file(path);
        if (fault_ == EROFS) return std::unexpected(std::error_code(EROFS, std::generic_category()));
        return platform::Descriptor(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    }

private:
    int fault_;
};

base::Bytes bytes_of(std::string_view text) { return base::Bytes(text.begin(), text.end()); }

constexpr std::string_view kFull = "磁盘空间不足，文件没有写完。请清理磁盘空间或换一个有足够空间的位置后重试：";
constexpr std::string_view kReadOnly = "目标位置所在的磁盘是只读的，无法写入。请换一个可以写入的位置后重试：";

TEST(DiskFaults, BackupsAndExportsSayTheDiskIsFullOrReadOnly) {
    struct Case {
        const char* what;
        int fault;
        std::string_view sentence;
    };
    const Case cases[] = {{"full", ENOSPC, kFull}, {"read-only", EROFS, kReadOnly}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CommandDatabase db;
        test::TempDir out;
        DiskFaultOps ops(c.fault);
        auto backup = create_full_backup(out.path() / "a.rmz", db.open_database(), "9.9.9", "manual", ops);
        ASSERT_FALSE(backup);
        EXPECT_EQ(backup.error().code, "BACKUP_ARCHIVE_REJECTED");
        EXPECT_TRUE(backup.error().message.starts_with(c.sentence)) << backup.error().message;
        EXPECT_NE(backup.error().message.find("(os error "), std::string::npos) << backup.error().message;

        const base::Bytes body = bytes_of(test::document_xml("<w:p/>"));
        auto paper = docx::write_docx_output(bytes_of(test::docx_bytes("<w:p/>")), (out.path() / "p.docx").string(),
                                             body, {}, {}, ops);
        const std::string message =
            paper ? (paper->diagnostics.empty() ? "written" : paper->diagnostics[0].message) : paper.error().message;
        EXPECT_TRUE(message.starts_with(c.sentence)) << message;
        EXPECT_EQ(message.find("读取"), std::string::npos) << message;
        EXPECT_EQ(fs::is_empty(out.path()), true);
    }
}

}  // namespace
}  // namespace kevrano::api
