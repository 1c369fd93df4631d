/*
 * Builds a paper's word/document.xml from a template's XML and a list of questions.
 * write_paper_document first settles the WordprocessingML namespace and the room for text, then
 * renders the title and, through BodyWriter, the whole body as XML strings, and last hands both to
 * splice. splice checks the template's anchors, replaces their byte ranges, parses the result
 * again and returns it with the diagnostics gathered. One DocumentCounters object runs through the
 * title and the body, so the text area has to be set in it beforehand, and its count of replaced
 * characters is complete only after the body is done.
 */
#include "docx/paper/paper_document.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "base/unicode_text.hpp"
#include "docx/document.hpp"
#include "docx/paper/content_blocks.hpp"
#include "docx/paper/page_setup.hpp"
#include "docx/safe_xml.hpp"
#include "docx/template_config/anchors.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kPart = "word/document.xml";
// The two namespaces a template may use; generated markup takes whichever one its root has.
constexpr std::string_view kTransitional = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kUnfilled = "（未填写）";
constexpr std::uint64_t kMaxGeneratedBytes = 64ull << 20;

DocxDiagnostic finding(DocxSeverity severity, std::string_view code, std::string message,
                       std::optional<std::string> action = std::nullopt) {
    DocxDiagnostic d;
    d.severity = severity;
    d.code = std::string(code);
    d.part_name = std::string(kPart);
    d.message = std::move(message);
    d.suggested_action = std::move(action);
    return d;
}

// For findings that stop the export. Those that let it go on are pushed to the output's
// diagnostics instead.
DocxPackageError refusal(std::string_view code, std::string message, std::optional<std::string> action = std::nullopt) {
    return DocxPackageError::rejected({finding(DocxSeverity::Error, code, std::move(message), std::move(action))});
}

// Walks the chain in order and takes the first style the profile holds, so callers name the wanted
// role first and its substitutes after. With only "question" saved, the chain explanation, answer,
// question ends at that one. Null means no profile or no match; otherwise the pointer leads into
// the profile, which must stay unchanged while it is used.
const ExportParagraphStyle* role(const PaperStyleRoles* profile, std::initializer_list<std::string_view> chain) {
    if (profile == nullptr) return nullptr;
    for (std::string_view name : chain)
        if (const auto found = profile->find(name); found != profile->end()) return &found->second;
    return nullptr;
}

// Decides whether an answer or explanation counts as filled in. A table counts as soon as it has a
// row, even one of empty cells, while text counts only if something besides white space is left.
bool has_visible_content(const std::vector<RichBlock>& blocks) {
    for (const RichBlock& block : blocks) {
        if (const auto* table = std::get_if<RichTable>(&block)) {
            if (!table->rows.empty()) return true;
            continue;
        }
        for (const RichRun& item : std::get<RichParagraph>(block).runs) {
            if (std::holds_alternative<ImageRun>(item) || std::holds_alternative<FormulaRun>(item)) return true;
            if (const auto* text = std::get_if<TextRun>(&item))
                if (!base::remove_unicode_white_space(text->text).empty()) return true;
        }
    }
    return false;
}

// Appends the body to out piece by piece, in reading order. The content, images, profile and the
// string behind ns are borrowed and only read, so they must outlive the writer. After an error out
// may hold part of a body and must be dropped, as write_paper_document does by returning early.
struct BodyWriter {
    std::string_view ns;
    const PaperExportContent& content;
    const ExportImageRelationships& images;
    const PaperStyleRoles* profile;
    DocumentCounters& counters;
    std::string out;

    // Appends nothing when write_content_blocks fails; the error goes up unchanged and ends the
    // rendering.
    DocxResult<void> blocks(std::string_view prefix, const std::vector<RichBlock>& items,
                            const ExportParagraphStyle* style) {
        auto written = write_content_blocks(ns, prefix, items, style, images, counters);
        if (!written) return std::unexpected(written.error());
        out += *written;
        return {};
    }

    // Has no failure to report: characters replaced in the text are added to the shared count,
    // which splice turns into a warning.
    void plain(std::string_view prefix, std::string_view text, const ExportParagraphStyle* style) {
        out += write_plain_paragraphs(ns, prefix, text, style, counters.replaced);
    }

