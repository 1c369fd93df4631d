// The paper writer over a fuzzed template word/document.xml: anchors, splicing, re-parsing and
// the page size and the sections' text width, with content that uses every kind of block and inline.
#include <cstdint>
#include <string_view>

#include "docx/paper/page_setup.hpp"
#include "docx/paper/paper_document.hpp"

namespace {

// Both questions are the same object copied, so every block kind occurs twice in one paper.
kevrano::docx::PaperExportContent sample_content() {
    using namespace kevrano::docx;
    PaperExportQuestion q;
    q.type_code = "single_choice";
    q.type_label = "单选题";
    // The "<" in the text must come out escaped for the written XML to parse again. The image key
    // "img" has to match the key in the relationships map below.
    q.stem_blocks = {RichParagraph{{TextRun{"已知 a<b", {true, false, true, false, false, false}},
                                    FormulaRun{"\\frac{1}{2}+\\sqrt[3]{x}"}, LineBreakRun{},
                                    ImageRun{"img", "图", 40, std::nullopt}}}};
    RichTableCell cell{{RichParagraph{{TextRun{"c", {}}}}}, 2, 1};
    RichTableCell formula{{RichParagraph{{FormulaRun{"\\frac{x^{2}}{a^{2}}-\\frac{y^{2}}{3}=1(a>0)"}}}}, 1, 1};
    RichTableCell picture{{RichParagraph{{ImageRun{"img", "", std::nullopt, std::nullopt}}}}, 1, 1};
    // The first option holds a table with rows of one and three cells; the second option is empty.
    q.option_blocks = {{RichTable{{{cell}, {formula, picture, cell}}}}, {}};
    q.answer_blocks = {RichParagraph{{TextRun{"A", {}}}}};
    PaperExportContent content;
    // The line feed makes the title span two lines.
    content.title = "标题\n第二行";
    content.questions = {q, q};
    content.content_mode = ExportContentMode::PaperAnswersExplanations;
    return content;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    // Content, images and roles are built once and shared by all calls, so a result depends on the
    // input alone.
    static const PaperExportContent content = sample_content();
    static const ExportImageRelationships images{{"img", {"rIdKevranoImage1", 300, 100}}};
    static const PaperStyleRoles roles{{"question", {"<w:pPr><w:jc w:val=\"left\"/></w:pPr>", "<w:rPr/>"}}};
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    DocxLimits limits = standard_docx_limits(false);
    limits.max_xml_depth = 64;
    // The input's length picks the variant: odd sizes pass the style roles, even ones none. Size 7
    // thus runs with roles and a default PageSize below, size 6 without roles and with the
    // explicit one.
    auto written = write_paper_document(document, content, images, size % 2 ? &roles : nullptr, limits);
    // Only a successful write has output to set up; the two calls after it take the raw input even
    // when the writer refused it.
    if (written) (void)apply_paper_page_setup(written->document_xml, 16838, 11906);
    (void)apply_paper_page_setup(document, 11906, 16838);
    (void)section_text_area(document, size % 3 ? PageSize{} : PageSize{16838, 11906});
    return 0;
}
