/*
 * Builds small ZIP archives, some valid and some spoiled in a chosen field, and checks what
 * ZipReader and ZipWriter make of them. Bytes go through open_bytes to ZipReader::open, and
 * entries are then read by index under a byte cap. read_all folds that path into one string, so a
 * table row can compare contents and error texts in the same way. The writer test closes the loop:
 * a reader feeds ZipWriter, the sink's bytes are opened again, and the unzip tool checks them as
 * well. Some tests run zip, python3 and unzip through the shell, so these must be installed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/zip/zip_reader.hpp"
#include "base/zip/zip_writer.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::base::zip {
namespace {

using namespace kevrano::test;

// The source is built from a view of the string, and the callers here keep that string alive as
// long as they use the reader.
ZipResult<ZipReader> open_bytes(const std::string& bytes) { return ZipReader::open(span_source(view(bytes))); }

// "name=content;" for every entry, or the first error's text.
std::string read_all(const std::string& bytes) {
    auto reader = open_bytes(bytes);
    if (!reader) return "open: " + reader.error().message;
    std::string out;
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        // The cap of 1 MiB is far above the 5000 bytes of the largest entry read through here, so
        // it does not shape the results.
        auto data = read_entry_capped(*reader, i, 1 << 20);
        // Entries read before the failure stay in front of the error text, which shows how far the
        // reading came.
        if (!data) return out + "read: " + data.error().message;
        out += reader->entries()[i].name + "=" + std::string(as_text(*data)) + ";";
    }
    return out;
}

TEST(ZipReader, ArchivesAndRefusals) {
    const FixtureEntry a = entry("a.txt", "alpha");
    const FixtureEntry b = entry("b.txt", std::string(3000, 'b'), true);
    std::string zip64 = zip_bytes({a});
    {
        std::string locator;
        put_le32(locator, 0x07064b50);
        locator.append(16, '\0');
        // The end record without a comment is 22 bytes, so this puts the 20-byte locator directly
        // before it. With an archive comment the offset would be wrong.
        zip64.insert(zip64.size() - 22, locator);
    }
    std::string multi_disk = zip_bytes({a});
    // Byte 4 of the 22-byte end record is the low byte of its disk number: 22 - 18 = 4. This too
    // needs an archive without a comment.
    multi_disk[multi_disk.size() - 18] = 1;
    FixtureEntry long_lie = b;
    // The data is 3000 bytes long, so 2999 and, below, 3001 miss it by one on either side.
    long_lie.uncompressed_size = 2999;
    FixtureEntry short_lie = b;
    short_lie.uncompressed_size = 3001;
    FixtureEntry bad_crc = a;
    bad_crc.crc = 1;
    FixtureEntry bzip2 = a;
    bzip2.method_override = 12;
    FixtureEntry encrypted = a;
    FixtureEntry with_extra = a;
    // The length 6 is given because the text holds a NUL; without it the string would end after
    // three bytes. The field is a two-byte id, the little-endian length 2 and the data zz.
    with_extra.local_extra = std::string("\x01\x02\x02\x00zz", 6);
    FixtureArchive overcounted = archive({a});
    // The directory holds record 0 only, so a count of 2 makes the reader fail at record 1, as the
    // expected text says.
    overcounted.declared_count = 2;
    encrypted.flags = 1;
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;
    };
    const std::string ok = "a.txt=alpha;b.txt=" + std::string(3000, 'b') + ";";
    // An expected text starting with "open:" means the whole archive is refused. With "read:" the
    // archive opens and the error appears when the entry is read.
    const Case cases[] = {
        {"stored and deflated", zip_bytes({a, b}), ok},
        {"prepended bytes", zip_bytes(archive({a, b}, std::string(512, 'x'))), ok},
        {"comment", zip_bytes(archive({a, b}, "", "a comment")), ok},
        {"trailing bytes after the comment", zip_bytes(archive({a, b}, "", "c", "junk")), ok},
        {"local extra field", zip_bytes({with_extra}), "a.txt=alpha;"},
        {"repeated name keeps the first", zip_bytes({a, entry("a.txt", "other")}), "a.txt=alpha;"},
        {"empty archive", zip_bytes(std::vector<FixtureEntry>{}), ""},
        {"no end record", "PK\x03\x04 not a zip at all, just text", "open: no end of central directory record"},
        {"too short", "PK", "open: no end of central directory record"},
        {"ZIP64", zip64, "open: ZIP64 archives are not supported"},
        {"multi-disk", multi_disk, "open: multi-disk archives are not supported"},
        {"count beyond the directory", zip_bytes(overcounted), "open: central directory record 1 is invalid"},
        {"inflates past its size", zip_bytes({long_lie}),
         "read: uncompressed size does not match the central directory"},
        {"inflates short of its size", zip_bytes({short_lie}),
         "read: uncompressed size does not match the central directory"},
        {"wrong CRC", zip_bytes({bad_crc}), "read: CRC-32 of the entry does not match the central directory"},
        {"unknown method", zip_bytes({bzip2}), "read: unsupported compression method 12"},
        {"encrypted", zip_bytes({encrypted}), "read: encrypted entries are not supported"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.bytes), c.expected) << c.why;
}

TEST(ZipReader, MeasuresPrependedBytesAndRecords) {
    const auto bytes = zip_bytes(archive({entry("a", "1"), entry("a", "2"), entry("b", "3")}, std::string(512, 'x')));
    auto reader = open_bytes(bytes);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->prepended_bytes(), 512u);
    EXPECT_EQ(reader->record_count(), 3u);
    // Three records give two entries because the second "a" is dropped. Indexes count the entries
    // kept, so "b" is at 1 although it is the third record, and names are matched by case.
    EXPECT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(reader->find("b"), 1u);
    EXPECT_FALSE(reader->find("B"));
}

TEST(ZipReader, CapStopsABomb) {
    FixtureEntry bomb = entry("bomb", std::string(8 << 20, '\0'), true);
    bomb.uncompressed_size = 10;
    const auto bytes = zip_bytes({bomb});
    auto reader = open_bytes(bytes);
    ASSERT_TRUE(reader);
    // The declared size of 10 passes the cap of 1000, but the data inflates to 8 MiB. Reading
    // stops at cap + 1 bytes and still succeeds, so a caller must compare the size with its cap to
    // notice the excess.
    auto data = read_entry_capped(*reader, 0, 1000);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), 1001u);
}

// Archives made by other tools: Info-ZIP's zip (streamed, so with data descriptors) and
// Python's zipfile (UTF-8 names, extras, comments).
TEST(ZipReader, ReadsArchivesOfOtherTools) {
    TempDir dir;
    write_file(dir.path() / "a.txt", std::string(5000, 'q'));
    write_file(dir.path() / "b.txt", "small");
    // The commands are joined with && so that a failure of one gives a nonzero status. zip -z
    // takes the archive comment from standard input, hence /dev/null.
    const std::string script =
        "cd '" + dir.path().string() +
        "' && zip -q -X - a.txt b.txt > streamed.zip && zip -q -z plain.zip a.txt b.txt "
        "< /dev/null && /usr/bin/python3 -c \"import zipfile\nwith zipfile.ZipFile('py.zip','w',zipfile.ZIP_DEFLATED) "
        "as z:\n z.comment=b'hi'\n z.writestr('数学/a.txt','x'*5000)\n z.writestr('b.txt','small')\"";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string expected_zip = "a.txt=" + std::string(5000, 'q') + ";b.txt=small;";
    EXPECT_EQ(read_all(read_file(dir.path() / "streamed.zip")), expected_zip);
    EXPECT_EQ(read_all(read_file(dir.path() / "plain.zip")), expected_zip);
    EXPECT_EQ(read_all(read_file(dir.path() / "py.zip")), "数学/a.txt=" + std::string(5000, 'x') + ";b.txt=small;");
    // The file form reads the same.
    const int fd = ::open((dir.path() / "py.zip").c_str(), O_RDONLY | O_CLOEXEC);
    auto source = descriptor_source(platform::Descriptor(fd));
    ASSERT_TRUE(source);
    auto reader = ZipReader::open(std::move(*source));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(read_entry_capped(*reader, 1, 10).value(), Bytes({'s', 'm', 'a', 'l', 'l'}));
}

TEST(ZipWriter, CopiesRawAndPassesUnzip) {
    FixtureEntry kept = entry("kept.bin", std::string(4000, 'k'), true);
    kept.dos_date = 0x5A21;
    kept.dos_time = 0x6000;
    const auto source_bytes = zip_bytes({kept, entry("dir/", "")});
    auto source = open_bytes(source_bytes);
    ASSERT_TRUE(source);
    BufferSink sink;
    ZipWriter writer(sink);
    // The raw copy takes its stamp and mode from the arguments, so the source's own stamp has to
    // be passed along to be kept.
    ASSERT_TRUE(writer.copy_raw(*source, 0, kept.dos_date, kept.dos_time, 0100600));
    ASSERT_TRUE(writer.copy_raw(*source, 1, kDosEpochDate, kDosEpochTime, 040755));
    ASSERT_TRUE(writer.add(NewEntry{.name = "new.xml"}, as_bytes(std::string(2000, 'n'))));
    ASSERT_TRUE(writer.add(NewEntry{.name = "stored.txt", .method = kMethodStored}, as_bytes("plain")));
    auto length = writer.finish();
    ASSERT_TRUE(length);
    EXPECT_EQ(*length, sink.bytes().size());

    const std::string out(as_text(sink.bytes()));
    // The raw copy holds the source's stored bytes unchanged.
    const std::string stored = raw_deflate(kept.data);
    EXPECT_NE(out.find(stored), std::string::npos);
    auto reread = open_bytes(out);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->entries().size(), 4u);
    EXPECT_EQ(reread->entries()[0].unix_mode(), 0100600u);
    EXPECT_EQ(reread->entries()[0].dos_date, 0x5A21);
    // Entry 2 was added without a stamp or mode, so this pins the defaults: a regular file with
    // mode 0644 and the epoch date.
    EXPECT_EQ(reread->entries()[2].unix_mode(), 0100644u);
    EXPECT_EQ(reread->entries()[2].dos_date, kDosEpochDate);
    EXPECT_EQ(reread->entries()[3].method, kMethodStored);
    EXPECT_EQ(read_all(out),
              "kept.bin=" + kept.data + ";dir/=;new.xml=" + std::string(2000, 'n') + ";stored.txt=plain;");

    TempDir dir;
    write_file(dir.path() / "out.zip", out);
    // unzip -t inflates the entries and checks their CRCs, which catches a mistake that our reader
    // and writer might share.
    EXPECT_EQ(std::system(("unzip -tqq '" + (dir.path() / "out.zip").string() + "'").c_str()), 0);
}

TEST(ZipWriter, DosStampValidity) {
    EXPECT_TRUE(is_valid_dos_stamp(kDosEpochDate, kDosEpochTime));
    EXPECT_FALSE(is_valid_dos_stamp(0, 0));                 // day 0, month 0
    // 0x21 is day 1 of month 1. 13 << 5 is 0x1A0, and the two together give 0x1A1, whose month
    // bits are 13 because 1 | 13 = 13.
    EXPECT_FALSE(is_valid_dos_stamp(0x21 | (13 << 5), 0));  // month 13
    EXPECT_FALSE(is_valid_dos_stamp(0x21, 24 << 11));       // hour 24
    EXPECT_FALSE(is_valid_dos_stamp(0x21, 30));             // second 60
}

}  // namespace
}  // namespace kevrano::base::zip
