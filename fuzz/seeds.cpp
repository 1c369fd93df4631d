// Writes starting corpora for the fuzz targets from the test fixture builders.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/docx_fixtures.hpp"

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
        "<w:p><w:pPr><w:jc w:val='center'/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:drawing><wp:anchor>"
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
        "<w:p><w:r><w:drawing><a:blip r:embed='rId1'/></w:drawing></w:r></w:p>";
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
    using namespace kevrano::test::mtef;
    const std::string mtef_bytes =
        equation(line(chars("x+1")) + tmpl(11, 0, line(chars("1")) + line(chars("2"))) +
                 matrix(2, 2, line(chars("a")) + line(chars("b"))) + pile(line(ch(0x03B1, "\x02"))));
    put(root / "fuzz_mathtype", "mtef", std::string(1, '\0') + mtef_bytes);
    put(root / "fuzz_mathtype", "native", std::string(1, '\1') + compound_file(native(mtef_bytes)));
    put(root / "fuzz_mathtype", "large",
        std::string(1, '\1') + compound_file(native(mtef_bytes + std::string(5000, '\0'))));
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
    put(root / "fuzz_paper_records", "config",
        R"({"subjectId":"s","chapterIds":["c"],"questionTypeCounts":{"single_choice":2}})");
    put(root / "fuzz_paper_records", "paper",
        R"({"id":"","title":"t","compositionMode":"manual","generationConfig":null,"status":"draft","items":[],)"
        R"("exportContentMode":"paper_only","subjectSummaryText":"","preferredTemplateId":null,"layout":null,)"
        R"("layoutUpdatedAt":null,"rowVersion":0,"createdAt":0,"updatedAt":0,"savedAt":null,"lastSavedAt":null})");
    put(root / "fuzz_paper_records", "layout", R"({"pageSetup":null})");
    template_seeds(root);
    return 0;
}