    // A section is a run of neighbouring questions with the same type_code; nothing is regrouped.
    // Types 1, 1, 2, 1 give three headings with counts 2, 1 and 1, so the caller's order decides
    // how many sections there are. Question numbers run on across the sections.
    DocxResult<void> questions() {
        const auto& list = content.questions;
        const ExportParagraphStyle* heading = role(profile, {"sectionHeading", "question"});
        const ExportParagraphStyle* stem = role(profile, {"question", "option", "sectionHeading"});
        const ExportParagraphStyle* option = role(profile, {"option", "question"});
        std::uint64_t section = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // i == 0 is tested first, so list[i - 1] is not read before the start of the list.
            if (i == 0 || list[i].type_code != list[i - 1].type_code) {
                // Looks ahead to the end of the run, because the heading states the number of
                // questions before any of them is written. Its label is that of the run's first
                // question.
                std::size_t count = 1;
                while (i + count < list.size() && list[i + count].type_code == list[i].type_code) ++count;
                plain("",
                      chinese_section_numeral(++section) + "、" + list[i].type_label + "：本题共" +
                          std::to_string(count) + "个小题，每小题      分。共      分。",
                      heading);
            }
            if (auto done = blocks(std::to_string(i + 1) + ". ", list[i].stem_blocks, stem); !done) return done;
            // Letters start again at A for each question and go by position, so an option with no
            // content still uses up its letter.
            for (std::size_t k = 0; k < list[i].option_blocks.size(); ++k)
                if (auto done = blocks(option_letters(k) + ". ", list[i].option_blocks[k], option); !done) return done;
        }
        return {};
    }

    // One loop serves answers and explanations; slot picks the member to read. Unfilled questions
    // are written too, so the numbers stay in step with those given by questions().
    DocxResult<void> numbered(std::vector<RichBlock> PaperExportQuestion::*slot, const ExportParagraphStyle* style) {
        for (std::size_t i = 0; i < content.questions.size(); ++i) {
            const std::string prefix = std::to_string(i + 1) + ". ";
            const auto& items = content.questions[i].*slot;
            if (has_visible_content(items)) {
                if (auto done = blocks(prefix, items, style); !done) return done;
            } else {
                // The number is passed on in both cases; omit_empty_placeholder only decides
                // whether the placeholder text goes with it.
                plain(prefix, content.omit_empty_placeholder ? std::string_view{} : kUnfilled, style);
            }
        }
        return {};
    }

    // AnswersOnly returns at once with the bare numbered answers, without questions or a heading.
    // The other modes build on one another: questions, then answers under a heading, then
    // explanations under theirs, each mode returning where its content ends. A step that fails
    // ends the whole body.
    DocxResult<void> body() {
        const ExportParagraphStyle* label = role(profile, {"sectionHeading", "question"});
        const ExportParagraphStyle* answer = role(profile, {"answer", "question"});
        const ExportParagraphStyle* explanation = role(profile, {"explanation", "answer", "question"});
        const ExportContentMode mode = content.content_mode;
        if (mode == ExportContentMode::AnswersOnly) return numbered(&PaperExportQuestion::answer_blocks, answer);
        if (auto done = questions(); !done) return done;
        if (mode == ExportContentMode::PaperOnly) return {};
        plain("", "参考答案", label);
        if (auto done = numbered(&PaperExportQuestion::answer_blocks, answer); !done) return done;
        if (mode != ExportContentMode::PaperAnswersExplanations) return {};
        plain("", "题目解析", label);
        return numbered(&PaperExportQuestion::explanation_blocks, explanation);
    }
};

// anchor points into the scan result held by splice, so that vector must not change until the
// fragments are in place.
struct Replacement {
    const TemplateAnchor* anchor;
    std::string fragment;
};

// The first anchor of that name is taken. Null leaves it to the caller whether a missing one is a
// warning, an error or no matter.
const TemplateAnchor* anchor_named(const std::vector<TemplateAnchor>& anchors, std::string_view name) {
    for (const auto& anchor : anchors)
        if (anchor.name == name) return &anchor;
    return nullptr;
}

