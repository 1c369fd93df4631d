/*
 * Builds DOCX archives in memory, most of them a minimal package with something added or altered,
 * and pins the findings that validation reports, with their order, severity and part. Most tests
 * go through findings(), which opens a package and flattens the outcome to text; those that
 * measure work call validate_docx_package on an open reader with a probe. An archive that cannot
 * be read correctly yields an error, while a broken rule yields a diagnostic on a package that is
 * still returned. The limits passed in also carry the policy for external targets and embedded
 * objects. The last tests call the part rules and the bounded readers directly.
 */
#include "docx/package/validation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/template_config/anchors.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

// Embedded objects are not allowed here, and external targets are refused. Tests that need another
// policy make their own limits or change a copy.
const DocxLimits kLimits = standard_docx_limits(false);

// One line per finding, "S CODE [part] message", or "error: display text".
std::string findings(const std::string& bytes, const DocxLimits& limits = kLimits) {
    // Two kinds of failure must stay apart: an archive that could not be read gives "error:",
    // while rule breaches arrive as diagnostics on a successful result.
    auto package = open_docx_package(view(bytes), limits);
    if (!package) return "error: " + package.error().display();
    std::string out;
    for (const auto& d : package->diagnostics) {
        // The severity is cut to its first letter, "e" or "w" in the expected texts. A finding
        // about the whole archive has no part and prints empty brackets.
        out += std::string(severity_text(d.severity)).substr(0, 1) + " " + d.code + " [" + d.part_name.value_or("") +
               "] " + d.message + "\n";
    }
    // The kind closes every successful text. It stays "unknown" when findings keep validation from
    // working out the main content type, so the last line also shows how far validation got.
    return out + "kind " + std::string(package_kind_text(package->kind));
}

// The extra entries follow the standard ones in the archive. Findings about names come out in that
// same order, which the expected texts depend on.
std::string with_entries(std::vector<FixtureEntry> extra, std::string_view body = "<w:p/>") {
    auto entries = docx_entries(body);
    for (auto& e : extra) entries.push_back(std::move(e));
    return zip_bytes(entries);
}

// Stores the data properly deflated but declares a different uncompressed size, either too small
// or too large, so the lie shows only when the entry is inflated.
FixtureEntry lying(std::string name, std::string data, std::uint32_t declared) {
    FixtureEntry e = entry(std::move(name), std::move(data), true);
    e.uncompressed_size = declared;
    return e;
}

