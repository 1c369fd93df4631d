// Opening, the strict structure check and validation, over archives written byte by byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "backup/archive/open.hpp"
#include "backup/archive/validation.hpp"
#include "backup/archive/zip_structure.hpp"
#include "platform/safe_files.hpp"
#include "base/ids.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_bytes.hpp"

namespace kevrano::backup {
namespace {

using test::FixtureArchive;

// Gives each test its own temporary folder and turns results into text, either ok or the formatted
// error, so that the tables below can compare plain strings.
class ArchiveRead : public ::testing::Test {
protected:
    // Writing under the same name replaces the earlier file, so a path kept from a previous call
    // then leads to the new bytes.
    std::filesystem::path put(const std::string& bytes, const std::string& name = "a.rmz") {
        const auto path = dir_.path() / name;
        test::write_file(path, bytes);
        return path;
    }
    // Runs the whole validation, including the manifest and the payload hashes.
    std::string validate(const std::string& bytes) {
        auto result = validate_backup_archive(put(bytes), kBackupLimits);
        return result ? std::string("ok") : format_backup_archive_error(result.error());
    }
    // Runs only the check of the ZIP structure, with no demand for a manifest. The opened file is
    // kept in a local variable because the parser works on the handle borrowed from it, and the
    // size passed in must be that of the bytes just written.
    std::string structure(const std::string& bytes) {
        const auto path = put(bytes);
        auto file = platform::open_regular_file(path);
        if (!file) return "cannot open";
        auto result = parse_zip_central_directory(file->get(), bytes.size(), kBackupLimits);
        return result ? std::string("ok") : format_backup_archive_error(result.error());
    }
    test::TempDir dir_;
};

// The payload is 5000 + 9 = 5009 bytes in two files. The fixture puts the manifest behind them, so
// in the cases below entries[0] is the database, entries[1] the image and entries.back() the
// manifest.
const std::vector<std::pair<std::string, std::string>> kPayload = {
    {"database/kevrano.sqlite3", std::string(5000, 'd')}, {"resources/images/ab/x.png", "png-bytes"}};

std::string rejected(const std::string& text) { return "backup archive rejected: " + text; }

// The payload totals leave the manifest out: the archive has three entries, but two files are
// counted. The manifest hash is taken over the exact text the fixture stores.
TEST_F(ArchiveRead, SoundArchiveInspection) {
    const std::string bytes = test::zip_bytes(test::backup_zip_of(kPayload));
    const auto path = put(bytes);
    auto inspection = validate_backup_archive(path, kBackupLimits);
    ASSERT_TRUE(inspection) << format_backup_archive_error(inspection.error());
    EXPECT_EQ(inspection->archive_sha256_hex, base::sha256_hex(bytes));
    EXPECT_EQ(inspection->archive_byte_size, bytes.size());
    EXPECT_EQ(inspection->manifest_sha256_hex, base::sha256_hex(test::manifest_json_for(kPayload)));
    EXPECT_EQ(inspection->payload_byte_size, 5009u);
    EXPECT_EQ(inspection->payload_file_count, 2u);
    EXPECT_EQ(inspection->manifest.database_schema_version, 22u);
}

// Each case makes one change, or one small group of changes, to a sound archive, so the error can
// be traced to it. Cases expecting ok mark differences the reader must tolerate, such as another
// local extra field or modification time.
TEST_F(ArchiveRead, StructureRules) {
    auto sound = [] { return test::backup_zip_of(kPayload); };
    // The comment length in a ZIP end record has 16 bits, so 65535 is the longest comment
    // possible. With a comment of one byte and one more byte behind it, the stated length no
    // longer reaches the end of the file, and the end record is not recognised.
    const struct {
        const char* why;
        // Flags are general purpose bits: 8 is bit 3, the data descriptor, and 0x0800 is bit 11,
        // which marks a UTF-8 name. Bit 11 may be set on a plain ASCII name, but a name with bytes
        // above 0x7F must have it.
        std::function<void(FixtureArchive&)> change;
        // The whole text is compared, so a case also fixes which rule speaks first. The copied
        // entry, for example, has a name of its own in the directory but shares the data of entry
        // 0, and is refused for that disagreement.
        std::string error;
    } cases[] = {
        {"a comment of 65535 bytes", [](FixtureArchive& z) { z.comment = std::string(65535, 'c'); }, "ok"},
        {"a byte after the comment", [](FixtureArchive& z) { z.comment = "c"; z.trailing = "x"; },
         rejected("ZIP end-of-central-directory record is missing")},
        {"a disk number", [](FixtureArchive& z) { z.disk_number = 1; }, rejected("multi-disk ZIP archives are not supported")},
        {"a data descriptor flag with sizes filled in", [](FixtureArchive& z) { z.entries[0].flags |= 8; },
         rejected("ZIP entry uses unsupported encryption, descriptor or reserved flags")},
        {"bit 11 alone", [](FixtureArchive& z) { z.entries[0].flags = 0x0800; }, "ok"},
        {"method 12", [](FixtureArchive& z) { z.entries[0].method_override = 12; }, rejected("unsupported ZIP compression method 12")},
        {"non-ASCII name without the UTF-8 flag",
         [](FixtureArchive& z) { z.entries[1].name = "resources/\xE9\xA2\x98.png"; z.entries[1].flags = 0; },
         rejected("non-ASCII ZIP filenames must use the UTF-8 flag")},
        {"a bad entry name", [](FixtureArchive& z) { z.entries[1].name = "resources/con"; },
         rejected("archive entry uses a reserved Windows device name: \"resources/con\"")},
        {"local extra of another length", [](FixtureArchive& z) { z.entries[1].local_extra = std::string(8, '\0'); }, "ok"},
        {"local modification time differs", [](FixtureArchive& z) { z.entries[1].dos_time = 0x1234; }, "ok"},
        {"local CRC differs", [](FixtureArchive& z) { z.entries[1].local_crc = 7; },
         rejected("ZIP local and central metadata disagree for \"resources/images/ab/x.png\"")},
        {"a stub before the first entry", [](FixtureArchive& z) { z.prepended = "MZ-stub"; },
         rejected("ZIP central directory is not contiguous with the end record")},
        {"a second copy of an entry's local header",
         [](FixtureArchive& z) { z.entries.push_back(z.entries[0]); z.entries.back().name = "database/x"; z.entries.back().share_data_of = 0; },
         rejected("ZIP local and central metadata disagree for \"database/x\"")},
        {"bytes before the directory", [](FixtureArchive& z) { z.before_directory = "hidden"; },
         rejected("ZIP contains hidden data between local entries and the central directory")},
        {"two names differing in case", [](FixtureArchive& z) { z.entries[1].name = "DATABASE/kevrano.sqlite3"; },
         rejected("archive contains duplicate or case/Unicode-ambiguous path \"DATABASE/kevrano.sqlite3\"")},
    };
    for (const auto& c : cases) {
        // A fresh archive for each case, because the change is made in place and would otherwise
        // carry over to the next one.
        FixtureArchive zip = sound();
        c.change(zip);
        EXPECT_EQ(structure(test::zip_bytes(zip)), c.error) << c.why;
    }
    // An end record without a comment takes 22 bytes, so 21 is the longest input that is too short
    // to hold one.
    EXPECT_EQ(structure(std::string(21, '\0')), rejected("ZIP archive is shorter than an EOCD record"));
    // An archive with no entries still has its end record, so it passes the length check and is
    // refused for being empty.
    EXPECT_EQ(structure(test::zip_bytes(FixtureArchive{})), rejected("backup ZIP contains no entries"));
}

TEST_F(ArchiveRead, EntryCountLimit) {
    // The names are numbered because a repeated path would be refused as a duplicate before the
    // count could be tested.
    auto many = [](std::size_t count) {
        FixtureArchive zip;
        for (std::size_t i = 0; i < count; ++i) zip.entries.push_back(test::entry("r/" + std::to_string(i), ""));
        return test::zip_bytes(zip);
    };
    // The limit itself is allowed, and one entry more is refused.
    EXPECT_EQ(structure(many(50000)), "ok");
    EXPECT_EQ(structure(many(50001)),
              "backup safety limit exceeded for archive entries: limit 50000 bytes, actual 50001 bytes");
}

// These changes leave the ZIP structure readable and concern entry types, the manifest and the
// contents.
TEST_F(ArchiveRead, ValidationRules) {
    auto sound = [] { return test::backup_zip_of(kPayload); };
    // The upper 16 bits of the external attributes hold a Unix mode, and 0120000 in it means a
    // symbolic link. A value of 0x20 leaves those bits zero, so no file type is stated and the
    // entry passes. The undeclared entry is inserted in front of the image, which keeps the
    // manifest last.
    const struct {
        const char* why;
        std::function<void(FixtureArchive&)> change;
        std::string error;
    } cases[] = {
        {"a link entry", [](FixtureArchive& z) { z.entries[1].external_attributes = 0120777u << 16; },
         rejected("symbolic links are not allowed in backups: \"resources/images/ab/x.png\"")},
        {"DOS attributes only", [](FixtureArchive& z) { z.entries[1].external_attributes = 0x20; }, "ok"},
        {"an undeclared entry", [](FixtureArchive& z) { z.entries.insert(z.entries.begin() + 1, test::backup_entry("resources/extra", "x")); },
         rejected("manifest file count does not match the ZIP payload")},
        {"no manifest", [](FixtureArchive& z) { z.entries.back().name = "resources/m.json"; },
         rejected("required entry \"manifest.json\" is missing")},
        {"a changed payload", [](FixtureArchive& z) { z.entries[1].data = "PNG-bytes"; },
         "backup integrity check failed for resources/images/ab/x.png: SHA-256 hash does not match"},
        {"manifest version 2", [](FixtureArchive& z) { z.entries.back().data = test::manifest_json_for(kPayload, "2"); },
         "unsupported backup manifest version 2; this application supports version 1"},
        {"manifest not JSON", [](FixtureArchive& z) { z.entries.back().data = "{"; }, "invalid backup manifest JSON: "},
        {"an entry that yields fewer bytes than declared",
         [](FixtureArchive& z) {
             // The directory declares 10 bytes while the data inflates to 9.
             z.entries[1].uncompressed_size = 10;
             auto lying = kPayload;
             // The manifest is made for a 10-byte image, so that manifest and directory agree and
             // only the count of bytes really read can reveal the difference.
             lying[1].second = "png-bytes!";
             z.entries.back().data = test::manifest_json_for(lying);
         },
         "backup integrity check failed for resources/images/ab/x.png: size mismatch: manifest 10, ZIP 10, actual 9"},
        {"a damaged entry that ends early with a wrong CRC-32",
         [](FixtureArchive& z) {
             z.entries[1].uncompressed_size = 10;
             // As in the case before, but with a wrong checksum as well. The CRC-32 error must
             // then be reported in place of the size mismatch.
             z.entries[1].crc = 7;
             auto lying = kPayload;
             lying[1].second = "png-bytes!";
             z.entries.back().data = test::manifest_json_for(lying);
         },
         "cannot verify archive entry \"resources/images/ab/x.png\": CRC-32 of the entry does not match"},
        {"stored data that does not inflate", [](FixtureArchive& z) { z.entries[1].stored = "\xff\xff\xff"; },
         "cannot verify archive entry \"resources/images/ab/x.png\": "},
    };
    for (const auto& c : cases) {
        FixtureArchive zip = sound();
        c.change(zip);
        const std::string got = validate(test::zip_bytes(zip));
        // Only the beginning is compared, because some expected texts stop where a detail from a
        // library would follow, as after the words about invalid manifest JSON.
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.why << ": " << got;
    }
}

TEST_F(ArchiveRead, CompressionRatioBoundary) {
    // The ratio is judged on the declared sizes before any data is inflated, so a fake body
    // of the right length shows where the line lies.
    auto with_compressed = [](std::size_t compressed) {
        FixtureArchive zip = test::backup_zip_of(kPayload);
        // Declares 1 MiB. With 1047 compressed bytes the ratio is about 1001.5 and is refused;
        // with 1048 it is about 1000.6 and is let through.
        zip.entries[1].uncompressed_size = 1048576;
        zip.entries[1].stored = std::string(compressed, 'z');
        return test::zip_bytes(zip);
    };
    EXPECT_EQ(validate(with_compressed(1047)), rejected("suspicious compression ratio for \"resources/images/ab/x.png\""));
    // The filler is no real image, so validation may still fail for another reason. Only the ratio
    // error must be absent, hence the test for inequality.
    EXPECT_NE(validate(with_compressed(1048)), rejected("suspicious compression ratio for \"resources/images/ab/x.png\""));
}

TEST_F(ArchiveRead, OpeningRefusesWhatIsNotAPlainArchiveFile) {
    const std::string bytes = test::zip_bytes(test::backup_zip_of(kPayload));
    const auto real = put(bytes);
    std::filesystem::create_directory(dir_.path() / "folder.rmz");
    // The link leads to a sound archive, so its refusal comes from being a link and not from what
    // it points to.
    std::filesystem::create_symlink(real, dir_.path() / "link.rmz");
    // Opening a FIFO for reading normally waits for a writer, so code that opened it without care
    // would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir_.path() / "fifo.rmz").c_str(), 0600), 0);
    const std::string d = dir_.path().string();
    // The order of the checks shows in the table. The relative a.zip breaks two rules and is
    // refused for not being absolute, so that check comes before the one on the extension. The
    // empty file passes the checks on path and file type and fails only on its length.
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {"a.rmz", "invalid backup input: backup archive path must be absolute: a.rmz"},
        {"a.zip", "invalid backup input: backup archive path must be absolute: a.zip"},
        {d + "/a.zip", "invalid backup input: backup filename must use the .rmz extension: " + d + "/a.zip"},
        {d + "/folder.rmz", "invalid backup input: backup archive must be a real regular file: " + d + "/folder.rmz"},
        {d + "/link.rmz", "invalid backup input: backup archive must be a real regular file: " + d + "/link.rmz"},
        {d + "/fifo.rmz", "invalid backup input: backup archive must be a real regular file: " + d + "/fifo.rmz"},
        {put("", "empty.rmz"), rejected("ZIP archive is shorter than an EOCD record")},
    };
    for (const auto& c : cases) {
        auto opened = open_backup_archive_file(c.path, kBackupLimits);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_EQ(format_backup_archive_error(opened.error()), c.error);
    }
    // The real file still opens after all the refusals, and the hash returned is that of its
    // complete bytes.
    auto opened = open_backup_archive_file(real, kBackupLimits);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->sha256_hex, base::sha256_hex(bytes));
}

TEST_F(ArchiveRead, RecheckNoticesARewrittenFile) {
    const std::string bytes = test::zip_bytes(test::backup_zip_of(kPayload));
    const auto path = put(bytes);
    auto opened = open_backup_archive_file(path, kBackupLimits);
    ASSERT_TRUE(opened);
    std::string changed = bytes;
    // Flips one bit and keeps the length, so the size cannot give the change away and only the
    // hash can.
    changed[100] ^= 1;
    test::write_file(path, changed);
    // The recheck takes over the file opened before the rewrite and gets no path. It compares with
    // the size and hash noted at opening, so both must be kept from that first step.
    auto same = recheck_archive_bytes(std::move(opened->file), opened->byte_size, opened->sha256_hex,
                                      kBackupLimits.max_archive_bytes);
    ASSERT_FALSE(same);
    EXPECT_EQ(format_backup_archive_error(same.error()),
              "backup integrity check failed for backup archive: archive bytes changed while validation or "
              "extraction was running");
}

}  // namespace
}  // namespace kevrano::backup
