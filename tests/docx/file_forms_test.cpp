// The readers of the body, pictures and equations over an open file must answer exactly as
// over the same bytes in memory.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::docx {
namespace {

using namespace kevrano::test;

// The relationship part has to carry this name to be found for word/document.xml.
const std::string kRels = "word/_rels/document.xml.rels";

// The three overloads turn either a result or its error into text, so equal failures compare just
// as equal successes do. Byte spans are included here, so the two forms must also agree on
// positions.
std::string shown(const DocxResult<DocxDocument>& doc) {
    if (!doc) return doc.error().display();
    std::string out;
    for (const auto& p : doc->paragraphs)
        out += "P'" + p.text + "'" + std::to_string(p.start) + "-" + std::to_string(p.end) + " ";
    for (const auto& f : doc->formulas) out += "F" + f.xml + " ";
    for (const auto& d : doc->diagnostics) out += "W:" + d.code + " ";
    return out;
}
// The byte count stands in for the contents, which keeps a failure message short.
std::string shown(const DocxResult<std::vector<DocxImageOccurrence>>& images) {
    if (!images) return images.error().display();
    std::string out;
    for (const auto& i : *images)
        out += i.relationship_id + " " + i.mime_type + " " + std::to_string(i.bytes.size()) + " " +
               std::to_string(i.width) + "x" + std::to_string(i.height) + ";";
    return out;
}
std::string shown(const DocxResult<std::vector<MathTypeEquation>>& equations) {
    if (!equations) return equations.error().display();
    std::string out;
    for (const auto& e : *equations) out += e.relationship_id + "=" + e.latex + ";";
    return out;
}

// The readers are run twice per case, once on a descriptor and once on memory, and their texts
// must match. The cases cover a good package as well as refusals, so errors have to agree word for
// word.
TEST(PackageFileForms, AnswerAsTheByteForms) {
    // Builds a real compound file around the equation x+1, so the extraction below has something
    // to decode.
    const std::string object = compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars("x+1")))));
    const std::string full = docx_bytes(
        "<w:p><w:r><w:t>a</w:t></w:r><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath>"
        "<w:r><w:drawing><a:blip r:embed='rId1'/></w:drawing></w:r>"
        "<w:r><w:object><o:OLEObject Type='Embed' ProgID='Equation.DSMT4' r:id='rId5'/></w:object></w:r></w:p>",
        {{kRels, relationships_xml(relationship("rId1", "image", "media/image1.png") +
                                   relationship("rId5", "oleObject", "embeddings/oleObject1.bin"))},
         {"word/media/image1.png", png(4, 3)},
         {"word/embeddings/oleObject1.bin", object}});
    auto repeated_entries = docx_entries("<w:p/>", {{kRels, relationships_xml("")}});
    // A second entry with the same name is added straight to the list, giving an archive with
    // word/document.xml twice.
    repeated_entries.push_back(entry("word/document.xml", "<x/>"));
    const std::string repeated = zip_bytes(repeated_entries);
    DocxLimits tight = standard_docx_limits(true);
    // The limit lies one byte below the package's size, so the file form must notice the excess
    // just as the memory form does.
    tight.max_archive_bytes = full.size() - 1;
    struct Case {
        const char* why;
        std::string bytes;
        DocxLimits limits;
    };
    const Case cases[] = {
        {"a body with a formula, a picture and an equation", full, standard_docx_limits(true)},
        {"a repeated name refuses the package", repeated, standard_docx_limits(true)},
        {"one byte over the archive limit", full, tight},
        {"not a ZIP archive", "plain text, no end record at all", standard_docx_limits(true)},
        {"an empty file", "", standard_docx_limits(true)},
    };
    TempDir dir;
    const auto path = dir.path() / "package.docx";
    // Opens the file anew for each call, so a reader starts at offset 0 and does not inherit the
    // position left by the one before.
    auto file = [&] { return platform::Descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
    for (const auto& c : cases) {
        // The same path is overwritten for each case, which must happen before file() is called.
        write_file(path, c.bytes);
        const auto bytes = view(c.bytes);
        EXPECT_EQ(shown(read_docx_document(file(), c.limits)), shown(read_docx_document(bytes, c.limits))) << c.why;
        EXPECT_EQ(shown(extract_docx_images(file(), c.limits)), shown(extract_docx_images(bytes, c.limits))) << c.why;
        EXPECT_EQ(shown(extract_mathtype_equations(file(), c.limits)),
                  shown(extract_mathtype_equations(bytes, c.limits)))
            << c.why;
    }
    // The agreement above must not be two equal failures.
    write_file(path, full);
    // Fixed answers for the good package prove that the loop compared real content.
    EXPECT_EQ(shown(extract_docx_images(file(), standard_docx_limits(true))),
              "rId1 image/png " + std::to_string(png(4, 3).size()) + " 4x3;");
    EXPECT_EQ(shown(extract_mathtype_equations(file(), standard_docx_limits(true))), "rId5=x+1;");
    // Only the beginning is compared, since the byte offsets that follow depend on the fixture's
    // wrapper. The formula shows as one U+FFFC after "a".
    EXPECT_TRUE(shown(read_docx_document(file(), standard_docx_limits(true))).starts_with("P'a\xEF\xBF\xBC'"));
}

// A default-made Descriptor holds no open file, so the first read fails with error 9. The three
// readers must report it as a filesystem error and not as a damaged package.
TEST(PackageFileForms, UnreadableFileIsTheIoForm) {
    const DocxLimits limits = standard_docx_limits(true);
    const std::string bad = "DOCX filesystem error: Bad file descriptor (os error 9)";
    EXPECT_EQ(shown(read_docx_document(platform::Descriptor(), limits)), bad);
    EXPECT_EQ(shown(extract_docx_images(platform::Descriptor(), limits)), bad);
    EXPECT_EQ(shown(extract_mathtype_equations(platform::Descriptor(), limits)), bad);
    // The import policy is checked before the file is looked at.
    EXPECT_EQ(shown(extract_mathtype_equations(platform::Descriptor(), standard_docx_limits(false))),
              "invalid XML in MathType Equation Native at byte 0: MathType extraction was requested without the "
              "Word-import safety policy");
}

}  // namespace
}  // namespace kevrano::docx
