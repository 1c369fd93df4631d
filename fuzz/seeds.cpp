// Writes starting corpora for the fuzz targets from the test fixture builders.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/docx_fixtures.hpp"
#include "support/zip_bytes.hpp"
#include "support/xlsx_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano::test;

void put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A side-seal paragraph, a title with a drawing, a sample with properties, and packages with
// anchors, a theme, a footer and a MathType object.
void template_seeds(const fs::path& root) {
    const std::string seal =
        "<w:p><w:pPr><w:jc w:val='center'/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:drawing "
        "xmlns:wp='http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing' "
        "xmlns:wpg='http://schemas.microsoft.com/office/word/2010/wordprocessingGroup' "
        "xmlns:wps='http://schemas.microsoft.com/office/word/2010/wordprocessingShape'><wp:anchor>"
        "<wp:positionH relativeFrom='margin'><wp:posOffset>-365760</wp:posOffset></wp:positionH>"
        "<wp:positionV relativeFrom='paragraph'><wp:posOffset>12</wp:posOffset></wp:positionV>"
        "<wp:extent cx='400000' cy='9000000'/><wpg:wgp><wpg:grpSpPr><a:chOff x='0'/><a:chExt cx='1000'/></wpg:grpSpPr>"
        "<wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:rPr><w:u/><w:sz w:val='21'/></w:rPr><w:t>班级姓名考号</w:t>"
        "</w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr vert='vert270'/></wps:wsp><wps:wsp><a:off x='250'/>"
        "<a:ext cx='0' cy='5'/><a:prstGeom prst='line'/><a:ln w='9525'><a:prstDash val='dash'/></a:ln></wps:wsp>"
        "</wpg:wgp></wp:anchor></w:drawing><w:t>密封线</w:t></w:r></w:p>";
    put(root / "fuzz_template_paragraph", "seal", seal);
    put(root / "fuzz_template_paragraph", "title",
        "<w:p w:rsidR='1'><w:pPr/><w:r><w:t>a</w:t></w:r><w:hyperlink><w:r><w:pict/></w:r></w:hyperlink>"
        "<mc:AlternateContent/><w:object/></w:p>");
    put(root / "fuzz_template_paragraph", "document", document_xml("<w:p/><w:p><w:r><w:object><o:OLEObject r:id='rId5'/>"
                                                                   "<v:imagedata r:id='rId6'/></w:object></w:r></w:p>"
                                                                   "<w:sectPr><w:pgSz w:w='11906'/></w:sectPr>"));
    const std::string body = "<w:p><w:r><w:t>期中</w:t></w:r></w:p>" + seal +
                             "<w:p><w:r><w:t>1. 题</w:t></w:r></w:p><w:p><w:r><w:t>A. 甲</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p>"
                             "<w:sectPr><w:pgMar w:top='1440' w:left='1800'/><w:cols w:num='2' w:sep='1'/></w:sectPr>";
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels", relationships_xml("")},
        {"word/theme/theme1.xml",
         "<a:theme xmlns:a='http://schemas.openxmlformats.org/drawingml/2006/main'><a:majorFont><a:latin typeface='A'/>"
         "<a:ea typeface=''/><a:font script='Hans' typeface='B'/></a:majorFont></a:theme>"},
        {"word/footer1.xml", "<w:ftr xmlns:w='" + std::string(kW) +
                                 "'><w:p><w:r><w:instrText>PAGE</w:instrText></w:r></w:p></w:ftr>"}};
    const std::string placements("\x01\x02\x03\x05\x00\x02\x03\x80", 8);
    put(root / "fuzz_template_package", "regions", placements + docx_bytes(body, parts));
    // A score grid under the title: grid, row height, a horizontal and a vertical merge, a nested table.
    const std::string grid =
        "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p><w:tbl><w:tblPr><w:tblStyle w:val='a3'/><w:jc w:val='center'/>"
        "<w:tblBorders><w:top w:val='single'/><w:insideH w:val='nil'/></w:tblBorders></w:tblPr><w:tblGrid>"
        "<w:gridCol w:w='1200'/><w:gridCol w:w='900'/></w:tblGrid><w:tr><w:trPr><w:gridBefore w:val='1'/>"
        "<w:trHeight w:val='454' w:hRule='exact'/></w:trPr><w:tc><w:tcPr><w:vMerge w:val='restart'/>"
        "<w:shd w:fill='D9D9D9'/><w:vAlign w:val='center'/></w:tcPr><w:p><w:r><w:t>题号</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:tcPr><w:gridSpan w:val='2'/><w:tcW w:w='2100' w:type='dxa'/></w:tcPr><w:tbl><w:tr><w:tc><w:p/>"
        "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vMerge/><w:tcBorders><w:left "
        "w:val='single'/></w:tcBorders></w:tcPr><w:p/></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>1. 题</w:t></w:r></w:p>";
    put(root / "fuzz_template_package", "table", std::string("\x01\x02\x02\x00\x00\x02\x80\x80", 8) + docx_bytes(grid));
    // A page frame holding the grid, a box and the questions' anchor; the range runs out of a cell.
    const std::string frame = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>卷</w:t></w:r></w:p>" + grid.substr(grid.find("<w:tbl>")) +
                              "<w:sdt><w:sdtPr><w:tag w:val='KX_QUESTIONS'/></w:sdtPr><w:sdtContent><w:p/></w:sdtContent>"
                              "</w:sdt></w:tc></w:tr></w:tbl><w:p><w:r><w:t>尾</w:t></w:r></w:p>";
    put(root / "fuzz_template_package", "frame", std::string("\x01\x02\x07\x00\x00\x02\x80\x80", 8) + docx_bytes(frame));
    const std::string object = compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars("x")))));
    const std::string ole = "<w:p><w:r><w:object><v:shape><v:imagedata r:id='img5'/></v:shape>"
                            "<o:OLEObject Type='Embed' ProgID='Equation.DSMT4' r:id='rId5'/></w:object></w:r></w:p>";
    put(root / "fuzz_template_package", "mathtype",
        std::string("\x01\x01\x01\x00\x00\xff\xff\xff", 8) +
            docx_bytes("<w:p/>" + ole + "<w:p/>",
                       {{"word/_rels/document.xml.rels",
                         relationships_xml(relationship("rId5", "oleObject", "embeddings/oleObject1.bin") +
                                           relationship("img5", "image", "media/image1.png"))},
                        {"word/embeddings/oleObject1.bin", object},
                        {"word/media/image1.png", png(1, 1)}}));
    // A header with a picture, an entity and Chinese text, which the whole-part parse reads through.
    put(root / "fuzz_template_package", "header",
        placements +
            docx_bytes(
                "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>",
                {{"word/_rels/document.xml.rels", relationships_xml(relationship("rId7", "header", "header1.xml"))},
                 {"word/header1.xml", "<?xml version='1.0'?><w:hdr xmlns:w='" + std::string(kW) +
                                          "' xmlns:v='urn:schemas-microsoft-com:vml'><w:p><w:r><w:t>页眉 &amp; "
                                          "标题</w:t></w:r></w:p><w:p><w:r><w:pict><v:shape><v:imagedata "
                                          "src='media/a.png'/></v:shape></w:pict></w:r></w:p></w:hdr>"}}));
    // Parts the template checks refuse: a DOCTYPE in a secondary part, a target above the root.
    put(root / "fuzz_template_package", "parts",
        placements + docx_bytes("<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>",
                                {{"word/_rels/document.xml.rels",
                                  relationships_xml(relationship("rId7", "header", "../%2e%2e/header1.xml") +
                                                    relationship("rId8", "styles", "/word/styles.xml"))},
                                 {"word/styles.xml", "<!DOCTYPE s [<!ENTITY a 'b'>]><w:styles xmlns:w='" +
                                                         std::string(kW) + "'/>"}}));
    // What Word writes: the template it was made from, a footer link and a linked picture.
    const std::string external = " TargetMode='External'";
    const std::string settings = "<w:settings xmlns:w='" + std::string(kW) +
                                 "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
                                 "<w:zoom w:percent='100'/><w:attachedTemplate r:id='rId1'/></w:settings>";
    const std::string word_made = docx_bytes(
        "<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p><w:p><w:r><w:drawing><a:blip r:link='rId9'/></w:drawing>"
        "</w:r></w:p>",
        {{"word/_rels/document.xml.rels",
          relationships_xml(relationship("rIdF", "footer", "footer1.xml") +
                            relationship("rId9", "image", "file:///C:\\p\\a.png", external))},
         {"word/footer1.xml", "<w:ftr xmlns:w='" + std::string(kW) +
                                  "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
                                  "<w:p><w:hyperlink r:id='rIdL'><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p></w:ftr>"},
         {"word/_rels/footer1.xml.rels", relationships_xml(relationship("rIdL", "hyperlink", "https://x.cn/", external))},
         {"word/settings.xml", settings},
         {"word/_rels/settings.xml.rels",
          relationships_xml(relationship("rId1", "attachedTemplate", "file:///C:\\T\\x.dotm", external))}});
    put(root / "fuzz_template_package", "word-made", placements + word_made);
    put(root / "fuzz_zip_package", "word-made", word_made);
    put(root / "fuzz_style_profile", "profile",
        R"({"schemaVersion":1,"sourceRange":{"startParagraphIndex":1,"endParagraphIndex":4},"roles":{"question":)"
        R"({"sourceParagraphIndex":2,"paragraphProperties":"3C773A7050722F3E","runProperties":""}}})");
    put(root / "fuzz_style_profile", "array", R"([1,null,{"a":[3,"0a"]}])");
    put(root / "fuzz_style_profile", "hex", R"("0A0bff")");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path root = argv[1];
    const std::string body =
        "<w:p><w:r><w:t>a&amp;b</w:t></w:r><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>"
        "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>"
        "<w:sdt><w:sdtPr><w:tag w:val='KX_QUESTIONS'/></w:sdtPr><w:sdtContent><w:p/></w:sdtContent></w:sdt>"
        "<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p>"
        "<w:p><w:r><w:drawing><a:blip r:embed='rId1'/></w:drawing></w:r></w:p>"
        "<w:p><w:r><w:drawing><wp:inline xmlns:wp='http://schemas.openxmlformats.org/drawingml/2006/"
        "wordprocessingDrawing'><wp:extent cx='1440000' cy='1080000'/><a:graphic><a:blip r:embed='rId1'/>"
        "</a:graphic></wp:inline></w:drawing></w:r></w:p>";
    const std::vector<std::string> xml{document_xml(body), content_types_xml(), root_relationships_xml(),
                                       "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
                                       "<?xml version='1.0'?><a b='&#9;'/>"};
    for (std::size_t i = 0; i < xml.size(); ++i) {
        put(root / "fuzz_xml", std::to_string(i), xml[i]);
        put(root / "fuzz_document", std::to_string(i), xml[i]);
    }
    put(root / "fuzz_image_probe", "png", png(3, 2));
    put(root / "fuzz_image_probe", "jpeg", jpeg(30, 20));
    const std::map<std::string, std::string> parts{
        {"word/_rels/document.xml.rels", relationships_xml(relationship("rId1", "image", "media/image1.png"))},
        {"word/media/image1.png", png(4, 3)},
        {"word/settings.xml", "<w:settings/>"}};
    const std::string package = docx_bytes(body, parts);
    auto stored = docx_entries("<w:p/>");
    for (auto& e : stored) e.deflate = false;
    for (const auto& target : {"fuzz_zip_package", "fuzz_edit_round_trip"}) {
        put(root / target, "package", package);
        put(root / target, "stored", zip_bytes(stored));
        put(root / target, "prepended", zip_bytes(archive(docx_entries("<w:p/>"), "MZ", "comment")));
    }
    // A main part under another name, and pictures the import leaves out.
    std::string moved_types = content_types_xml();
    moved_types.replace(moved_types.find("/word/document.xml"), 18, "/word/document2.xml");
    const std::string emf = std::string("\x01\x00\x00\x00", 4) + std::string(36, '\0') + " EMF" + std::string(40, '\0');
    put(root / "fuzz_zip_package", "moved-main-part",
        zip_bytes(std::vector<FixtureEntry>{
            entry("[Content_Types].xml", moved_types, true),
            entry("_rels/.rels", relationships_xml(relationship("rId1", "officeDocument", "/word/document2.xml")), true),
            entry("word/document2.xml", document_xml(body), true),
            entry("word/_rels/document2.xml.rels",
                  relationships_xml(relationship("rId1", "image", "media/image1.emf")), true),
            entry("word/media/image1.emf", emf, true)}));
    // What the import leaves out or mends: a MathType object in a formula and one in a text box, a
    // chart with its workbook, a Visio package, an absolute picture name, a JPEG without its end, and
    // a compound file in the place of a package.
    const std::string equation_part = compound_file(mtef::native(mtef::equation(mtef::line(mtef::chars("x")))));
    const std::string ole = "<w:r><w:object><o:OLEObject Type='Embed' ProgID='Equation.DSMT4' r:id='rId5'/></w:object></w:r>";
    put(root / "fuzz_zip_package", "objects",
        docx_bytes("<w:p><m:oMath><m:r>" + ole + "</m:r></m:oMath><w:r><w:drawing><c:chart "
                   "xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' r:id='rId7'/></w:drawing></w:r>"
                   "<w:r><w:object><o:OLEObject Type='Embed' ProgID='Visio.Drawing.15' r:id='rId8'/></w:object></w:r>"
                   "<w:r><w:drawing><a:blip r:embed='rId1'/></w:drawing></w:r></w:p><w:p><w:r><w:pict><v:textbox>"
                   "<w:txbxContent><w:p>" + ole + "</w:p></w:txbxContent></v:textbox></w:pict></w:r><w:del>" + ole +
                   "</w:del></w:p>",
                   {{"word/_rels/document.xml.rels",
                     relationships_xml(relationship("rId5", "oleObject", "/word/embeddings/oleObject1.bin") +
                                       relationship("rId7", "chart", "charts/chart1.xml") +
                                       relationship("rId8", "package", "embeddings/Microsoft_Visio_Drawing.vsdx") +
                                       relationship("rId1", "image", "/word/media/image1.jpeg"))},
                    {"word/embeddings/oleObject1.bin", equation_part},
                    {"word/charts/chart1.xml", "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart'/>"},
                    {"word/charts/_rels/chart1.xml.rels",
                     relationships_xml(relationship("rId1", "package", "../embeddings/Microsoft_Excel_Worksheet.xlsx"))},
                    {"word/embeddings/Microsoft_Excel_Worksheet.xlsx", "PK"},
                    {"word/embeddings/Microsoft_Visio_Drawing.vsdx", "PK"},
                    {"word/media/image1.jpeg", jpeg(8, 8).substr(0, jpeg(8, 8).size() - 2)}}));
    put(root / "fuzz_zip_package", "encrypted", compound_file(std::string(700, 'e'), {.entry_name = "EncryptedPackage"}));
    put(root / "fuzz_zip_package", "word97", compound_file(std::string(700, 'w'), {.entry_name = "WordDocument"}));
    put(root / "fuzz_image_probe", "jpeg-without-end", jpeg(30, 20).substr(0, jpeg(30, 20).size() - 2));
    put(root / "fuzz_image_probe", "png-trailing", png(3, 2) + "WPS");
    put(root / "fuzz_mathtype", "census",
        std::string(1, '\3') + document_xml("<w:p><m:oMath><m:r>" + ole + "</m:r></m:oMath>" + ole +
                                            "<w:r><w:object><o:OLEObject Type='Link' ProgID='Excel.Sheet.12' "
                                            "r:id='rId6'/></w:object></w:r></w:p>"));
    put(root / "fuzz_image_probe", "emf", emf);
    put(root / "fuzz_image_probe", "svg", "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'/>");
    put(root / "fuzz_document", "text-box",
        document_xml("<w:p><w:r><mc:AlternateContent xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/"
                     "2006'><mc:Choice><w:txbxContent><w:p><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></w:p>"
                     "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>y</w:t></w:r></w:p>"
                     "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>"));
    using namespace kevrano::test::mtef;
    const std::string mtef_bytes =
        equation(line(chars("x+1")) + tmpl(11, 0, line(chars("1")) + line(chars("2"))) +
                 matrix(2, 2, line(chars("a")) + line(chars("b"))) + pile(line(ch(0x03B1, "\x02"))));
    put(root / "fuzz_mathtype", "mtef", std::string(1, '\0') + mtef_bytes);
    put(root / "fuzz_mathtype", "native", std::string(1, '\1') + compound_file(native(mtef_bytes)));
    put(root / "fuzz_mathtype", "large",
        std::string(1, '\1') + compound_file(native(mtef_bytes + std::string(5000, '\0'))));
    // MathType 7's records: its preamble, the long form of a later record's length, colour.
    put(root / "fuzz_mathtype", "mathtype7",
        std::string(1, '\0') + mathtype7_preamble() + tex_input_record(std::string(260, 'x')) +
            std::string("\x10\x00\x00\x00\x00\x00\x00\x00\x0F\x00", 10) + chars("y") + end() + end());
    // Styles as the preferences and font style definitions set them, and a condition after cases.
    put(root / "fuzz_mathtype", "styles",
        std::string(1, '\0') +
            equation(
                std::string("\x12\x00\x00\x00\x03\x01\x00\x01\x02\x01\x00\x08\x01\x03", 14) +
                std::string("\x02\x00\x81", 3) + std::string("k\0", 2) + std::string("\x02\x00\x7F", 3) +
                std::string("m\0", 2) +
                tmpl(2, 1, line(std::string("\x04\x00\x01\x01", 4) + line(chars("a")) + line(chars("b")) + end())) +
                chars(",x")));
    put(root / "fuzz_mathtype", "scan",
        std::string(1, '\2') + document_xml("<w:p><w:r><w:t>a</w:t></w:r><w:r><w:object><o:OLEObject Type='Embed' "
                                            "ProgID='Equation.DSMT4' r:id='rId5'/></w:object></w:r></w:p>"));
    for (const auto& [name, text] :
         std::map<std::string, std::string>{{"empty", ""}, {"one", "YQ=="}, {"two", "YWI="}, {"three", "YWJj"}})
        put(root / "fuzz_base64", name, text);
    put(root / "fuzz_rich_content_html", "slot",
        "<p>a<b>b</b><img src='x' data-resource-id='r1'><span data-latex='x^2'>x</span></p><ol><li>1</li></ol>"
        "<table><tr><td>c</td></tr></table>a b 1");
    put(root / "fuzz_rich_content_html", "broken", "<p><i>a</p><br/>&amp;&#x4e2d;<img data-resource-id>");
    const std::string slot = R"({"schemaVersion":1,"html":"<p>a</p>","plainText":"a"})";
    put(root / "fuzz_question_records", "slot", slot);
    put(root / "fuzz_question_records", "question",
        R"({"id":"q","type":"single_choice","stem":)" + slot + R"(,"options":[{"id":"o","position":0,"content":)" +
            slot + R"(}],"answer":)" + slot + R"(,"explanation":)" + slot +
            R"(,"subjectId":"s","chapterId":"c","subjectName":"数学","chapterName":"一","tags":["t"],)"
            R"("createdAt":1,"updatedAt":2,"contentVersion":3,"resourceRefs":[{"nodeId":"n","resourceId":"r","contentSlot":"stem","optionId":null}]})");
    put(root / "fuzz_draft_records", "review",
        R"({"schemaVersion":1,"sourceFileName":"a.docx","sourceFileSize":1,"parserVersion":"w1","importSessionId":null,)"
        R"("sourceItemCount":2,"omittedItemCount":1,"activeItemId":null,"items":[{"id":"i","ordinal":1,"selected":true,)"
        R"("payload":{"id":null,"questionId":null,"type":"t","stem":)" +
            slot + R"(,"options":[],"answer":)" + slot + R"(,"explanation":)" + slot +
            R"(,"subjectId":"","chapterId":"","tagIds":[],"resourceRefs":[],)"
            R"("baseContentVersion":null},"status":"ok","diagnostic":null,"duplicateKind":"exact","candidate":)"
            R"({"id":"c","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","similarityPercent":90,)"
            R"("contentVersion":1},"action":"keep","needsCheck":false,"checkError":null}]})");
    // Canonical ids, a formula and a picture: what passes the readers and goes deep into validation.
    const std::string rich =
        R"({"schemaVersion":1,"html":"<p>a<span data-latex=\"x^2\"></span><img data-resource-id=\")"
        R"(01900000-0000-7000-8000-00000000000a\" data-node-id=\"01900000-0000-7000-8000-0000000000b1\"></p>",)"
        R"("plainText":"a"})";
    const std::string draft =
        R"({"id":null,"questionId":null,"type":"single_choice","stem":)" + rich +
        R"(,"options":[{"id":"01900000-0000-7000-8000-0000000000c1","position":0,"content":)" + slot +
        R"(},{"id":"01900000-0000-7000-8000-0000000000c2","position":1,"content":)" + slot + R"(}],"answer":)" +
        slot + R"(,"explanation":)" + slot +
        R"(,"subjectId":"","chapterId":"","tagIds":[],"resourceRefs":[{"nodeId":)"
        R"("01900000-0000-7000-8000-0000000000b1","resourceId":"01900000-0000-7000-8000-00000000000a",)"
        R"("contentSlot":"stem","optionId":null}],"baseContentVersion":null})";
    put(root / "fuzz_question_records", "draft", draft);
    put(root / "fuzz_draft_records", "valid",
        R"({"schemaVersion":1,"sourceFileName":"a.docx","sourceFileSize":1,"parserVersion":"w1","importSessionId":null,)"
        R"("sourceItemCount":2,"omittedItemCount":0,"activeItemId":null,"items":[{"id":)"
        R"("01900000-0000-7000-8000-0000000000d1","ordinal":2,"selected":true,"payload":)" +
            draft +
            R"(,"status":"ok","diagnostic":null,"duplicateKind":"suspected","candidate":{"id":)"
            R"("01900000-0000-7000-8000-0000000000e1","type":"single_choice","stemPreview":"p","subjectName":"s",)"
            R"("chapterName":"c","similarityPercent":90,"contentVersion":0,"sourceKind":"import-item",)"
            R"("sourceOrdinal":1},"action":"keep","needsCheck":false,"checkError":null}]})");
    put(root / "fuzz_paper_records", "config",
        R"({"subjectId":"s","chapterIds":["c"],"questionTypeCounts":{"single_choice":2}})");
    put(root / "fuzz_paper_records", "paper",
        R"({"id":"","title":"t","compositionMode":"manual","generationConfig":null,"status":"draft","items":[],)"
        R"("exportContentMode":"paper_only","subjectSummaryText":"","preferredTemplateId":null,"layout":null,)"
        R"("layoutUpdatedAt":null,"rowVersion":0,"createdAt":0,"updatedAt":0,"savedAt":null,"lastSavedAt":null})");
    put(root / "fuzz_paper_records", "layout", R"({"pageSetup":null})");
    const std::vector<std::pair<std::string, std::string>> payload{
        {"database/kevrano.sqlite3", std::string(3000, 'd')}, {"resources/images/ab/x.png", "png"}, {"templates/t.docx", "t"}};
    auto stored_backup = backup_zip_of(payload);
    for (auto& e : stored_backup.entries) e.deflate = false;
    for (const auto& target : {"fuzz_backup_zip_structure", "fuzz_validate_backup_archive"}) {
        put(root / target, "backup", zip_bytes(backup_zip_of(payload)));
        put(root / target, "stored", zip_bytes(stored_backup));
        put(root / target, "commented", zip_bytes(archive(backup_zip_of(payload).entries, "", "comment")));
    }
    put(root / "fuzz_backup_manifest", "manifest", manifest_json_for(payload));
    put(root / "fuzz_backup_manifest", "array",
        R"(["kevrano-rmz-backup",1,5,"v",7,"{0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B}",[["database/kevrano.sqlite3",{"database":null},2,"x"]]])");
    const std::string summary =
        R"({"databaseUuid":"u","databaseSchemaVersion":21,"questionCount":1,"paperCount":0,"templateCount":0,)"
        R"("resourceCount":0})";
    const std::string id = "0190a5b6-0000-7000-8000-000000000001";
    put(root / "fuzz_restore_state", "plan",
        R"({"version":1,"operationId":")" + id + R"(","restoreToken":")" + id +
            R"(","createdAt":1,"expiresAt":2,"sourceDisplayFilename":"a.rmz","archiveSha256Hex":"h",)"
            R"("sourceDatabaseUuid":"u","incomingSummary":)" + summary + R"(,"incomingTreeSha256Hex":"t"})");
    put(root / "fuzz_restore_state", "journal",
        R"({"version":1,"operationId":")" + id + R"(","restoreToken":")" + id +
            R"(","scheduledAt":1,"sourceDatabaseUuid":"u","archiveSha256Hex":"h","incomingSummary":)" + summary +
            R"(,"incomingTreeSha256Hex":"t","preRestoreBackup":{"id":"b","backupKind":"pre_restore","status":"ready",)"
            R"("displayFilename":"p.rmz","formatVersion":1,"databaseSchemaVersion":21,"sourceDatabaseUuid":"u",)"
            R"("sourceAppVersion":"0.1.0","archiveSha256Hex":null,"manifestSha256Hex":null,"archiveByteSize":1,)"
            R"("payloadFileCount":0,"payloadByteSize":0,"createdAt":1,"completedAt":2,"fileAvailable":true,)"
            R"("errorCode":null,"errorMessage":null},"rescueMode":false})");
    put(root / "fuzz_restore_state", "result",
        R"({"operationId":")" + id + R"(","outcome":"success","restoredDatabaseUuid":"u",)"
            R"("preRestoreBackupFilename":null,"summary":)" + summary + R"(,"durationMs":5,"warnings":["w"],)"
            R"("errorMessage":null})");
    put(root / "fuzz_restore_state", "request",
        R"({"restoreToken":")" + id + R"(","expectedArchiveSha256Hex":"h","confirmedCurrentDataReplacement":true})");
    put(root / "fuzz_data_move_state", "plan",
        R"({"version":1,"operationId":")" + id + R"(","moveToken":")" + id +
            R"(","createdAt":1,"expiresAt":1800001,"sourceDataRoot":"/home/t/vazo","targetDataRoot":"/mnt/新",)"
            R"("sourceDatabaseUuid":"u","estimatedFileCount":3,"estimatedByteSize":300})");
    put(root / "fuzz_data_move_state", "pending",
        R"({"version":1,"recordId":")" + id + R"(","createdAt":-5,"operationId":")" + id +
            R"(","state":"pending","activeDataRoot":"/mnt/新","fallbackDataRoot":"/home/t/vazo",)"
            R"("sourceDatabaseUuid":"u","targetTreeSha256Hex":")" + std::string(64, 'a') +
            R"(","copiedFileCount":3,"copiedByteSize":300,"durationMs":5,"errorMessage":null})");
    put(root / "fuzz_data_move_state", "rolled_back",
        R"({"version":1,"recordId":"{0190A5B6-0000-7000-8000-000000000001}","createdAt":9223372036854775807,)"
        R"("operationId":"urn:uuid:)" + id + R"(","state":"rolled_back","activeDataRoot":"/a",)"
            R"("sourceDatabaseUuid":"u","targetTreeSha256Hex":"x","copiedFileCount":0,"copiedByteSize":0,)"
            R"("durationMs":-1,"errorMessage":"目标数据目录在重启前发生变化，已拒绝切换。"})");
    put(root / "fuzz_data_move_state", "request",
        R"({"moveToken":")" + id + R"(","expectedSourceDataRoot":"/a","expectedTargetDataRoot":"/b",)"
            R"("confirmedKeepOldData":true})");
    put(root / "fuzz_paper_writer", "anchors",
        document_xml("<w:p><w:r><w:t>{{KX_TITLE}}</w:t></w:r></w:p><w:sdt><w:sdtPr><w:tag w:val=\"KX_QUESTIONS\"/>"
                     "</w:sdtPr><w:sdtContent><w:p/></w:sdtContent></w:sdt><w:p><w:r><w:t>{{KX_ANSWERS}}</w:t></w:r>"
                     "</w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\" w:orient=\"portrait\"/></w:sectPr>"));
    put(root / "fuzz_paper_writer", "marker",
        "<document xmlns=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><body><p><r><t>"
        "{{KX_QUESTIONS}}</t></r></p><sectPr><pgSz w=\"11906\" h=\"16838\"/></sectPr></body></document>");
    put(root / "fuzz_latex_omml", "school",
        R"(\sum\limits_{i=1}^{n}\frac{a_i}{\sqrt[3]{b}}+\lim_{x\to 0}\sin x\le\binom{n}{k}\text{ if }\alpha)");
    put(root / "fuzz_latex_omml", "structures",
        R"(\left(\begin{pmatrix}1&0\\0&1\end{pmatrix}\middle|\begin{cases}x&x>0\end{cases}\right.)"
        R"(\overbrace{a}^{n}\overset{\frown}{AB}\hat{x}\boxed{\cancel{y}}\not=\mathbb{R}\operatorname{sgn})");
    put(root / "fuzz_latex_omml", "exam",
        R"(\def\v#1{\vec{#1}}\newcommand{\pd}[2]{\frac{#1}{#2}}\textcircled{4}\v a\pd{f}{x}\\)"
        R"(\text{\textsf{A~B}\textcircled{21}}\rule[0.3em]{2em}{0.4pt}\foo[1]{x}\\)");
    put(root / "fuzz_latex_omml", "rules",
        R"(\begin{array}{|l*{2}{c:r}|}\hline a&b&c\\\hdashline d\end{array}\tag{1}\textcircled{\mathrm{x}})"
        R"(\mathrel{\text{or}}\def\a{\a\a}\a)");
    const std::string book = xlsx_bytes(
        {{"题库", text_row(1, {"题型", "题干", "答案"}) +
                      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c><f t=\"shared\" si=\"0\"/><v>2.5</v></c>"
                      "<c r=\"C2\" t=\"b\"><v>1</v></c></row>"},
         {"说明", "", "hidden"}},
        {"单选题"});
    for (const auto& target : {"fuzz_xlsx_workbook", "fuzz_xlsx_archive"}) put(root / target, "book", book);
    put(root / "fuzz_xlsx_archive", "names", "xl\\..\\C:/a/./b");
    const std::string math = "<m:oMath xmlns:m='http://schemas.openxmlformats.org/officeDocument/2006/math'>";
    const std::vector<std::string> omml{
        math + "<m:f><m:fPr><m:type m:val='lin'/></m:fPr><m:num><m:r><m:t>a</m:t></m:r></m:num>"
               "<m:den><m:r><m:t>b</m:t></m:r></m:den></m:f></m:oMath>",
        math + "<m:nary><m:naryPr><m:chr m:val='&#x2211;'/><m:subHide/></m:naryPr><m:sub/><m:sup><m:r><m:t>n"
               "</m:t></m:r></m:sup><m:e><m:r><m:t>sin x</m:t></m:r></m:e></m:nary></m:oMath>",
        math + "<m:d><m:dPr><m:begChr m:val='{'/><m:endChr m:val=''/></m:dPr><m:e><m:eqArr><m:e><m:r><m:t>x"
               "</m:t></m:r></m:e></m:eqArr></m:e></m:d><m:func><m:fName><m:limLow><m:e><m:r><m:t>lim</m:t></m:r>"
               "</m:e><m:lim><m:r><m:t>n</m:t></m:r></m:lim></m:limLow></m:fName><m:e><m:m><m:mr><m:e><m:r><m:t>1"
               "</m:t></m:r></m:e></m:mr></m:m></m:e></m:func></m:oMath>",
        math + "<m:rad><m:deg><m:r><m:t>3</m:t></m:r></m:deg><m:e><m:acc><m:accPr><m:chr m:val='&#x20D7;'/>"
               "</m:accPr><m:e><m:r><m:t>&amp;#</m:t></m:r></m:e></m:acc></m:e></m:rad></m:oMath>",
        math + "<m:phant><m:phantPr><m:show m:val='0'/><m:zeroWid/></m:phantPr><m:e><m:r><m:rPr><m:sty m:val='b'/>"
               "</m:rPr><m:t>e&#x1D41E;&#x211D;</m:t></m:r></m:e></m:phant><m:borderBox><m:borderBoxPr><m:hideTop/>"
               "<m:hideBot/><m:hideLeft/><m:hideRight/><m:strikeBLTR/></m:borderBoxPr><m:e><m:sSup><m:e><m:r><m:rPr>"
               "<m:nor/></m:rPr><m:t>if &#x2211;</m:t></m:r></m:e><m:sup><m:r><m:t>&#x2033;x&#x0338;</m:t></m:r>"
               "</m:sup></m:sSup></m:e></m:borderBox><m:eqArr><m:e><m:r><m:rPr><m:scr m:val='fraktur'/></m:rPr>"
               "<m:t>x&amp;=1</m:t></m:r></m:e></m:eqArr></m:oMath>",
        math + "<m:r><m:t>&#x2463;k&#x033F;x&#x0333;&#x2192;</m:t></m:r><m:nary><m:naryPr><m:chr m:val='&#x2211;'/>"
               "</m:naryPr><m:sub/><m:sup/><m:e/></m:nary><m:acc><m:accPr><m:chr m:val='&#x033F;'/></m:accPr>"
               "<m:e/></m:acc></m:oMath>",
        // Lines and numbers of a displayed equation, a bold limit, text with ligatures.
        "<m:oMathPara xmlns:m='http://schemas.openxmlformats.org/officeDocument/2006/math' "
        "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'><m:oMath><m:r><m:t>a</m:t></m:r>"
        "<m:r><w:br/></m:r><m:eqArr><m:e><m:r><m:t>x&amp;=1#(1)#</m:t></m:r></m:e></m:eqArr></m:oMath><m:oMath>"
        "<m:func><m:fName><m:r><m:rPr><m:sty m:val='b'/></m:rPr><m:t>lim</m:t></m:r></m:fName><m:e><m:r><m:rPr>"
        "<m:nor/></m:rPr><m:t>--''&#x3B1;&#x20DD;</m:t></m:r></m:e></m:func></m:oMath></m:oMathPara>",
        // Fields: an instruction in runs and in w:instrText, one field inside another's instruction.
        "<m:oMath xmlns:m='http://schemas.openxmlformats.org/officeDocument/2006/math' "
        "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'><m:r><w:fldChar w:fldCharType='begin'/>"
        "</m:r><m:r><m:t>= </m:t></m:r><m:r><w:fldChar w:fldCharType='begin'/></m:r><m:r><w:instrText> SEQ x"
        "</w:instrText></m:r><m:r><w:fldChar w:fldCharType='separate'/></m:r><m:r><m:t>1</m:t></m:r><m:r>"
        "<w:fldChar w:fldCharType='end'/></m:r><m:r><w:fldChar w:fldCharType='separate'/></m:r><m:r><m:t>1</m:t>"
        "</m:r><m:r><w:fldChar w:fldCharType='end'/></m:r><w:fldSimple w:instr='SEQ'><m:r><m:t>2</m:t></m:r>"
        "</w:fldSimple></m:oMath>"};
    for (std::size_t i = 0; i < omml.size(); ++i) put(root / "fuzz_omml_latex", std::to_string(i), omml[i]);
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"address", "https://Cloud.Example.com:8443\n/api/v1/sync/pull?cursor=5&limit=500"},
             {"hosts", "http://[::ffff:127.0.0.1]:80/a/../b?q#f\n//0x7f.1/%2e%2E/c"},
             {"idna", "https://b\xC3\xBC" "cher.example\n../x"},
             {"opaque", "localhost:8080\n#frag"}})
        put(root / "fuzz_cloud_url", name, text);
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"auth", R"({"user":{"id":"u","username":"n","email":null,"created_at":"c"},"access_token":"a",)"
                      R"("refresh_token":"r","refresh_expires_at":"e"})"},
             {"error", R"({"error":{"code":"X","message":"m"}})"},
             {"pull", R"({"changes":[{"entityKind":"tag","entityId":"t","revision":1,"changeCursor":2,"deleted":false,)"
                      R"("payload":{"id":"t","name":"n","nameKey":"n","createdAtMs":1,"updatedAtMs":2},"contentHash":"h"}],)"
                      R"("nextCursor":2,"hasMore":false})"},
             {"push", R"({"results":[{"mutationId":"m","status":"applied","current":null}]})"},
             {"floats", R"({"a":1.50,"b":1E16,"c":-0.0,"d":[1e-7,"\u0001"]})"},
             {"question", R"({"id":"q","questionType":"t","subjectId":"s","chapterId":"c","contentSchemaVersion":1,)"
                          R"("stem":{},"answer":null,"explanation":[],"stemPlain":"","optionsPlain":"","answerPlain":"",)"
                          R"("explanationPlain":"","tagsPlain":"","fingerprintVersion":1,"exactFingerprintHex":"",)"
                          R"("contentVersion":1,"createdAtMs":0,"updatedAtMs":0,"options":[],"tags":[["q","t",1]],)"
                          R"("resourceRefs":[]})"},
             {"session", R"({"refreshToken":"r","refreshExpiresAt":"e","user":["u","n",null,"c"]})"}})
        put(root / "fuzz_cloud_records", name, text);
    // A good page (its digests made by the double) and a stored deletion; HTML with pairs.
    put(root / "fuzz_sync_page", "page",
        R"({"changes":[{"entityKind":"subject","entityId":"s","revision":1,"changeCursor":3,"deleted":false,)"
        R"("payload":{"a":1.5,"b":2.0,"c":1e+16},"contentHash":"cba45ccd5a8fd537a2ac6298e5853849bd7733198e5cf5a529a270d674deedbc"},)"
        R"({"entityKind":"tag","entityId":"t","revision":2,"changeCursor":4,"deleted":true,"payload":null,)"
        R"("contentHash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}],"nextCursor":4,"hasMore":true})");
    put(root / "fuzz_sync_page", "push",
        R"({"results":[{"mutationId":"m","status":"conflict","current":{"entityKind":"tag","entityId":"t",)"
        R"("revision":2,"changeCursor":4,"deleted":true,"payload":null,)"
        R"("contentHash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},)"
        R"({"mutationId":"n","status":"applied","current":null}]})");
    put(root / "fuzz_sync_page", "envelope",
        R"({"contentHash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","deleted":true,)"
        R"("payload":null,"revision":4})");
    put(root / "fuzz_resource_id_rewrite", "html",
        "L C A B\n<p><img data-resource-id=\"C\" src=x><img DATA-Resource-Id = 'A'/><img data-resource-id=L/>"
        "<i x-data-resource-id=\"C\" data-resource-idx='C' data-resource-id=\"\"></p>data-resource-id=\"C");
    put(root / "fuzz_resource_id_rewrite", "question",
        "L C\n{\"id\":\"q\",\"subjectId\":\"s\",\"chapterId\":\"c\",\"stem\":{\"html\":\"<img data-resource-id='C'>\","
        "\"document\":{\"content\":[{\"attrs\":{\"resourceId\":\"C\"}}]}},\"options\":[{\"content\":{\"html\":\"\"}}],"
        "\"tags\":[{\"tagId\":\"t\"}],\"resourceRefs\":[{\"resourceId\":\"C\"}]}");
    // The first byte picks the kind (0 question type ... 5 question).
    for (const auto& [name, text] : std::map<std::string, std::string>{
             {"chapter", std::string(1, '\2') + R"({"id":"E","subjectId":"local","name":"n","nameKey":"n","sortOrder":1,)"
                                                R"("createdAtMs":1,"updatedAtMs":1})"},
             {"picture", std::string(1, '\4') + R"({"id":"E","sha256Hex":"7899d6ced52159786ff083934df42788da01a30b7ed9bb7756d7f3f5a94ef685",)"
                                                R"("resourceKind":"image","mimeType":"image/png","originalFilename":"a.png",)"
                                                R"("byteSize":68,"intrinsicWidthPx":2,"intrinsicHeightPx":2,)"
                                                R"("availabilityStatus":"ready","createdAtMs":1,"dataBase64":)"
                                                R"("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAC0lEQVR4nGNgQAYAAA4AAamRc7EAAAAASUVORK5CYII="})"},
             {"type", std::string(1, '\0') + R"({"code":"E","name":"n","nameKey":"n","behavior":"single_choice",)"
                                             R"("isBuiltin":false,"isEnabled":true,"sortOrder":0,"defaultOptions":["A"],)"
                                             R"("createdAtMs":1,"updatedAtMs":1,"aliases":[]})"},
             {"question", std::string(1, '\5') +
                              R"({"id":"E","questionType":"t","subjectId":"cloud","chapterId":"E","contentSchemaVersion":1,)"
                              R"("stem":{"schemaVersion":1,"html":"<img data-resource-id='R1'>","plainText":"",)"
                              R"("document":{"c":[{"resourceId":"R1"}]}},"answer":{"schemaVersion":1,"html":"",)"
                              R"("plainText":""},"explanation":{"schemaVersion":1,"html":"","plainText":""},)"
                              R"("stemPlain":"","optionsPlain":"","answerPlain":"","explanationPlain":"","tagsPlain":"",)"
                              R"("fingerprintVersion":1,"exactFingerprintHex":"","contentVersion":1,"createdAtMs":0,)"
                              R"("updatedAtMs":0,"options":[{"id":"o","questionId":"E","position":0,"content":)"
                              R"({"schemaVersion":1,"html":"x","plainText":"x"},"plainText":"x","createdAtMs":0,)"
                              R"("updatedAtMs":0}],"tags":[{"questionId":"E","tagId":"cloud","createdAtMs":1}],)"
                              R"("resourceRefs":[{"id":"f","questionId":"E","optionId":null,"resourceId":"R1",)"
                              R"("contentSlot":"stem","nodeId":"n","createdAtMs":1}]})"}})
        put(root / "fuzz_sync_payloads", name, text);
    put(root / "fuzz_protected_blob", "short", "KVP1");
    put(root / "fuzz_protected_blob", "blob", "KVP1" + std::string(12, '\1') + "cipher" + std::string(16, '\2'));
    template_seeds(root);
    return 0;
}