// The fragments are whole paragraphs, and WordprocessingML does not allow a paragraph directly
// inside another. A content control lying within a paragraph is therefore refused: with a
// paragraph at 100 to 500, a control at 150 to 400 fails, while one at 80 to 520, wrapped round
// it, passes.
DocxResult<void> check_inline_anchors(std::string_view document_xml, const std::vector<Replacement>& replacements,
                                      const DocxLimits& limits) {
    auto parsed = parse_document_xml(document_xml, limits);
    if (!parsed) return std::unexpected(parsed.error());
    for (const Replacement& r : replacements) {
        if (r.anchor->kind != TemplateAnchorKind::ContentControl) continue;
        for (const DocxParagraph& p : parsed->paragraphs)
            if (p.start <= r.anchor->container_span.start && r.anchor->container_span.end <= p.end)
                return std::unexpected(refusal(
                    "PAPER_EXPORT_INLINE_ANCHOR_UNSUPPORTED",
                    "template anchor '" + r.anchor->name +
                        "' is an inline content control and cannot safely contain generated paragraphs",
                    "请把该锚点改成独占整段的 {{KX_NAME}} 标记，或使用包住完整段落的块级内容控件。"));
    }
    return {};
}

// Once sorted by start, any overlap shows up between neighbours, so one pass is enough. Spans that
// merely touch are allowed: 10 to 20 followed by 20 to 30 passes, followed by 19 to 30 it is
// refused. The list is taken by value, so sorting leaves the caller's order alone.
DocxResult<void> check_anchor_overlaps(std::vector<const TemplateAnchor*> anchors) {
    std::stable_sort(anchors.begin(), anchors.end(), [](const TemplateAnchor* a, const TemplateAnchor* b) {
        return std::pair(a->replacement_span.start, a->replacement_span.end) <
               std::pair(b->replacement_span.start, b->replacement_span.end);
    });
    for (std::size_t i = 1; i < anchors.size(); ++i)
        if (anchors[i]->replacement_span.start < anchors[i - 1]->replacement_span.end)
            return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
                "DOCX_TEMPLATE_ANCHOR_OVERLAP", std::string(kPart),
                "template anchors '" + anchors[i - 1]->name + "' and '" + anchors[i]->name +
                    "' overlap and cannot be replaced safely")}));
    return {};
}

