/*
 * Turns the OLE objects that an import set aside into visible marks in the paragraph text and into
 * warnings for the teacher. Each object gets a warning; if its paragraph exists, its mark is also
 * inserted at its character offset, and what stands after it in that paragraph is moved along.
 * Offsets count characters, not bytes, so marks are measured in characters too.
 * mark_left_out_pictures cannot see the object list, so it has to run after this code: its marks
 * would leave the object offsets behind the text.
 */
#include "api/docx/left_out_objects.hpp"

#include "api/docx/analysis.hpp"
#include "api/docx/left_out_pictures.hpp"
#include "base/saturating.hpp"
#include "docx/package/part_rules.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {
namespace {

// What the teacher knows the object as, from the program that made it.
std::string object_kind(std::string_view prog_id) {
    const std::string lower = docx::ascii_lowercase_copy(prog_id);
    struct Known {
        std::string_view prefix, kind;
    };
    // The first matching prefix wins, so a longer prefix has to stand before a shorter one it
    // begins with: "Excel.Chart.8" must meet "excel.chart" before "excel.", or a chart would be
    // called a workbook.
    static constexpr Known kKnown[] = {
        {"visio.", "Visio 绘图"},      {"excel.chart", "Excel 图表"},       {"excel.", "Excel 表格"},
        {"word.", "Word 文档"},        {"powerpoint.", "PowerPoint 演示文稿"}, {"package", "文件包"},
        {"acroexch.", "PDF 文档"},     {"acrobat.", "PDF 文档"},           {"equation.", "MathType 公式"},
        {"paint.", "画图"},            {"ket.", "WPS 表格"},               {"wps.", "WPS 文档"},
    };
    for (const Known& known : kKnown)
        if (lower.starts_with(known.prefix)) return std::string(known.kind);
    // An unknown program is shown by its own id, in its original case.
    return prog_id.empty() ? "类型不明" : std::string(prog_id);
}

bool is_equation(const docx::SetAsideObject& object) {
    return docx::ascii_lowercase_copy(object.prog_id).starts_with("equation.");
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one per
// character. "[MathType 公式未导入]" is 26 bytes long but counts as 16.
std::uint64_t scalar_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

DocxDiagnosticApi object_warning(const docx::SetAsideObject& object, const std::string& place) {
    const std::string mark = left_out_object_mark(object);
    const std::string shown = "文档的其余内容照常导入，该处显示为“" + mark + "”。";
    // The same test as in left_out_object_mark, so the warning and the mark describe the object
    // alike. Another program's object inside a formula fails it and gets the general wording
    // below.
    if (object.place == docx::ObjectPlace::InFormula && is_equation(object))
        return DocxDiagnosticApi{"warning", "DOCX_FORMULA_OBJECT_LEFT_OUT", std::string(docx::kDocumentPart),
                                 place + "的 Word 公式中嵌有一个 MathType 公式，它没有导入：Word 公式里嵌入的对象无法读取。" +
                                     "这个 Word 公式的其余部分和" + shown,
                                 "请在 Word 中把该 MathType 公式移到 Word 公式之外（或用“插入 → 公式”重新输入），"
                                 "保存后重新导入，或在审查时补上它。"};
    const std::string kind = object_kind(object.prog_id);
    const std::string what = object.place == docx::ObjectPlace::Linked ? "链接到外部文件的对象（" + kind + "）"
                                                                        : "嵌入对象（" + kind + "）";
    const std::string cause = object.place == docx::ObjectPlace::Linked
                                  ? "导入不读取文档以外的文件"
                                  : "题库只能保存文字、公式和 PNG/JPEG 图片，不能保存其他程序的对象";
    return DocxDiagnosticApi{"warning", "DOCX_OBJECT_LEFT_OUT", std::string(docx::kDocumentPart),
                             place + "中的" + what + "没有导入：" + cause + "。" + shown,
                             "如需保留，请在 Word 中把该对象复制后用“选择性粘贴”粘贴为图片（PNG），保存后重新导入，"
                             "或在审查时把图片插入到标记处。"};
}

const char* english_place(docx::ObjectPlace place) {
    switch (place) {
        case docx::ObjectPlace::InFormula:
            return "inside an Office Math formula";
        case docx::ObjectPlace::Linked:
            return "linked, not embedded";
        default:
            break;
    }
    return "embedded object of another program";
}

void shift(std::uint64_t& offset, std::uint64_t by) { offset = base::saturating_add(offset, by); }

// Adds the equations to a copy of the text-box counts and words the warning again from the sum. A
// diagnostic with the same code is replaced in place, so the teacher does not read two warnings
// with different counts; without one, the new warning is appended.
void note_text_boxes(DocxAnalysisApi& analysis, docx::TextBoxContent text_boxes, std::uint64_t equations) {
    if (equations == 0) return;
    text_boxes.formulas += equations;
    DocxDiagnosticApi warning = text_boxes_left_out(text_boxes);
    for (auto& d : analysis.diagnostics)
        if (d.code == warning.code) {
            d = std::move(warning);
            return;
        }
    analysis.diagnostics.push_back(std::move(warning));
}

// The ids go to the log only; the teacher is told just how many there are, with no advice, since
// nothing has to be done.
void note_unused(DocxAnalysisApi& analysis, const std::vector<std::string>& unused) {
    if (unused.empty()) return;
    std::string ids;
    for (const auto& id : unused) ids += (ids.empty() ? "" : ", ") + id;
    platform::log_fault("word import ignored OLE relationships no object uses", ids);
    analysis.diagnostics.push_back(DocxDiagnosticApi{
        "warning", "DOCX_OLE_RELATIONSHIP_UNUSED", "word/_rels/document.xml.rels",
        "文档记录了 " + std::to_string(unused.size()) +
            " 个正文中已不存在的嵌入对象（常见于删除对象后留下的记录），已忽略，文档内容照常导入。",
        std::nullopt});
}

}  // namespace

std::string left_out_object_mark(const docx::SetAsideObject& object) {
    if (object.place == docx::ObjectPlace::InFormula && is_equation(object)) return "[MathType 公式未导入]";
    const std::string kind = object_kind(object.prog_id);
    return object.place == docx::ObjectPlace::Linked ? "[链接对象未导入：" + kind + "]" : "[嵌入对象未导入：" + kind + "]";
}

void mark_left_out_objects(DocxAnalysisApi& analysis, docx::DocxPictures& pictures,
                           std::vector<DocxFormulaOccurrence>& formulas, const docx::MathTypeContent& content,
                           const docx::TextBoxContent& text_boxes) {
    // These two notes come before the early return because they do not depend on any object having
    // been left out.
    note_text_boxes(analysis, text_boxes, content.equations_in_text_boxes);
    note_unused(analysis, content.unused_relationships);
    if (content.left_out.empty()) return;
    std::vector<std::string> original_texts;
    original_texts.reserve(analysis.paragraphs.size());
    // The texts are copied before the first mark goes in, so that the warnings quote paragraphs as
    // the teacher wrote them and not with marks of earlier objects.
    for (const auto& paragraph : analysis.paragraphs) original_texts.push_back(paragraph.text);
    std::vector<std::uint64_t> offsets;
    // The content is const, so the offsets that move with each inserted mark are kept in this
    // copy, index for index with left_out.
    for (const auto& object : content.left_out) offsets.push_back(object.text_char_offset);
    for (std::size_t i = 0; i < content.left_out.size(); ++i) {
        const auto& object = content.left_out[i];
        platform::log_fault("word import left out OLE object " + object.relationship_id + " (" + object.prog_id +
                                ") in paragraph " + std::to_string(object.paragraph_index + 1),
                            english_place(object.place));
        analysis.diagnostics.push_back(object_warning(object, place_of(object.paragraph_index, original_texts)));
        // An object whose paragraph index is out of range has already been logged and warned
        // about; there is just no text to mark.
        if (object.paragraph_index >= analysis.paragraphs.size()) continue;
        const std::uint64_t at = offsets[i];
        const std::string mark = left_out_object_mark(object);
        const std::uint64_t length = scalar_count(mark);
        std::string& text = analysis.paragraphs[object.paragraph_index].text;
        text.insert(byte_of_character(text, at), mark);
        // A formula exactly at the mark's offset moves too, because the mark is inserted in front
        // of it: with a mark of 16 characters at 5, a formula at 5 goes to 21.
        for (auto& formula : formulas)
            if (formula.paragraph_index == object.paragraph_index && formula.text_char_offset >= at)
                shift(formula.text_char_offset, length);
        for (auto& image : pictures.stored)
            if (image.paragraph_index == object.paragraph_index && image.text_char_offset >= at)
                shift(image.text_char_offset, length);
        // Pictures still waiting for their own marks move as well, so their offsets fit the
        // changed text when mark_left_out_pictures uses them.
        for (auto& picture : pictures.left_out)
            if (picture.paragraph_index == object.paragraph_index && picture.text_char_offset >= at)
                shift(picture.text_char_offset, length);
        // Later objects move without a comparison of offsets, so left_out has to be in text order
        // within a paragraph. Two objects at offset 3 keep their order: after a first mark of 16
        // characters the second goes in at 19.
        for (std::size_t j = i + 1; j < content.left_out.size(); ++j)
            if (content.left_out[j].paragraph_index == object.paragraph_index) shift(offsets[j], length);
    }
    // The joined text is derived from the paragraphs and would lack the marks if it were not built
    // again.
    analysis.visible_text = join_visible_text(analysis.paragraphs);
}

}  // namespace kevrano::api
