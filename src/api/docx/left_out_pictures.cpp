/*
 * Puts a mark in the text for each picture or chart that an import could not keep, and words the
 * warning that tells the teacher where it stood and why it is missing. The marks go in one after
 * another, and each insertion moves the formulas, the stored pictures and the later marks of the
 * same paragraph. Pictures take up no character of their own, so several can share an offset;
 * their reference order then decides which stand after a mark. place_of also serves the warnings
 * for left-out objects.
 */
#include "api/docx/left_out_pictures.hpp"

#include <set>

#include "api/docx/analysis.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {
namespace {

// Counts characters of the source text: a formula is one of the 20, although it is shown as the
// four characters "[公式]".
constexpr std::size_t kQuotedCharacters = 20;

std::string format_phrase(const docx::LeftOutPicture& picture) {
    switch (picture.reason) {
        case docx::LeftOutReason::Damaged:
            return picture.format + " 文件已损坏";
        case docx::LeftOutReason::TooLarge:
            return "图片过大";
        case docx::LeftOutReason::Chart:
            return "图表";
        case docx::LeftOutReason::OtherFormat:
            break;
    }
    return picture.format.empty() ? "无法识别的格式" : picture.format + " 格式";
}

std::string cause_of(const docx::LeftOutPicture& picture) {
    switch (picture.reason) {
        case docx::LeftOutReason::Damaged:
            return "图片数据已损坏，无法读取";
        case docx::LeftOutReason::TooLarge:
            // The limits are plain text here, so a change to the limits the import applies has to
            // be repeated in this sentence.
            return "图片文件超过 8 MB，或边长超过 20000 像素、面积超过 4000 万像素的安全上限";
        case docx::LeftOutReason::Chart:
            return "题库不能保存 Word 图表";
        case docx::LeftOutReason::OtherFormat:
            break;
    }
    return "题库只能保存 PNG 和 JPEG 图片";
}

// Lead bytes alone are counted, so "[图表未导入]" gives 7 although it is 17 bytes long. Using size()
// would push later offsets too far.
std::uint64_t scalar_count(std::string_view text) {
    std::uint64_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The beginning of a paragraph's text as the teacher sees it, formulas shown as "[公式]".
std::string paragraph_opening(std::string_view text) {
    std::string shown;
    std::size_t at = 0, taken = 0;
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    while (at < trimmed.size() && taken < kQuotedCharacters) {
        // Steps over the continuation bytes to the next lead byte, so the quotation cannot end in
        // the middle of a character.
        std::size_t next = at + 1;
        while (next < trimmed.size() && (static_cast<unsigned char>(trimmed[next]) & 0xC0) == 0x80) ++next;
        const std::string_view character = trimmed.substr(at, next - at);
        shown += character == "\uFFFC" ? "[公式]" : character == "\n" || character == "\t" ? " " : std::string(character);
        at = next;
        ++taken;
    }
    // The dots appear only if something was cut: 20 characters are quoted whole, 21 lose the last
    // one and gain the dots. White space at the end was trimmed first and does not count.
    return at < trimmed.size() ? shown + "……" : shown;
}

}  // namespace

std::string place_of(std::uint64_t paragraph_index, const std::vector<std::string>& original_texts) {
    std::string place = "第 " + std::to_string(paragraph_index + 1) + " 段";
    // An index past the end still yields the paragraph number, so a warning can be worded without
    // a text to quote.
    if (paragraph_index >= original_texts.size()) return place;
    if (const std::string own = paragraph_opening(original_texts[paragraph_index]); !own.empty())
        return place + "（“" + own + "”）";
    // The decrement in the condition lets the unsigned index reach 0 without wrapping. If
    // paragraphs 3 and 4 are blank and paragraph 2 reads "例题", index 3 gives "第 4 段（在“例题”之后）".
    for (std::uint64_t i = paragraph_index; i-- > 0;)
        if (const std::string before = paragraph_opening(original_texts[i]); !before.empty())
            return place + "（在“" + before + "”之后）";
    return place;
}

namespace {

DocxDiagnosticApi left_out_warning(const docx::LeftOutPicture& picture, const std::string& place) {
    const std::string mark = left_out_picture_mark(picture);
    // A chart may come without a part name; the diagnostic then points to the document part and
    // the sentence leaves the name out.
    if (picture.reason == docx::LeftOutReason::Chart)
        return DocxDiagnosticApi{"warning", "DOCX_CHART_LEFT_OUT",
                                 picture.part_name.empty() ? std::string(docx::kDocumentPart) : picture.part_name,
                                 place + "中的图表" + (picture.part_name.empty() ? "" : " " + picture.part_name + " ") +
                                     "没有导入：" + cause_of(picture) + "。文档的其余内容照常导入，该处显示为“" + mark +
                                     "”。",
                                 "如需保留，请在 Word 中复制该图表并“选择性粘贴”为图片（PNG），再在审查时把它插入到标记处。"};
    return DocxDiagnosticApi{"warning", "DOCX_PICTURE_LEFT_OUT", picture.part_name,
                             place + "中的图片 " + picture.part_name + "（" + format_phrase(picture) + "）没有导入：" +
                                 cause_of(picture) + "。文档的其余内容照常导入，该处显示为“" + mark + "”。",
                             "请在 Word 中右键该图片选择“另存为图片”保存为 PNG，再在审查时把它插入到标记处。"};
}

void shift(std::uint64_t& offset, std::uint64_t by) { offset = base::saturating_add(offset, by); }

}  // namespace

std::string left_out_picture_mark(const docx::LeftOutPicture& picture) {
    if (picture.reason == docx::LeftOutReason::Chart) return "[图表未导入]";
    return "[图片未导入：" + picture.file_name.value_or(picture.part_name) + "（" + format_phrase(picture) + "）]";
}

void mark_left_out_pictures(DocxAnalysisApi& analysis, std::vector<docx::DocxImageOccurrence>& stored,
                            std::vector<DocxFormulaOccurrence>& formulas,
                            const std::vector<docx::LeftOutPicture>& left_out) {
    if (left_out.empty()) return;
    std::vector<std::string> original_texts;
    original_texts.reserve(analysis.paragraphs.size());
    for (const auto& paragraph : analysis.paragraphs) original_texts.push_back(paragraph.text);
    // The stored pictures are the references that were not left out, in the same order.
    std::set<std::size_t> left_indices;
    // A stored picture does not carry its reference index, so it is worked out from the gaps: with
    // 1 and 3 left out, three stored pictures get 0, 2 and 4. This holds only while stored keeps
    // the reference order.
    for (const auto& picture : left_out) left_indices.insert(picture.reference_index);
    std::vector<std::size_t> stored_indices;
    stored_indices.reserve(stored.size());
    for (std::size_t index = 0; stored_indices.size() < stored.size(); ++index)
        if (!left_indices.contains(index)) stored_indices.push_back(index);

    std::vector<std::uint64_t> offsets;
    for (const auto& picture : left_out) offsets.push_back(picture.text_char_offset);
    for (std::size_t i = 0; i < left_out.size(); ++i) {
        const auto& picture = left_out[i];
        platform::log_fault("word import left out picture " + picture.part_name + " in paragraph " +
                                std::to_string(picture.paragraph_index + 1),
                            picture.detail);
        analysis.diagnostics.push_back(
            left_out_warning(picture, place_of(picture.paragraph_index, original_texts)));
        // The log entry and the warning are already made, so a picture with an unknown paragraph
        // is still reported.
        if (picture.paragraph_index >= analysis.paragraphs.size()) continue;
        // Read from the moved copy, not from the picture, whose own offset knows nothing of the
        // marks inserted before it.
        const std::uint64_t at = offsets[i];
        const std::string mark = left_out_picture_mark(picture);
        const std::uint64_t length = scalar_count(mark);
        std::string& text = analysis.paragraphs[picture.paragraph_index].text;
        text.insert(byte_of_character(text, at), mark);
        for (auto& formula : formulas)
            if (formula.paragraph_index == picture.paragraph_index && formula.text_char_offset >= at)
                shift(formula.text_char_offset, length);
        for (std::size_t k = 0; k < stored.size(); ++k) {
            auto& image = stored[k];
            if (image.paragraph_index != picture.paragraph_index) continue;
            // At an equal offset the reference order decides. With a mark of 7 characters for
            // reference 1 at offset 4, a stored picture with reference 2 at 4 moves to 11, while
            // reference 0 stays at 4 in front of the mark.
            if (image.text_char_offset > at || (image.text_char_offset == at && stored_indices[k] > picture.reference_index))
                shift(image.text_char_offset, length);
        }
        // Needs left_out in document order, since offsets are not compared. Three charts at 2, 2
        // and 6, with marks of 7 characters each, go in at 2, 9 and 20.
        for (std::size_t j = i + 1; j < left_out.size(); ++j)
            if (left_out[j].paragraph_index == picture.paragraph_index) shift(offsets[j], length);
    }
    analysis.visible_text = join_visible_text(analysis.paragraphs);
}

}  // namespace kevrano::api