// All checks on anchors come before the first edit, and the template text itself is never changed:
// the edits go to a copy. title and body arrive fully rendered, and replaced is the number of
// characters swapped out while rendering them.
DocxResult<PaperDocumentOutput> splice(std::string_view document_xml, std::string title, std::string body,
                                       std::string_view ns, const PaperStyleRoles* profile, std::uint64_t replaced,
                                       const DocxLimits& limits) {
    auto scan = find_template_anchors(document_xml, {"KX_QUESTIONS"}, limits);
    if (!scan) return std::unexpected(scan.error());
    if (has_error(scan->diagnostics)) return std::unexpected(DocxPackageError::rejected(scan->diagnostics));
    PaperDocumentOutput output;
    // Findings below error level are kept and head the list; those added further down follow them.
    output.diagnostics = scan->diagnostics;
    auto parsed = parse_document_xml(document_xml, limits);
    if (!parsed) return std::unexpected(parsed.error());
    // Compares the visible text with the anchors just found; any marker it returns stops the
    // export.
    if (auto stray = find_unregistered_visible_markers(parsed->paragraphs, scan->anchors); !stray.empty())
        return std::unexpected(DocxPackageError::rejected(std::move(stray)));
    // A set, so that a name used several times is listed once and the message has a fixed order.
    std::set<std::string> unknown;
    for (const auto& anchor : scan->anchors)
        if (is_unknown_anchor_name(anchor.name)) unknown.insert(anchor.name);
    if (!unknown.empty()) {
        std::string names;
        for (const auto& name : unknown) names += (names.empty() ? "" : ", ") + name;
        return std::unexpected(refusal("PAPER_EXPORT_UNKNOWN_TEMPLATE_ANCHOR",
                                       "template contains unsupported anchor(s): " + names,
                                       "请删除未受支持的 KX_* 锚点；当前仅支持 KX_TITLE、KX_QUESTIONS、KX_ANSWERS、"
                                       "KX_EXPLANATIONS。"));
    }
    output.diagnostics.push_back(finding(
        DocxSeverity::Info, "PAPER_EXPORT_RICH_CONTENT_WRITTEN",
        "题目公式已写为 Word 原生可编辑公式，受管图片与表格已作为 DOCX 原生内容写入。"));
    // An empty profile is treated like none, since role() finds nothing in either and the
    // paragraphs go without a style.
    if (profile != nullptr && !profile->empty())
        output.diagnostics.push_back(finding(DocxSeverity::Info, "PAPER_EXPORT_TEMPLATE_STYLES_APPLIED",
                                             "已按模板保存的大题标题、题干、选项、答案和解析格式原型生成试卷。"));
    else
        output.diagnostics.push_back(finding(DocxSeverity::Warning, "PAPER_EXPORT_STYLE_PROFILE_MISSING",
                                             "模板没有保存试题格式原型，新题目将使用 Word 文档的默认段落格式。",
                                             "请在模板管理中使用“从样卷制作模板”重新配置试题范围和格式样本。"));
    if (replaced > 0)
        output.diagnostics.push_back(finding(
            DocxSeverity::Warning, "PAPER_EXPORT_INVALID_XML_CHAR_REPLACED",
            "题目文字中有 " + std::to_string(replaced) + " 个 XML 1.0 不允许的控制字符，已替换为可见占位符。",
            "如文字显示异常，请回到题库删除不可见控制字符后重新导出。"));

    std::vector<Replacement> replacements;
    // The title is optional: without its anchor the rendered title is dropped and the export goes
    // on with a warning.
    if (const auto* anchor = anchor_named(scan->anchors, "KX_TITLE"))
        replacements.push_back({anchor, std::move(title)});
    else
        output.diagnostics.push_back(finding(DocxSeverity::Warning, "PAPER_EXPORT_TITLE_ANCHOR_MISSING",
                                             "模板没有 KX_TITLE 区域，因此试卷名称未写入模板。",
                                             "如需自动写入试卷名称，请在模板中添加 KX_TITLE 内容控件或整段标记。"));
    // Required, unlike the title. The pointer is tested before it enters replacements, because the
    // checks below dereference it.
    const auto* questions = anchor_named(scan->anchors, "KX_QUESTIONS");
    if (questions == nullptr)
        return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
            "DOCX_TEMPLATE_ANCHOR_MISSING", std::string(kPart), "required template anchor 'KX_QUESTIONS' is missing")}));
    replacements.push_back({questions, std::move(body)});
    // Answers and explanations are already part of body, which goes in at KX_QUESTIONS, so their
    // own anchors are only overwritten with what empty text renders to. The count is thrown away,
    // as the warning about replaced characters has been settled above.
    std::uint64_t ignored = 0;
    for (std::string_view name : {"KX_ANSWERS", "KX_EXPLANATIONS"})
        if (const auto* anchor = anchor_named(scan->anchors, name))
            replacements.push_back({anchor, write_plain_paragraphs(ns, "", "", nullptr, ignored)});

    if (auto inline_check = check_inline_anchors(document_xml, replacements, limits); !inline_check)
        return std::unexpected(inline_check.error());
    std::vector<const TemplateAnchor*> planned;
    for (const auto& r : replacements) planned.push_back(r.anchor);
    if (auto overlaps = check_anchor_overlaps(planned); !overlaps) return std::unexpected(overlaps.error());

    std::stable_sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
        return a.anchor->replacement_span.start < b.anchor->replacement_span.start;
    });
    // The names are reported in alphabetical order without repeats, not in document order.
    std::set<std::string> names;
    for (const auto& r : replacements) names.insert(r.anchor->name);
    output.replaced_anchors.assign(names.begin(), names.end());
    std::string document(document_xml);
    // Spans are offsets into the original text, so the last one is replaced first. Done the other
    // way, a 10-byte span at 500 that became 300 bytes would push a span at 900 on by 290. This
    // also relies on the overlap check, since a shared byte would be replaced twice.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        const auto& span = it->anchor->replacement_span;
        document.replace(span.start, span.end - span.start, it->fragment);
        if (document.size() > limits.max_xml_part_bytes)
            return std::unexpected(
                DocxPackageError::limit("generated word/document.xml", limits.max_xml_part_bytes, document.size()));
    }
    // The document was put together by string replacement, so it is parsed once more; one that
    // does not parse becomes an error and is not returned.
    if (auto reparsed = parse_document_xml(document, limits); !reparsed) return std::unexpected(reparsed.error());
    output.document_xml = std::move(document);
    return output;
}

}  // namespace