TEST(ValidateDocxPackage, ArchiveAndEntryFindings) {
    auto dup = docx_entries("<w:p/>");
    dup.push_back(entry("word/document.xml", "again"));
    auto shared = docx_entries("<w:p/>");
    shared.push_back(entry("word/media/copy.png", "", false));
    // The added entry points at the compressed data of entry 2. Its own data repeats the document
    // body, so that the sharing is the only thing wrong with it.
    shared.back().share_data_of = 2;
    shared.back().data = document_xml("<w:p/>");
    shared.back().deflate = true;
    FixtureEntry link = entry("word/link.xml", "<a/>");
    // The upper 16 bits of the external attributes hold the Unix file mode, and 0120000 is the
    // file type of a symbolic link.
    link.external_attributes = 0120777u << 16;
    FixtureEntry secret = entry("word/secret.bin", "x");
    // Bit 0 of the general purpose flags marks an entry as encrypted.
    secret.flags = 1;
    // A mebibyte of one repeated letter deflates to far less than a 200th of its size, which is
    // enough to pass the ratio limit.
    FixtureEntry ratio = entry("word/media/big.bin", std::string(1048576, 'a'), true);
    FixtureArchive prepended = archive(docx_entries("<w:p/>"), std::string(512, 'p'));
    // The extra byte comes after the end record and its comment, so the record is no longer the
    // last thing in the archive.
    FixtureArchive trailing = archive(docx_entries("<w:p/>"), "", "", "x");

    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;
    };
    // The repeated name gives 4 declared entries but 3 unique names. In the names case "word/"
    // draws no finding, being a directory entry, and the byte 0xff is printed as the two UTF-8
    // bytes c3 bf so that the message itself is valid text. "../x.xml" leaves the package root and
    // gets a different message from "word/x/../z.xml", which stays inside it. The compression
    // ratio is a warning, so there the kind is still found.
    const Case cases[] = {
        {"minimal package", docx_bytes("<w:p/>"), "kind document"},
        {"prepended data", zip_bytes(prepended),
         "e DOCX_PREPENDED_DATA [] 512 byte(s) occur before the ZIP package\nkind unknown"},
        {"byte after the comment: no declared count", zip_bytes(trailing), "kind document"},
        {"repeated name: archive and entry level stay apart", zip_bytes(dup),
         "e DOCX_DUPLICATE_PART [] the central directory declares 4 entries, but only 3 unique part names remain; "
         "duplicate part names are not allowed\nkind unknown"},
        {"shared data", zip_bytes(shared),
         "e DOCX_OVERLAPPING_ZIP_ENTRIES [] two or more ZIP entries share compressed data\nkind unknown"},
        {"names",
         with_entries({entry("../x.xml", "<a/>"), entry("word\\document2.xml", "<a/>"), entry("word/a:b.xml", "<a/>"),
                       entry("word/%2F/x.xml", "<a/>"), entry("word//x.xml", "<a/>"), entry("word/./y.xml", "<a/>"),
                       entry("word/x/../z.xml", "<a/>"), entry("word/%2e%2e/x.xml", "<a/>"), entry("word/", ""),
                       entry("bad\xff.xml", "<a/>")}),
         "e DOCX_UNSAFE_PART_NAME [../x.xml] part name is absolute, contains NUL, or escapes the package root\n"
         "e DOCX_UNSAFE_PART_NAME [word\\document2.xml] part name contains a forbidden URI/path character\n"
         "e DOCX_UNSAFE_PART_NAME [word/a:b.xml] part name contains a forbidden URI/path character\n"
         "e DOCX_UNSAFE_PART_NAME [word/%2F/x.xml] part name contains an encoded path separator or NUL\n"
         "e DOCX_UNSAFE_PART_NAME [word//x.xml] part name contains an empty, '.' or '..' segment\n"
         "e DOCX_UNSAFE_PART_NAME [word/./y.xml] part name contains an empty, '.' or '..' segment\n"
         "e DOCX_UNSAFE_PART_NAME [word/x/../z.xml] part name contains an empty, '.' or '..' segment\n"
         "e DOCX_UNSAFE_PART_NAME [bad\xc3\xbf.xml] part name is not UTF-8\nkind unknown"},
        {"absolute name", with_entries({entry("/word/x.xml", "<a/>")}),
         "e DOCX_UNSAFE_PART_NAME [/word/x.xml] part name is empty or absolute\nkind unknown"},
        {"flags, links, case", with_entries({secret, link, entry("Word/Document.xml", "<a/>")}),
         "e DOCX_ENCRYPTED_PART [word/secret.bin] encrypted ZIP entries are not supported\n"
         "e DOCX_SYMLINK_PART [word/link.xml] symbolic links are not valid DOCX package parts\n"
         "e DOCX_AMBIGUOUS_PART_CASE [Word/Document.xml] two part names differ only by ASCII letter case\nkind "
         "unknown"},
        {"ratio is a warning", with_entries({ratio}),
         "w DOCX_SUSPICIOUS_COMPRESSION_RATIO [word/media/big.bin] declared compression ratio is approximately " +
             std::to_string(1048576 / raw_deflate(std::string(1048576, 'a')).size()) + ":1\nkind document"},
        {"active content",
         with_entries({entry("word/vbaProject.bin", "x"), entry("word/embeddings/oleObject1.bin", "x")}),
         "e DOCX_ACTIVE_CONTENT_PART [word/vbaProject.bin] VBA macro projects are not allowed\n"
         "e DOCX_ACTIVE_CONTENT_PART [word/embeddings/oleObject1.bin] embedded OLE/package objects are not "
         "allowed\nkind unknown"},
        {"required parts, in order", zip_bytes({entry("[Content_Types].xml", content_types_xml())}),
         "e DOCX_REQUIRED_PART_MISSING [_rels/.rels] required OPC/DOCX part is missing\n"
         "e DOCX_REQUIRED_PART_MISSING [word/document.xml] required OPC/DOCX part is missing\nkind unknown"},
        {"entry inflates past its declared size", with_entries({lying("word/media/a.bin", std::string(5000, 'z'), 10)}),
         "error: invalid DOCX ZIP package: uncompressed size does not match the central directory"},
        {"entry inflates short of its declared size", with_entries({lying("word/media/a.bin", "zz", 3)}),
         "error: invalid DOCX ZIP package: uncompressed size does not match the central directory"},
        {"not a ZIP", "plain text", "error: invalid DOCX ZIP package: no end of central directory record"},
    };
    for (const auto& c : cases) EXPECT_EQ(findings(c.bytes), c.expected) << c.why;
}

