// The error texts, the name rules and the manifest rules, each as a table of cases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backup/archive/errors.hpp"
#include "backup/archive/manifest.hpp"
#include "backup/archive/names.hpp"
#include "support/zip_bytes.hpp"

namespace kevrano::backup {
namespace {

std::string failure(const ArchiveResult<void>& result) {
    return result ? std::string("ok") : format_backup_archive_error(result.error());
}

TEST(BackupArchiveErrors, DisplayTexts) {
    EXPECT_EQ(format_backup_archive_error(archive_io_error_text("cannot open backup archive /a.rmz", "No such file")),
              "cannot open backup archive /a.rmz: No such file");
    EXPECT_EQ(format_backup_archive_error(archive_limit_error("archive entries", 50000, 50001)),
              "backup safety limit exceeded for archive entries: limit 50000 bytes, actual 50001 bytes");
    EXPECT_EQ(format_backup_archive_error(archive_unsupported_version(2, 1)),
              "unsupported backup manifest version 2; this application supports version 1");
    EXPECT_EQ(format_backup_archive_error(archive_integrity_error("database/kevrano.sqlite3", "SHA-256 hash does not match")),
              "backup integrity check failed for database/kevrano.sqlite3: SHA-256 hash does not match");
    EXPECT_EQ(format_backup_archive_error(archive_zip_error("x")), "invalid .rmz ZIP archive: x");
    EXPECT_EQ(format_backup_archive_error(archive_manifest_json_error("y")), "invalid backup manifest JSON: y");
    EXPECT_EQ(display_path(std::filesystem::path("/tmp/a\xff.rmz")), "/tmp/a\xEF\xBF\xBD.rmz");
}

TEST(BackupArchiveErrors, QuotedNameEscapes) {
    const struct {
        std::string name, quoted;
    } cases[] = {
        {"a\\b\"c'", R"("a\\b\"c'")"},
        {std::string("t\tr\rn\n0") + '\0', "\"t\\tr\\rn\\n0\\0\""},
        {"\x1b\x7f", "\"\\u{1b}\\u{7f}\""},
        {"e\xCC\x81", "\"e\\u{301}\""},         // combining acute
        {"题库 x", "\"题库 x\""},               // Chinese and the plain blank unchanged
        {"\xE2\x80\xAE", "\"\\u{202e}\""},      // a format character
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_name(c.name), c.quoted) << c.quoted;
}

TEST(ArchiveNames, BackupExtension) {
    const struct {
        const char* path;
        bool ok;
    } cases[] = {{"/b/x.rmz", true}, {"/b/x.RmZ", true}, {"/b/.rmz", false}, {"/b/x.rmz.", false},
                 {"/b/x.rmzz", false}, {"/b/x.zip", false}, {"/b/x", false}, {"/b/a.b.rmz", true}};
    for (const auto& c : cases) EXPECT_EQ(check_backup_extension(c.path).has_value(), c.ok) << c.path;
    EXPECT_EQ(failure(check_backup_extension("/b/x.zip")),
              "invalid backup input: backup filename must use the .rmz extension: /b/x.zip");
}

// Five segments of at most 205 bytes.
std::string name_of_length(std::size_t length) {
    std::string name;
    const std::size_t segment = (length - 4) / 5;
    for (int i = 0; i < 5; ++i) name += (i ? "/" : "") + std::string(i == 4 ? length - 4 - 4 * segment : segment, 'a');
    return name;
}

TEST(ArchiveNames, EntryNameRules) {
    const std::string deep64 = [] {
        std::string s = "a";
        for (int i = 1; i < 64; ++i) s += "/a";
        return s;
    }();
    const struct {
        std::string name;
        const char* error;  // the message before the quoted name; nullptr: accepted
    } cases[] = {
        {"", "archive entry path length is invalid: "},
        {name_of_length(1024), nullptr},
        {name_of_length(1025), "archive entry path length is invalid: "},
        {"/a", "archive entry uses an absolute or ambiguous path: "},
        {"a\\b", "archive entry uses an absolute or ambiguous path: "},
        {"a%2Fb", "archive entry contains an encoded separator or NUL: "},
        {"a%5cb", "archive entry contains an encoded separator or NUL: "},
        {"a%00", "archive entry contains an encoded separator or NUL: "},
        {deep64, nullptr},
        {deep64 + "/..", "archive entry is nested too deeply: "},  // depth before the segments
        {"a//b", "archive entry contains an empty, '.' or '..' path segment: "},
        {"a/", "archive entry contains an empty, '.' or '..' path segment: "},
        {"a/./b", "archive entry contains an empty, '.' or '..' path segment: "},
        {"a/../b", "archive entry contains an empty, '.' or '..' path segment: "},
        {"a /b", "archive entry contains a Windows-unsafe path segment: "},
        {"a./b", "archive entry contains a Windows-unsafe path segment: "},
        {"a:b", "archive entry contains a Windows-unsafe path segment: "},
        {"a|b", "archive entry contains a Windows-unsafe path segment: "},
        {"a\tb", "archive entry contains a Windows-unsafe path segment: "},
        {"a\xC2\x85", "archive entry contains a Windows-unsafe path segment: "},
        {std::string(255, 'b'), nullptr},
        {"x/" + std::string(256, 'b'), "archive entry contains a Windows-unsafe path segment: "},
        {"con", "archive entry uses a reserved Windows device name: "},
        {"a/Nul.txt.bak", "archive entry uses a reserved Windows device name: "},
        {"COM1", "archive entry uses a reserved Windows device name: "},
        {"lpt09.x", "archive entry uses a reserved Windows device name: "},
        {"com+9", "archive entry uses a reserved Windows device name: "},
        {"COM0", nullptr},
        {"COM10", nullptr},
        {"console", nullptr},
        {".con", nullptr},
        {"resources/题库.png", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = check_archive_entry_name(c.name, kBackupLimits);
        if (c.error == nullptr) {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << failure(result);
        } else {
            EXPECT_EQ(failure(result), "backup archive rejected: " + std::string(c.error) + quoted_name(c.name));
        }
    }
}

TEST(ArchiveNames, PathSetAmbiguity) {
    using V = std::vector<std::string>;
    const struct {
        V names;
        const char* error;
    } cases[] = {
        {{"a/b", "a-b", "a/c"}, nullptr},
        {{"a-b", "a/b"}, nullptr},
        {{"Readme", "README"}, "archive contains duplicate or case/Unicode-ambiguous path \"README\""},
        {{"ａｂ", "ab"}, "archive contains duplicate or case/Unicode-ambiguous path \"ab\""},
        {{"A", "A/b"}, "archive path \"A/b\" conflicts with a file at parent path \"a\""},
        {{"A/b", "A"}, "archive path \"A\" conflicts with child path \"a/b\""},
    };
    for (const auto& c : cases) {
        const auto result = check_archive_path_set(std::span<const std::string>(c.names));
        EXPECT_EQ(failure(result), c.error ? "backup archive rejected: " + std::string(c.error) : "ok");
    }
}

ArchiveEntryIndex index_of(const std::vector<std::pair<std::string, std::uint64_t>>& entries) {
    ArchiveEntryIndex index;
    std::size_t i = 0;
    for (const auto& [name, size] : entries) index.emplace(name, ArchiveEntryRecord{name, i++, size});
    return index;
}

TEST(BackupManifest, ReaderIsStrictAndAcceptsTheOtherForms) {
    const std::string good = test::manifest_json_for({{"database/kevrano.sqlite3", "db"}});
    ASSERT_TRUE(read_backup_manifest(good)) << read_backup_manifest(good).error();
    EXPECT_TRUE(read_backup_manifest(good + "\n"));
    EXPECT_EQ(write_backup_manifest(*read_backup_manifest(good)), good);
    const std::string array_form =
        R"(["kevrano-rmz-backup",1,5,"v",7,"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",[["database/kevrano.sqlite3",{"database":null},2,"x"]]])";
    auto read = read_backup_manifest(array_form);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->files[0].role, BackupFileRole::database);
    const struct {
        std::string text;
        const char* contains;
    } refused[] = {
        {R"({"Format":1})", "unknown field `Format`"},
        {good.substr(0, good.size() - 1) + R"(,"extra":1})", "unknown field `extra`"},
        {R"({"format":"a","format":"b"})", "duplicate field `format`"},
        {R"({"format":"a"})", "missing field `version`"},
        {std::string(good).replace(good.find("\"version\":1"), 11, "\"version\":-1"), "expected u32"},
        {std::string(good).replace(good.find("\"role\":\"database\""), 17, "\"role\":\"Database\""),
         "unknown variant `Database`"},
        {R"(["kevrano-rmz-backup",1])", "invalid length 2"},
        {good + "x", "trailing"},
    };
    for (const auto& c : refused) {
        auto r = read_backup_manifest(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.contains), std::string::npos) << r.error();
    }
}

TEST(BackupManifest, RulesInTheirOrder) {
    const std::string sha(64, 'a');
    auto base_manifest = [&] {
        return BackupManifest{"kevrano-rmz-backup", 1, 5, " 1.0 ", 21, "0190A1B2C3D47E5F8A9B0C1D2E3F4A5B",
                              {{"database/kevrano.sqlite3", BackupFileRole::database, 10, sha},
                               {"resources/a.png", BackupFileRole::resource, 3, sha}}};
    };
    const auto index = index_of({{"database/kevrano.sqlite3", 10}, {"resources/a.png", 3}, {"manifest.json", 1}});
    EXPECT_EQ(failure(validate_backup_manifest(base_manifest(), index, kBackupLimits)), "ok");
    using M = BackupManifest;
    const struct {
        std::function<void(M&)> change;
        std::string error;
    } cases[] = {
        {[](M& m) { m.version = 2; m.format = "x"; }, "backup archive rejected: manifest format is \"x\", expected \"kevrano-rmz-backup\""},
        {[](M& m) { m.version = 2; }, "unsupported backup manifest version 2; this application supports version 1"},
        {[](M& m) { m.application_version = "  "; }, "backup archive rejected: manifest application version is empty"},
        {[](M& m) { m.database_uuid = "{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5}"; }, "backup archive rejected: manifest database UUID is invalid"},
        {[](M& m) { m.files.pop_back(); }, "backup archive rejected: manifest file count does not match the ZIP payload"},
        {[](M& m) { m.files[1].path = "manifest.json"; }, "backup archive rejected: manifest cannot list itself as a payload file"},
        {[](M& m) { m.files[1] = m.files[0]; m.files[1].role = BackupFileRole::template_file; },
         "backup archive rejected: manifest declares duplicate path \"database/kevrano.sqlite3\""},
        {[](M& m) { m.files[1].path = "Resources/a.png"; }, "backup archive rejected: unknown backup payload path \"Resources/a.png\""},
        {[](M& m) { m.files[1].role = BackupFileRole::template_file; }, "backup archive rejected: manifest role does not match path \"resources/a.png\""},
        {[](M& m) { m.files[1].size_bytes = 2147483649ull; },
         "backup safety limit exceeded for resources/a.png: limit 2147483648 bytes, actual 2147483649 bytes"},
        {[&](M& m) { m.files[1].sha256_hex = sha.substr(1); },
         "backup integrity check failed for resources/a.png: SHA-256 must contain exactly 64 hexadecimal characters"},
        {[&](M& m) { m.files[1].sha256_hex = "A" + sha.substr(1); },
         "backup integrity check failed for resources/a.png: SHA-256 must be lowercase hexadecimal"},
        {[](M& m) { m.files[1].path = "resources/b.png"; }, "backup integrity check failed for resources/b.png: manifest entry is missing from ZIP archive"},
        {[](M& m) { m.files[1].size_bytes = 4; }, "backup integrity check failed for resources/a.png: manifest size does not match ZIP metadata"},
    };
    for (const auto& c : cases) {
        M m = base_manifest();
        c.change(m);
        EXPECT_EQ(failure(validate_backup_manifest(m, index, kBackupLimits)), c.error);
    }
    M no_database = base_manifest();
    no_database.files[0] = {"templates/t.docx", BackupFileRole::template_file, 10, sha};
    EXPECT_EQ(failure(validate_backup_manifest(
                  no_database, index_of({{"templates/t.docx", 10}, {"resources/a.png", 3}, {"manifest.json", 1}}),
                  kBackupLimits)),
              "backup archive rejected: manifest must contain exactly one database at \"database/kevrano.sqlite3\"");
    M at_limit = base_manifest();
    at_limit.files[1].size_bytes = 2147483648ull;
    EXPECT_EQ(failure(validate_backup_manifest(
                  at_limit, index_of({{"database/kevrano.sqlite3", 10}, {"resources/a.png", 2147483648ull}, {"manifest.json", 1}}),
                  kBackupLimits)),
              "ok");
}

}  // namespace
}  // namespace kevrano::backup
