/*
 * Applies removals, replacements and additions to one in-memory source package and checks what is
 * refused and what is written. The first test collects the findings of a faulty request in order
 * and expects an empty sink. The second reopens the output and compares entry order, modes, stamps
 * and stored bytes with the source. The last goes through rewrite_template_package, where removals
 * are optional. The tests address entries by position, so they depend on the order that
 * source_package() builds.
 */
#include "docx/package/edits.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

// Package edits run under the limits without the Word-import safety policy.
const DocxLimits kLimits = standard_docx_limits(false);

// Edits take part contents as Bytes, so string literals are copied into that form.
Bytes b(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string source_package() {
    auto entries = docx_entries("<w:p/>");
    // The directory entry goes in at index 2, just before word/document.xml. The six entries then
    // run: content types 0, package relationships 1, word/ 2, document 3, styles 4, settings 5.
    entries.insert(entries.begin() + 2, entry("word/", ""));
    FixtureEntry styles = entry("word/styles.xml", "<w:styles/>", true);
    // The upper 16 bits of the external attributes hold the Unix mode. 0100600 is a regular file
    // that only its owner may read and write, unlike the default 0100644, so a lost mode is
    // noticed.
    styles.external_attributes = 0100600u << 16;
    // A valid packed date that a rewrite of this part must keep.
    styles.dos_date = 0x5A21;
    styles.dos_time = 0x6000;
    // This entry carries neither a Unix mode nor a usable date, so the output shows which defaults
    // are filled in.
    FixtureEntry dos = entry("word/settings.xml", "<w:settings/>", true);
    dos.external_attributes = 0x20;  // MS-DOS archive bit only
    dos.dos_date = 0;                // not a valid date
    entries.push_back(styles);
    entries.push_back(dos);
    return zip_bytes(entries);
}

TEST(EditDocxPackage, EveryEditFindingInOrder) {
    const std::string source = source_package();
    DocxPackageEdits edits;
    // One name does not exist. The other does, but is also being replaced below, which is a
    // conflict.
    edits.removals = {"missing.xml", "word/styles.xml"};
    // The document part must have its own root, so well-formed XML is not enough there, while the
    // settings entry fails on well-formedness alone at byte 3, where </b> begins.
    edits.replacements = {{"absent.xml", b("<a/>")},
                          {"word/", b("x")},
                          {"word/document.xml", b("<w:body/>")},
                          {"word/settings.xml", b("<a></b>")},
                          {"word/styles.xml", b("<w:styles/>")}};
    // The relationship part is well-formed XML but points to an external target, so it fails
    // package rules rather than parsing.
    edits.additions = {{"../evil.xml", b("<a/>")},
                       {"word/_rels/document.xml.rels",
                        b(relationships_xml(relationship("r", "hyperlink", "http://x", " TargetMode='External'")))},
                       {"word/document.xml", b("<a/>")}};
    DocxLimits limits = kLimits;
    // Six source entries and three additions make nine, one over this limit. The conflicting
    // removal of word/styles.xml does not bring the count down to eight.
    limits.max_zip_entries = 8;
    base::zip::BufferSink sink;
    auto edited = edit_docx_package(view(source), sink, edits, limits);
    ASSERT_FALSE(edited);
    // A refused request must write nothing, so the checks have to finish before the first byte
    // goes out.
    EXPECT_TRUE(sink.bytes().empty());
    std::string got;
    // The entry-limit finding concerns no single part, hence the empty brackets for a missing
    // part_name.
    for (const auto& d : docx_error_diagnostics(edited.error()))
        got += d.code + " [" + d.part_name.value_or("") + "] " + d.message + "\n";
    EXPECT_EQ(
        got,
        "DOCX_EXPORT_REMOVAL_PART_NOT_FOUND [missing.xml] removal refers to a part that is absent from the source "
        "package\n"
        "DOCX_EXPORT_PART_EDIT_CONFLICT [word/styles.xml] the same package part cannot be both replaced and removed\n"
        "DOCX_EXPORT_PART_NOT_FOUND [absent.xml] replacement refers to a part that is absent from the source package\n"
        "DOCX_EXPORT_DIRECTORY_REPLACEMENT [word/] a ZIP directory entry cannot be replaced with file bytes\n"
        "DOCX_EXPORT_REPLACEMENT_INVALID [word/document.xml] invalid XML in word/document.xml at byte 0: missing "
        "WordprocessingML document root\n"
        "DOCX_EXPORT_REPLACEMENT_INVALID [word/settings.xml] invalid XML in word/settings.xml at byte 3: expected "
        "`</a>`, but `</b>` was found\n"
        "DOCX_EXPORT_TOO_MANY_PARTS [] adding generated package parts would exceed the configured ZIP entry limit\n"
        "DOCX_EXPORT_ADDITION_NAME_INVALID [../evil.xml] added package part has an unsafe or invalid name\n"
        "DOCX_EXPORT_ADDITION_INVALID [word/_rels/document.xml.rels] DOCX package rejected with 1 diagnostic error(s)\n"
        "DOCX_EXPORT_ADDITION_ALREADY_EXISTS [word/document.xml] an added package part must not shadow a source "
        "package member\n");

    DocxPackageEdits sizes;
    // 64 MiB is 67108864 bytes, so this replacement is one byte too large.
    sizes.replacements = {{"word/styles.xml", Bytes(67108865, ' ')}};
    EXPECT_EQ(docx_error_diagnostics(edit_docx_package(view(source), sink, sizes, kLimits).error()).at(0).message,
              "replacement is 67108865 bytes; this part is limited to 67108864 bytes");
}

TEST(EditDocxPackage, OrderModesStampsAndRawCopies) {
    const std::string source = source_package();
    DocxPackageEdits edits;
    // The parts are given out of package order to show that the result does not follow the order
    // of this list. The w prefix is undeclared in the styles text, and the edit still accepts it.
    edits.replacements = {{"word/styles.xml", b("<w:styles><w:style/></w:styles>")},
                          {"word/document.xml", b(document_xml("<w:p><w:r><w:t>new</w:t></w:r></w:p>"))}};
    // Going up to 10 brings in a two-digit name, which shows that additions are sorted by bytes:
    // 1.png, 10.png, then 2.png, since '.' sorts before '0' and "1" before "2".
    for (int i = 1; i <= 10; ++i)
        edits.additions.emplace("word/media/kevrano-image-" + std::to_string(i) + ".png", b(png(1, 1)));
    base::zip::BufferSink sink;
    auto edited = edit_docx_package(view(source), sink, edits, kLimits);
    ASSERT_TRUE(edited) << edited.error().display();
    EXPECT_EQ(edited->source_entry_count, 6u);
    // Two of the six source entries are replaced, leaving four copies. Those two and the ten
    // pictures make the twelve rewritten parts.
    EXPECT_EQ(edited->copied_entry_count, 4u);
    EXPECT_EQ(edited->output_bytes, sink.bytes().size());
    ASSERT_EQ(edited->rewritten_parts.size(), 12u);
    EXPECT_EQ(edited->rewritten_parts[0], "word/document.xml");
    EXPECT_EQ(edited->rewritten_parts[1], "word/styles.xml");
    EXPECT_EQ(edited->rewritten_parts[2], "word/media/kevrano-image-1.png");
    EXPECT_EQ(edited->rewritten_parts[3], "word/media/kevrano-image-10.png");
    EXPECT_EQ(edited->rewritten_parts[4], "word/media/kevrano-image-2.png");

    auto out = base::zip::ZipReader::open(base::zip::span_source(sink.bytes()));
    auto in = base::zip::ZipReader::open(base::zip::span_source(view(source)));
    ASSERT_TRUE(out && in);
    std::string names;
    for (const auto& e : out->entries()) names += e.name + " ";
    // Cutting the list at the first picture leaves the source names. Replaced parts keep their old
    // positions and additions come after the last source entry.
    EXPECT_EQ(names.substr(0, names.find("word/media")),
              "[Content_Types].xml _rels/.rels word/ word/document.xml word/styles.xml word/settings.xml ");
    // The content is new, but mode and date come from the source entry.
    const auto& styles = out->entries()[4];
    EXPECT_EQ(styles.unix_mode(), 0100600u);
    EXPECT_EQ(styles.dos_date, 0x5A21);
    // This part was not edited, yet its header is filled in: without a Unix mode it gets 0100644,
    // and its invalid date becomes the epoch date.
    const auto& settings = out->entries()[5];
    EXPECT_EQ(settings.unix_mode(), 0100644u);
    EXPECT_EQ(settings.dos_date, base::zip::kDosEpochDate);
    const auto& added = out->entries()[6];
    EXPECT_EQ(added.unix_mode(), 0100644u);
    EXPECT_EQ(added.dos_date, base::zip::kDosEpochDate);
    EXPECT_EQ(added.method, base::zip::kMethodStored);  // a picture is not deflated again
    // Raw copies carry the same stored bytes.
    for (std::size_t i : {0u, 1u, 5u}) {
        // Entries 3 and 4 were replaced and entry 2 is a directory, so only 0, 1 and 5 are
        // compared. The pieces are appended because a copy may arrive in more than one.
        std::string a, c;
        ASSERT_TRUE(in->copy_raw(i, [&](ByteView p) {
            a += base::as_text(p);
            return base::zip::ZipResult<void>{};
        }));
        ASSERT_TRUE(out->copy_raw(i, [&](ByteView p) {
            c += base::as_text(p);
            return base::zip::ZipResult<void>{};
        }));
        EXPECT_EQ(a, c) << i;
    }
    TempDir dir;
    write_file(dir.path() / "out.docx", std::string(base::as_text(sink.bytes())));
    // An independent program has to accept the archive too. This needs unzip on the search path,
    // and exit status 0 means its test found no errors.
    EXPECT_EQ(std::system(("unzip -tqq '" + (dir.path() / "out.docx").string() + "'").c_str()), 0);
}

TEST(EditDocxPackage, TemplateRoadKeepsRemovalsOptional) {
    const std::string source = source_package();
    // No replacements and no removals still yield a package, with its source entries copied
    // across.
    auto plain = rewrite_template_package(view(source), {}, std::nullopt, kLimits);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->edit.rewritten_parts.empty());
    EXPECT_EQ(plain->edit.copied_entry_count, plain->edit.source_entry_count);
    auto removed = rewrite_template_package(view(source), {}, PartRemovals{"word/settings.xml"}, kLimits);
    ASSERT_TRUE(removed);
    // Removing one of six entries leaves five copies.
    EXPECT_EQ(removed->edit.copied_entry_count, 5u);
}

}  // namespace
}  // namespace kevrano::docx