// Covers 1 to 99 in Chinese numerals: 10 is 十, 11 is 十一, 20 is 二十 and 35 is 三十五. Zero and numbers
// from 100 up come back as plain digits.
std::string chinese_section_numeral(std::uint64_t n) {
    // The entry for zero keeps each index equal to its digit.
    static constexpr std::array<std::string_view, 10> kDigits = {"零", "一", "二", "三", "四",
                                                                 "五", "六", "七", "八", "九"};
    if (n >= 1 && n <= 9) return std::string(kDigits[n]);
    if (n == 10) return "十";
    if (n >= 11 && n <= 19) return "十" + std::string(kDigits[n - 10]);
    if (n >= 20 && n <= 99) return std::string(kDigits[n / 10]) + "十" + (n % 10 ? std::string(kDigits[n % 10]) : "");
    return std::to_string(n);
}

// Labels run on past Z in the way spreadsheet columns do: 0 is A, 25 is Z, 26 is AA, 701 is ZZ and
// 702 is AAA.
std::string option_letters(std::uint64_t index) {
    std::string letters(1, static_cast<char>('A' + index % 26));
    while (index >= 26) {
        // The letters have no zero, hence the - 1. For 26 the last letter is A, then 26 / 26 - 1 =
        // 0 puts another A in front; without the - 1 it would be BA.
        index = index / 26 - 1;
        letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
    }
    return letters;
}

// The first element with the local name document settles the result: its URI is returned if it is
// one of the two supported, anything else is refused, and the rest of the text is not read.
DocxResult<std::string> document_word_namespace(std::string_view document_xml, std::uint64_t depth_limit) {
    XmlReader reader(document_xml);
    std::uint64_t elements = 0;
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), kPart));
        if (event->kind == EventKind::End) break;
        if (event->kind == EventKind::Doctype)
            return std::unexpected(DocxPackageError::xml(std::string(kPart), event->start, std::string(kDoctypeRefused)));
        if (event->kind != EventKind::StartTag && event->kind != EventKind::EmptyTag) continue;
        if (++elements > depth_limit)
            return std::unexpected(DocxPackageError::limit("XML depth in word/document.xml", depth_limit, elements));
        const std::string_view name = event->name;
        const std::size_t colon = name.rfind(':');
        if ((colon == std::string_view::npos ? name : name.substr(colon + 1)) != "document") continue;
        const auto resolution = reader.resolve_element(name);
        if (resolution.kind == base::xml::NameResolution::Kind::Bound &&
            (resolution.uri == kTransitional || resolution.uri == kStrict))
            return std::string(resolution.uri);
        return std::unexpected(refusal("PAPER_EXPORT_WORD_NAMESPACE_UNSUPPORTED",
                                       "document root does not use a supported Transitional or Strict "
                                       "WordprocessingML namespace"));
    }
    return std::unexpected(
        refusal("PAPER_EXPORT_DOCUMENT_ROOT_MISSING", "word/document.xml has no WordprocessingML document root"));
}

DocxResult<PaperDocumentOutput> write_paper_document(std::string_view document_xml, const PaperExportContent& content,
                                                     const ExportImageRelationships& images,
                                                     const PaperStyleRoles* style_profile, const DocxLimits& limits,
                                                     const PageSize& page) {
    // Comes first because every fragment is written in this namespace, so a template without a
    // usable root is refused before any rendering.
    auto ns = document_word_namespace(document_xml, limits.max_xml_depth);
    if (!ns) return std::unexpected(ns.error());
    DocumentCounters counters;
    // Must be set before the body is rendered, because write_content_blocks gets the room for
    // pictures and tables through counters.
    const TextArea area = section_text_area(document_xml, page);
    counters.text_width_twips = area.width_twips;
    counters.text_height_twips = area.height_twips;
    std::string title = write_plain_paragraphs(*ns, "", content.title,
                                               role(style_profile, {"title", "sectionHeading", "question"}),
                                               counters.replaced);
    BodyWriter body{*ns, content, images, style_profile, counters, {}};
    if (auto written = body.body(); !written) return std::unexpected(written.error());
    // The count is passed by value, so it has to be read here, after body() has finished.
    return splice(document_xml, std::move(title), std::move(body.out), *ns, style_profile, counters.replaced, limits);
}

}  // namespace kevrano::docx
