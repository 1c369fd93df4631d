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
    return 0;
}