TEST(ValidateDocxPackage, OpcPartFindings) {
    const std::string template_type =
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
    // Each required part is given as raw text, so a case can damage one and leave the other two
    // intact. The extra parts are added after them, sorted by name because they come from a map.
    auto with_parts = [](std::string types, std::string root, std::string body,
                         std::map<std::string, std::string> extra = {}) {
        std::vector<FixtureEntry> entries{entry("[Content_Types].xml", types, true), entry("_rels/.rels", root, true),
                                          entry("word/document.xml", body, true)};
        for (auto& [n, d] : extra) entries.push_back(entry(n, d, true));
        return zip_bytes(entries);
    };
    const std::string types = content_types_xml();
    const std::string root = root_relationships_xml();
    const std::string body = document_xml("<w:p/>");
    struct Case {
        const char* why;
        std::string bytes;
        std::string expected;
    };
    // A refused content type leaves the kind unknown, whereas faults in relationships or in the
    // body do not. An external officeDocument relationship is reported twice, once for being
    // external and once because it does not count as pointing to the main part. Each altChunk gets
    // its own finding. In the DOCTYPE cases the byte is the end of the declaration: "<!DOCTYPE x>"
    // has 12 characters. When a part is refused near its end, the findings already made in it are
    // withdrawn and only the XML error remains.
    const Case cases[] = {
        {"template kind", with_parts(content_types_xml(template_type), root, body), "kind template"},
        {"macro main type",
         with_parts(content_types_xml("application/vnd.ms-word.document.macroEnabled.main+xml"), root, body),
         "e DOCX_CONTENT_TYPES_INVALID [[Content_Types].xml] invalid XML in [Content_Types].xml at byte 428: active or "
         "macro-enabled content type is not allowed: application/vnd.ms-word.document.macroEnabled.main+xml\nkind "
         "unknown"},
        {"external and active relationships, root missing",
         with_parts(
             types,
             relationships_xml(relationship("rId1", "officeDocument", "word/document.xml", " TargetMode=\"External\"")),
             body,
             {{"word/_rels/settings.xml.rels", relationships_xml(relationship("rId9", "attachedTemplate", "x.dotx"))}}),
         "e DOCX_EXTERNAL_RELATIONSHIP [_rels/.rels] external target is not allowed: word/document.xml\n"
         "e DOCX_OFFICE_DOCUMENT_RELATIONSHIP_MISSING [_rels/.rels] root relationships do not point to "
         "word/document.xml\n"
         "e DOCX_ACTIVE_RELATIONSHIP [word/_rels/settings.xml.rels] active relationship type is not allowed: "
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/attachedTemplate\nkind document"},
        {"malformed relationships part", with_parts(types, "<Relationships>", body, {{"word/_rels/x.rels", "<a></b>"}}),
         "e DOCX_OFFICE_DOCUMENT_RELATIONSHIP_MISSING [_rels/.rels] root relationships do not point to "
         "word/document.xml\n"
         "e DOCX_RELATIONSHIPS_INVALID [word/_rels/x.rels] invalid XML in word/_rels/x.rels at byte 3: expected "
         "`</a>`, but "
         "`</b>` was found\nkind document"},
        {"altChunk twice", with_parts(types, root, document_xml("<w:altChunk r:id='a'/><w:p/><w:altChunk r:id='b'/>")),
         "e DOCX_ALT_CHUNK [word/document.xml] altChunk can import external HTML or document content and is not "
         "allowed\n"
         "e DOCX_ALT_CHUNK [word/document.xml] altChunk can import external HTML or document content and is not "
         "allowed\n"
         "kind document"},
        {"DOCTYPE in the body", with_parts(types, root, "<!DOCTYPE x><x/>"),
         "e DOCX_DOCUMENT_XML_INVALID [word/document.xml] invalid XML in word/document.xml at byte 12: DOCTYPE "
         "declarations are not allowed\nkind document"},
        {"a finding before a refused end of the part is taken back",
         with_parts(
             types, root, "<x><w:altChunk xmlns:w='" + std::string(kW) + "'/><!DOCTYPE y></x>",
             {{"word/_rels/x.rels",
               relationships_xml(relationship("r", "image", "http://e", " TargetMode='External'") + "<!DOCTYPE y>")}}),
         "e DOCX_RELATIONSHIPS_INVALID [word/_rels/x.rels] invalid XML in word/_rels/x.rels at byte 277: DOCTYPE "
         "declarations are not allowed\n"
         "e DOCX_DOCUMENT_XML_INVALID [word/document.xml] invalid XML in word/document.xml at byte 99: DOCTYPE "
         "declarations are not allowed\nkind document"},
    };
    for (const auto& c : cases) EXPECT_EQ(findings(c.bytes), c.expected) << c.why;
}

// What each reader makes of an external target: a Word import keeps a link's text and leaves every
// other target out, a stored template keeps links and refuses the rest, a template being imported
// also reports its attached template for removal, and everything else refuses them all.
TEST(ValidateDocxPackage, ExternalTargetsByReader) {
    // Starts from limits that allow embedded objects, so that the cases differ only in how they
    // treat external targets.
    auto limits_for = [](ExternalTargets targets) {
        DocxLimits limits = standard_docx_limits(true);
        limits.external_targets = targets;
        return limits;
    };
    const DocxLimits import = limits_for(ExternalTargets::LeftOut);
    const DocxLimits stored = limits_for(ExternalTargets::HyperlinksKept);
    const DocxLimits importing = limits_for(ExternalTargets::AttachedTemplateReported);
    const std::string external = " TargetMode=\"External\"";
    // The relationships usually belong to the main document. Attached templates belong to the
    // settings, so those cases name the other part.
    auto with_relationships = [](const std::string& list, const std::string& part = "word/_rels/document.xml.rels") {
        return docx_bytes("<w:p/>", {{part, relationships_xml(list)}});
    };
    const std::string link = relationship("rId1", "hyperlink", "http://x/", external);
    const std::string picture = relationship("rId2", "image", "http://x/p.png", external);
    const std::string dotm = "file:///C:\\T\\x.dotm";
    const std::string attached =
        with_relationships(relationship("rId1", "attachedTemplate", dotm, external), "word/_rels/settings.xml.rels");
    const std::string active_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    struct Case {
        const char* why;
        std::string bytes;
        DocxLimits limits;
        std::string expected;
    };
    // Links are counted into one warning for the part, here 2, while other targets left out are
    // listed with their address. Leaving external targets out does not excuse active content: an
    // external macro project gets both the external and the active error. An attached template is
    // only a warning in an import if it is external; an internal one is still an error. The stored
    // policy refuses a linked picture under a code of its own and passes the link beside it
    // without a finding.
    const Case cases[] = {
        {"import: two links, one warning", with_relationships(link + relationship("rId3", "hyperlink", "http://y/", external)),
         import,
         "w DOCX_EXTERNAL_HYPERLINK [word/_rels/document.xml.rels] external hyperlink targets are not followed, their "
         "text is kept: 2\nkind document"},
        {"import: a linked picture is left out", with_relationships(picture), import,
         "w DOCX_EXTERNAL_TARGET_LEFT_OUT [word/_rels/document.xml.rels] external target is neither followed nor "
         "imported: http://x/p.png\nkind document"},
        {"import: the attached template is left out", attached, import,
         "w DOCX_EXTERNAL_TARGET_LEFT_OUT [word/_rels/settings.xml.rels] external target is neither followed nor "
         "imported: " + dotm + "\nkind document"},
        {"import: an external macro project stays refused",
         with_relationships(relationship("rId4", "vbaProject", "http://x/v.bin", external)), import,
         "e DOCX_EXTERNAL_RELATIONSHIP [word/_rels/document.xml.rels] external target is not allowed: http://x/v.bin\n"
         "e DOCX_ACTIVE_RELATIONSHIP [word/_rels/document.xml.rels] active relationship type is not allowed: " +
             active_type + "vbaProject\nkind document"},
        {"import: an internal attached template stays refused",
         with_relationships(relationship("rId1", "attachedTemplate", "x.dotx"), "word/_rels/settings.xml.rels"), import,
         "e DOCX_ACTIVE_RELATIONSHIP [word/_rels/settings.xml.rels] active relationship type is not allowed: " +
             active_type + "attachedTemplate\nkind document"},
        {"stored template: a link stays, silently", with_relationships(link), stored, "kind document"},
        {"stored template: a linked picture is refused", with_relationships(link + picture), stored,
         "e DOCX_LINKED_PICTURE [word/_rels/document.xml.rels] a linked picture is not allowed: http://x/p.png\n"
         "kind document"},
        {"stored template: an attached template is refused", attached, stored,
         "e DOCX_EXTERNAL_RELATIONSHIP [word/_rels/settings.xml.rels] external target is not allowed: " + dotm +
             "\ne DOCX_ACTIVE_RELATIONSHIP [word/_rels/settings.xml.rels] active relationship type is not allowed: " +
             active_type + "attachedTemplate\nkind document"},
        {"template import: the attached template is reported", attached, importing,
         "w DOCX_ATTACHED_TEMPLATE_REMOVED [word/_rels/settings.xml.rels] the attached template is removed from the "
         "stored copy: " + dotm + "\nkind document"},
        {"anything else: a link is refused", with_relationships(link), kLimits,
         "e DOCX_EXTERNAL_RELATIONSHIP [word/_rels/document.xml.rels] external target is not allowed: http://x/\n"
         "kind document"},
    };
    for (const auto& c : cases) EXPECT_EQ(findings(c.bytes, c.limits), c.expected) << c.why;
}

// A chart's workbook or an embedded drawing is a package a Word import never opens: its
// relationship and its macro-enabled type refuse nothing there; every other reader refuses them,
// and the main part's macro-enabled type refuses the import too.
TEST(ValidateDocxPackage, EmbeddedPackagesByReader) {
    DocxLimits import = standard_docx_limits(true);
    import.external_targets = ExternalTargets::LeftOut;
    // The template import starts from template_docx_limits, not from the standard limits used for
    // the Word import. Both allow embedded objects, so the refusals below do not come from that
    // switch.
    DocxLimits importing = template_docx_limits(true);
    importing.external_targets = ExternalTargets::AttachedTemplateReported;
    const std::string main = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    const std::string xlsb = "<Default Extension=\"xlsb\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.12\"/>";
    const std::string chart = docx_bytes(
        "<w:p/>", {{"word/charts/_rels/chart1.xml.rels",
                    relationships_xml(relationship("rId1", "package", "../embeddings/Microsoft_Excel_Worksheet.xlsx"))}});
    // Varies the main part's type and any further content type declarations. The binary workbook
    // is in the archive either way, so what changes between the cases is what the content types
    // part says.
    const auto typed = [&](const std::string& main_type, const std::string& extra) {
        return zip_bytes({entry("[Content_Types].xml", content_types_xml(main_type, extra)),
                          entry("_rels/.rels", root_relationships_xml()),
                          entry("word/document.xml", document_xml("<w:p/>")),
                          entry("word/embeddings/Microsoft_Excel_Binary_Worksheet1.xlsb", "x")});
    };
    const std::string active = "e DOCX_ACTIVE_RELATIONSHIP [word/charts/_rels/chart1.xml.rels] active relationship type "
                               "is not allowed: http://schemas.openxmlformats.org/officeDocument/2006/relationships/package\n";
    struct Case {
        const char* why;
        std::string bytes;
        DocxLimits limits;
        std::string expected;
    };
    // Two of the expected texts stop before the byte offset, which depends on the length of the
    // generated content types. The macro-enabled main part is refused even under the import policy
    // that tolerates the same kind of type on an embedded workbook.
    const Case cases[] = {
        {"import: a chart's workbook", chart, import, "kind document"},
        {"template import: a chart's workbook", chart, importing, active + "kind document"},
        {"import: an embedded binary workbook", typed(main, xlsb), import, "kind document"},
        {"template import: an embedded binary workbook", typed(main, xlsb), importing,
         "e DOCX_CONTENT_TYPES_INVALID [[Content_Types].xml] invalid XML in [Content_Types].xml at byte "},
        {"import: a macro-enabled main part",
         typed("application/vnd.ms-word.document.macroEnabled.main+xml", ""), import,
         "e DOCX_CONTENT_TYPES_INVALID [[Content_Types].xml] invalid XML in [Content_Types].xml at byte "},
    };
    // Comparing the beginning is still strict for "kind document": a finding would be printed
    // before it, so the text can start this way only if there are none.
    for (const auto& c : cases) EXPECT_TRUE(findings(c.bytes, c.limits).starts_with(c.expected)) << c.why << ": "
                                                                                             << findings(c.bytes, c.limits);
}

// The main part's type as Word reads it: its Override, else the Default of its extension.
TEST(ValidateDocxPackage, MainContentTypeFromADefault) {
    const std::string main_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    // Wraps bare declarations without adding the usual Override, which would otherwise settle the
    // main part's type before a Default is looked at.
    auto types = [](const std::string& defaults) {
        return "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" + defaults + "</Types>";
    };
    struct Case {
        const char* why;
        std::string types;
        std::string expected;
    };
    // The extension is matched without regard to case, so XML covers document.xml. An Override
    // decides even when its type is unsupported and a suitable Default exists. A Default for rels
    // says nothing about an xml part, so the type counts as missing.
    const Case cases[] = {
        {"Default in upper case", types("<Default Extension=\"XML\" ContentType=\"" + main_type + "\"/>"),
         "kind document"},
        {"an Override wins over the Default",
         types("<Default Extension=\"xml\" ContentType=\"" + main_type +
               "\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/xml\"/>"),
         "unsupported main document content type: application/xml"},
        {"neither", types("<Default Extension=\"rels\" ContentType=\"" + main_type + "\"/>"),
         "missing content type override for /word/document.xml"},
    };
    for (const auto& c : cases) {
        auto entries = docx_entries("<w:p/>");
        // Entry 0 is the content types part; replacing it in place keeps the rest of the package
        // valid.
        entries[0] = entry("[Content_Types].xml", c.types, true);
        const std::string got = findings(zip_bytes(entries));
        // An error message is followed by the line with the kind and preceded by a byte offset, so
        // the expected text is searched for and not compared whole.
        EXPECT_TRUE(got.ends_with(c.expected) || got.find(c.expected) != std::string::npos) << c.why << ": " << got;
    }
}

TEST(ValidateDocxPackage, LimitsAtTheirBoundaries) {
    DocxLimits small = kLimits;
    const std::string bytes = docx_bytes("<w:p/>");
    // The limit is inclusive: an archive of exactly this many bytes passes, and one byte less in
    // the limit refuses it. That refusal stands alone, without findings about the entries.
    small.max_archive_bytes = bytes.size();
    EXPECT_EQ(findings(bytes, small), "kind document");
    small.max_archive_bytes = bytes.size() - 1;
    EXPECT_EQ(findings(bytes, small), "e DOCX_ARCHIVE_TOO_LARGE [] package is " + std::to_string(bytes.size()) +
                                          " bytes; the configured limit is " + std::to_string(bytes.size() - 1) +
                                          " bytes\nkind unknown");
    small = kLimits;
    // Three limits are broken at once, and all three findings appear in one run: validation goes
    // on after the first. Sizes vary with the fixture texts, so only the fixed beginning of those
    // messages is looked for.
    small.max_zip_entries = 2;
    small.max_xml_part_bytes = 100;
    small.max_total_uncompressed_bytes = 10;
    const std::string text = findings(bytes, small);
    EXPECT_NE(text.find("e DOCX_TOO_MANY_PARTS [] package contains 3 ZIP entries; the configured limit is 2\n"),
              std::string::npos);
    EXPECT_NE(text.find("e DOCX_PART_TOO_LARGE [[Content_Types].xml] part expands to "), std::string::npos);
    EXPECT_NE(text.find("e DOCX_TOTAL_UNCOMPRESSED_TOO_LARGE [] parts expand to "), std::string::npos);
}

// Without a declared count (the readers of body, pictures, equations and anchors) the
// directory's record count still exposes a repeated name.
TEST(ValidateDocxPackage, DuplicatesWithoutDeclaredCount) {
    // Three standard parts plus the relationships make 4 names, and the repeated document makes 5
    // records. Those are the numbers in the message below.
    auto entries = docx_entries("<w:p/>", {{"word/_rels/document.xml.rels", relationships_xml("")}});
    entries.push_back(entry("word/document.xml", "<w:document xmlns:w='urn:x'/>"));
    const std::string bytes = zip_bytes(entries);
    const DocxLimits allow = standard_docx_limits(true);
    const std::string rejected = "DOCX package rejected with 1 diagnostic error(s)";
    // The readers of body, images and equations turn the finding into a failed result. The anchor
    // inspection succeeds and hands the same finding back in its diagnostics, so its caller has to
    // look there.
    EXPECT_EQ(read_docx_document(view(bytes), kLimits).error().display(), rejected);
    EXPECT_EQ(extract_docx_images(view(bytes), kLimits).error().display(), rejected);
    EXPECT_EQ(extract_mathtype_equations(view(bytes), allow).error().display(), rejected);
    auto inspection = inspect_template_anchors(view(bytes), {}, allow);
    ASSERT_TRUE(inspection);
    ASSERT_EQ(inspection->diagnostics.size(), 1u);
    EXPECT_EQ(inspection->diagnostics[0].message,
              "the central directory declares 5 entries, but only 4 unique part names remain; duplicate part names are "
              "not allowed");
}

TEST(ValidateDocxPackage, StopsInflatingOneBytePastTheDeclaredSize) {
    // 4 MiB of zeros declared as 100 bytes. The entry comes last, so the three standard parts have
    // been inflated in full before it is reached.
    const std::string bytes = with_entries({lying("word/media/bomb.bin", std::string(4 << 20, '\0'), 100)});
    auto reader = base::zip::ZipReader::open(base::zip::span_source(view(bytes)));
    ASSERT_TRUE(reader);
    ValidationProbe probe;
    auto package = validate_docx_package(*reader, bytes.size(), std::nullopt, kLimits, &probe);
    ASSERT_FALSE(package);
    const std::uint64_t parts =
        content_types_xml().size() + root_relationships_xml().size() + document_xml("<w:p/>").size();
    // 101 is the 100 declared bytes plus the one that proves the declaration false. Reading
    // further would let a small archive cost its real size; stopping at 100 would leave the lie
    // unnoticed.
    EXPECT_EQ(probe.inflated_bytes, parts + 101);
}

TEST(ValidateDocxPackage, OverlapTestIsLinear) {
    std::vector<FixtureEntry> entries = docx_entries("<w:p/>");
    // The loop ends on the total, not on i: with the 3 standard entries already present it adds
    // 65531. 65534 is the largest count below 65535, the value that in a ZIP end record refers to
    // the ZIP64 record.
    for (int i = 0; entries.size() < 65534; ++i) entries.push_back(entry("word/media/" + std::to_string(i), "x"));
    const std::string bytes = zip_bytes(entries);
    auto reader = base::zip::ZipReader::open(base::zip::span_source(view(bytes)));
    ASSERT_TRUE(reader);
    ValidationProbe probe;
    auto package = validate_docx_package(*reader, bytes.size(), std::nullopt, kLimits, &probe);
    // The count is far above the entry limit of 4096, but that is a diagnostic, so a package still
    // comes back and the overlap test has run.
    ASSERT_TRUE(package);
    // One comparison fewer than there are entries, as when each is compared only with its
    // neighbour. Comparing all pairs would take 65534 * 65533 / 2, more than two billion.
    EXPECT_EQ(probe.overlap_comparisons, 65533u);
}

TEST(PartRules, NamesLimitsAndActiveContent) {
    EXPECT_EQ(part_size_limit(kLimits, "word/media/image1.png"), 67108864u);
    EXPECT_EQ(part_size_limit(kLimits, "word/document.xml"), 67108864u);
    EXPECT_EQ(part_size_limit(kLimits, "word/embeddings/oleObject1.bin"), 134217728u);
    EXPECT_EQ(part_size_limit(kLimits, "customXml/item1.xml"), 67108864u);
    // In the standard limits the media and XML sizes are equal, so the checks above cannot tell
    // which rule applied. Setting media to 7 separates them: a media folder below another folder
    // gets 7, one at the root gets the general part limit, and an .XML name gets the XML limit
    // even inside a media folder.
    DocxLimits distinct = kLimits;
    distinct.max_media_part_bytes = 7;
    EXPECT_EQ(part_size_limit(distinct, "customXml/media/x.bin"), 7u);
    EXPECT_EQ(part_size_limit(distinct, "media/image1.png"), kLimits.max_part_bytes);
    EXPECT_EQ(part_size_limit(distinct, "word/media/chart.XML"), kLimits.max_xml_part_bytes);

    // The name with a colon passes this check, while package validation reports it as a forbidden
    // character. The two checks are therefore not interchangeable.
    for (auto [name, safe] : std::initializer_list<std::pair<const char*, bool>>{{"word/media/image1.png", true},
                                                                                 {"word/", false},
                                                                                 {"word//x.xml", false},
                                                                                 {"./x.xml", false},
                                                                                 {"/word/x.xml", false},
                                                                                 {"word\\x.xml", false},
                                                                                 {"", false},
                                                                                 {"word/a:b.xml", true}})
        EXPECT_EQ(is_safe_part_name(name), safe) << name;

    // Allowing embedded objects lifts only the refusal of embeddings.
    const DocxLimits allow = standard_docx_limits(true);
    EXPECT_EQ(active_content_reason("word/vbaProject.bin", kLimits), "VBA macro projects are not allowed");
    EXPECT_EQ(active_content_reason("customUI/vba/x.bin", kLimits), "VBA macro projects are not allowed");
    EXPECT_EQ(active_content_reason("word/activeX/activeX1.xml", kLimits), "ActiveX controls are not allowed");
    EXPECT_EQ(active_content_reason("word/embeddings/oleObject1.bin", kLimits),
              "embedded OLE/package objects are not allowed");
    EXPECT_EQ(active_content_reason("word/embeddings/oleObject1.bin", allow), std::nullopt);
    EXPECT_EQ(active_content_reason("_xmlsignatures/origin.sigs", kLimits),
              "digital-signature package parts are not preserved by this workflow");
    EXPECT_EQ(active_content_reason("embeddings/x.bin", kLimits), std::nullopt);
}

TEST(PartRules, AddedPartsAndContentTypes) {
    const auto external = relationships_xml(relationship("rId1", "hyperlink", "http://x", " TargetMode='External'"));
    auto refused = validate_added_part("word/_rels/document.xml.rels", external, kLimits);
    ASSERT_FALSE(refused);
    // Checks the kind of error first, because as<> gives a null pointer for any other kind and the
    // next line dereferences it.
    ASSERT_TRUE(refused.error().as<DocxPackageError::Rejected>());
    EXPECT_EQ(refused.error().as<DocxPackageError::Rejected>()->diagnostics.at(0).code, "DOCX_EXTERNAL_RELATIONSHIP");
    // Added parts are parsed only if their name marks them as XML. Broken markup in a .png is
    // accepted, while the same kind of content under .XML is refused, whatever the case of the
    // extension.
    EXPECT_TRUE(validate_added_part("word/media/image9.png", "<not xml", kLimits));
    EXPECT_FALSE(validate_added_part("word/x.XML", "<a></b>", kLimits));

    // The type for OLE objects follows the same switch as the parts themselves: refused without
    // embedded objects, accepted with them.
    const auto ole = "<Default Extension='bin' ContentType='application/vnd.openxmlformats-officedocument.oleObject'/>";
    EXPECT_FALSE(check_content_types(content_types_xml(kDocumentMainContentType, ole), kLimits));
    EXPECT_TRUE(check_content_types(content_types_xml(kDocumentMainContentType, ole), standard_docx_limits(true)));
    // Extensions ignore case but this part name does not: /Word/document.xml is no declaration for
    // /word/document.xml. The offset is 0 because something absent has no position in the text.
    const std::string wrong_case =
        "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
        "<Override PartName='/Word/document.xml' ContentType='" +
        std::string(kDocumentMainContentType) + "'/></Types>";
    EXPECT_EQ(check_content_types(wrong_case, kLimits).error().display(),
              "invalid XML in [Content_Types].xml at byte 0: missing content type override for /word/document.xml");
}

TEST(PartReading, BoundedReads) {
    // The second entry holds 5000 bytes and declares 100, so a look at the declared size alone
    // would let it through a limit of 1000.
    const std::string bytes = with_entries({entry("word/media/a.bin", std::string(1000, 'a'), true),
                                            lying("word/media/liar.bin", std::string(5000, 'l'), 100)});
    auto reader = base::zip::ZipReader::open(base::zip::span_source(view(bytes)));
    ASSERT_TRUE(reader);
    // Reading with a limit equal to the size succeeds; the limit is the largest size allowed.
    EXPECT_EQ(read_docx_part(*reader, "word/media/a.bin", 1000).value().size(), 1000u);
    EXPECT_EQ(read_docx_part(*reader, "word/media/a.bin", 999).error().display(),
              "DOCX resource limit exceeded for word/media/a.bin: limit 999, actual 1000");
    // The actual size is given as 1001 and not 5000: reading stops at the first byte past the
    // limit, so the amount read stays bounded whatever the entry claims.
    EXPECT_EQ(read_part_with_limit(*reader, "word/media/liar.bin", 1000).error().display(),
              "DOCX resource limit exceeded for word/media/liar.bin: limit 1000, actual 1001");
    // Entry names are looked up exactly, so a capital letter makes the part not found.
    EXPECT_EQ(read_docx_part(*reader, "Word/document.xml", 1000).error().display(),
              "invalid DOCX ZIP package: specified file not found in archive");

    DocxPackageEntry e;
    for (auto [name, dir, yes] :
         std::initializer_list<std::tuple<const char*, bool, bool>>{{"word/_rels/document.xml.rels", false, true},
                                                                    {"CUSTOMXML/_RELS/ITEM1.XML.RELS", false, true},
                                                                    {".rels", false, true},
                                                                    {"x.rels/", true, false},
                                                                    {"word/document.rels.xml", false, false}}) {
        // The same entry is reused for each case, so both fields are set every time. The ending is
        // matched in either case, and a directory is refused even when its name contains .rels.
        e.name = name;
        e.is_directory = dir;
        EXPECT_EQ(is_relationships_entry(e), yes) << name;
    }
    e.name = "word/_rels/Document.xml.rels";
    e.is_directory = false;
    // Unlike the suffix test above, the search for the document's own relationships is exact about
    // case.
    EXPECT_FALSE(has_document_relationships_entry({e}));
    // Both maps hold "a". The value from the source wins over the one already collected, and the
    // source is left empty because its contents are moved across.
    PartReplacements from{{"a", {1}}}, into{{"a", {2}}, {"b", {3}}};
    collect_part_replacements(from, into);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(into.at("a"), Bytes{1});
}

}  // namespace
}  // namespace kevrano::docx
