/*
 * Builds a small Word package in memory from string constants. The parts list pairs each package
 * path with its XML text, and the build step feeds that list in order to a ZIP writer over a
 * buffer, then hands the buffer out. The parts point at one another by path, so a renamed part
 * must also change in the content types and in the relationship that targets it. The first write
 * that fails ends the build with an error text.
 */
#include "docx/paper/builtin_bank_template.hpp"

#include "base/zip/zip_writer.hpp"

namespace kevrano::docx {
namespace {

// Macros rather than constants, because adjacent literals join at compile time and each part stays
// one literal.
#define KX_XML_DECL "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
#define KX_NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define KX_NS_PKG_RELS "http://schemas.openxmlformats.org/package/2006/relationships"

constexpr std::string_view kContentTypes =
    KX_XML_DECL
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/></Types>";

// Targets resolve against the folder of the source part: word/document.xml from the root here,
// plain styles.xml from within word/ below.
constexpr std::string_view kPackageRels =
    KX_XML_DECL "<Relationships xmlns=\"" KX_NS_PKG_RELS "\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Page sizes are in twentieths of a point: a margin of 1134 is 1134 / 1440 inch, about 2 cm.
constexpr std::string_view kDocument =
    KX_XML_DECL "<w:document xmlns:w=\"" KX_NS_W "\"><w:body><w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
    "w:left=\"1134\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

constexpr std::string_view kDocumentRels =
    KX_XML_DECL "<Relationships xmlns=\"" KX_NS_PKG_RELS "\"><Relationship Id=\"rIdStyles\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

// w:sz counts half points, so 22 is 11 pt.
constexpr std::string_view kStyles =
    KX_XML_DECL "<w:styles xmlns:w=\"" KX_NS_W "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts "
    "w:ascii=\"DengXian\" w:eastAsia=\"等线\" w:hAnsi=\"DengXian\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/>"
    "</w:rPr></w:rPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"
    "<w:name w:val=\"Normal\"/></w:style></w:styles>";

}  // namespace

const std::vector<BuiltinTemplatePart>& builtin_bank_template_parts() {
    // Built on the first call; its views point at constants of static storage, so they stay valid
    // for callers that keep them.
    static const std::vector<BuiltinTemplatePart> parts{{"[Content_Types].xml", kContentTypes},
                                                        {"_rels/.rels", kPackageRels},
                                                        {"word/document.xml", kDocument},
                                                        {"word/_rels/document.xml.rels", kDocumentRels},
                                                        {"word/styles.xml", kStyles}};
    return parts;
}

std::expected<base::Bytes, std::string> build_builtin_bank_template() {
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    for (const auto& part : builtin_bank_template_parts())
        if (auto added = writer.add({.name = part.name}, base::as_bytes(part.text)); !added)
            return std::unexpected("内置 Word 题库模板写入失败：" + added.error().message);
    // Has to come before the bytes are taken, since a ZIP's central directory follows its entries.
    if (auto finished = writer.finish(); !finished)
        return std::unexpected("内置 Word 题库模板封装失败：" + finished.error().message);
    return std::move(sink.bytes());
}

}  // namespace kevrano::docx
