/*
 * Runs prepare_candidate_database on real archives: a bank is built at a chosen schema version,
 * packed by the backup writer and unpacked again into a staging folder. One test expects an old
 * bank to come out migrated as a single file, another expects a bank whose identity differs from
 * the manifest to be refused untouched. The last test covers the helper that removes a file, with
 * an absent file allowed and not allowed.
 */
#include "restore/candidate/prepare.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/archive/writer.hpp"
#include "db/checks.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "support/db_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::restore {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUuid = "0190a5b6-0000-7000-8000-0000000000aa";

// A bank as an older release left it, in one file, at schema `version`.
void build_bank(const fs::path& file, std::int64_t version) {
    fs::create_directories(file.parent_path());
    auto opened = db::open_database_connection(file, true);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(db::ensure_application_id(*opened, true));
    ASSERT_TRUE(db::apply_migrations(*opened, version));
    ASSERT_TRUE(opened->execute("INSERT INTO app_meta (singleton_id, database_uuid, created_by_app_version, "
                                "created_at_ms) VALUES (1, ?, '0.9.0', 0)",
                                std::string(kUuid)));
    // Closed before the archive is written, so the writer reads a bank that no connection holds
    // open.
    ASSERT_TRUE(opened->close());
}

backup::ExtractedBackupArchive extracted_backup(const test::TempDir& temp, std::int64_t version) {
    // The same version goes into the bank and the write request, so manifest and database agree
    // until a test changes one of them.
    build_bank(temp.path() / "bank" / "kevrano.sqlite3", version);
    fs::create_directories(temp.path() / "bank" / "resources");
    fs::create_directories(temp.path() / "bank" / "templates");
    backup::BackupWriteRequest request{temp.path() / "b.rmz",
                                       temp.path() / "bank" / "kevrano.sqlite3",
                                       "0.9.0",
                                       kUuid,
                                       static_cast<std::uint32_t>(version),
                                       temp.path() / "bank" / "resources",
                                       temp.path() / "bank" / "templates",
                                       {}};
    auto written = backup::write_backup_archive(request, backup::kBackupLimits, platform::system_file_ops());
    // The function returns a value, so the ASSERT macros, which return nothing, cannot be used
    // here.
    EXPECT_TRUE(written);
    fs::create_directories(temp.path() / "staging");
    auto extracted = backup::inspect_backup_archive(temp.path() / "b.rmz", temp.path() / "staging",
                                                    backup::kBackupLimits, platform::system_file_ops());
    EXPECT_TRUE(extracted) << (extracted ? "" : backup::format_backup_archive_error(extracted.error()));
    // The result refers to files unpacked below temp, so the caller's temp must outlive it.
    return *extracted;
}

TEST(RestorePrepareCandidate, AnOlderBankComesOutAsOneCurrentFile) {
    test::TempDir temp;
    const auto extracted = extracted_backup(temp, 10);
    auto summary = prepare_candidate_database(platform::system_file_ops(), extracted, "0.1.0");
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->database_schema_version, db::kLatestSchemaVersion);
    EXPECT_EQ(summary->database_uuid, kUuid);
    // No journal or working copy may remain beside the database.
    EXPECT_EQ(test::file_names(extracted.database_path.parent_path()), std::vector<std::string>{"kevrano.sqlite3"});
    // WAL mode is stored in the database file, so a fresh connection would still report it had the
    // file been left that way.
    EXPECT_EQ(test::query_file<std::string>(extracted.database_path, "PRAGMA journal_mode"), "delete");
}

TEST(RestorePrepareCandidate, RefusesWhatTheArchiveDoesNotVouchFor) {
    test::TempDir temp;
    auto extracted = extracted_backup(temp, 21);
    const std::string before = test::read_file(extracted.database_path);
    // Only the manifest in memory is changed, after unpacking, so the bank itself stays valid and
    // the mismatch alone causes the refusal.
    extracted.inspection.manifest.database_uuid = "0190a5b6-0000-7000-8000-0000000000bb";
    auto other = prepare_candidate_database(platform::system_file_ops(), extracted, "0.1.0");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().fault, RestoreFault::database_identity_mismatch);
    // The refusal has to come before anything is written to the staged file.
    EXPECT_EQ(test::read_file(extracted.database_path), before);
}

TEST(RestorePrepareCandidate, RemovalReportsItsRetries) {
    test::TempDir temp;
    // The last argument decides what an absent file means: with false it is an error whose message
    // starts with the given text, with true it is success.
    auto missing = remove_file_with_retry(platform::system_file_ops(), temp.path() / "gone",
                                          RestoreFault::database_replace_failed, "无法移除暂存数据库的旧工作副本", false);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("无法移除暂存数据库的旧工作副本：")) << missing.error().message;
    EXPECT_TRUE(remove_file_with_retry(platform::system_file_ops(), temp.path() / "gone",
                                       RestoreFault::database_replace_failed, "x", true));
}

}  // namespace
}  // namespace kevrano::restore
