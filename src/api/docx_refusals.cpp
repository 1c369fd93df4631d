#include "api/docx_refusals.hpp"

#include "base/zip/zip_reader.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/mathtype/mtef.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/package/main_part.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {
namespace {

using std::string_view;

bool holds(string_view text, string_view part) { return text.find(part) != string_view::npos; }

// The text after `marker` in a finding's message: the target or type it names.
std::string named_in(string_view message, string_view marker) {
    const auto at = message.find(marker);
    return at == string_view::npos ? std::string() : std::string(message.substr(at + marker.size()));
}

std::string part_of(const docx::DocxDiagnostic& d) { return d.part_name.value_or("（未知部件）"); }

constexpr string_view kSaveAgain = "请在 Word 中打开并另存为 .docx 文件后再试。";

std::string damaged(string_view subject) {
    return std::string(subject) + "文件已损坏或不完整（可能只复制或下载了一部分），无法作为 Word 文件读取。" +
           std::string(kSaveAgain);
}

std::string zip_bomb(string_view subject) {
    return std::string(subject) +
           "文件解压后的内容远大于文件本身，超过安全上限（疑似 ZIP 炸弹），为保护电脑没有继续读取。";
}

std::string not_well_formed(const docx::DocxDiagnostic& d, string_view subject) {
    std::string text = std::string(subject) + "中的部件 " + part_of(d) + " 不是格式正确的 XML";
    if (const std::string character = named_in(d.message, "the part holds "); !character.empty())
        text += "（含有 XML 不允许的字符 " + character.substr(0, character.find(',')) + "）";
    return text + "，Word 和其他程序都无法可靠地读取它。" + std::string(kSaveAgain);
}

std::string too_deep(const docx::DocxDiagnostic& d, string_view subject) {
    return std::string(subject) + "中的部件 " + part_of(d) +
           " 嵌套层数超过 256 层的安全上限（XML 本身格式正确），为保护电脑没有继续读取。请在 Word "
           "中打开并另存为 .docx 文件后再试；若仍不行，请把层层嵌套的表格或文本框改简单些。";
}

// A chart's workbook, a drawing or a file embedded in the package: named as what it is.
std::string embedded_package(const docx::DocxDiagnostic& d, string_view subject) {
    std::string part = part_of(d);
    // "word/charts/_rels/chart1.xml.rels" describes "word/charts/chart1.xml".
    if (const auto rels = part.find("/_rels/"); rels != std::string::npos && part.ends_with(".rels"))
        part = part.substr(0, rels + 1) + part.substr(rels + 7, part.size() - rels - 12);
    if (part.starts_with("word/charts/"))
        return std::string(subject) + "中有图表（" + part +
               "，图表的数据保存在嵌入的工作簿中），本程序不能保存含嵌入文件的模板。请在 Word 中把图表复制后“选择性粘贴”"
               "为图片，或删除该图表，保存后再导入。";
    return std::string(subject) + "中有嵌入的文件（例如 Visio 绘图、Excel 工作簿或其他 Office 文档，记录在 " +
           part_of(d) +
           "），本程序不能保存含嵌入文件的模板。请在 Word 中把该对象复制后“选择性粘贴”为图片，或删除它，保存后再导入。";
}

std::string active_content(const docx::DocxDiagnostic& d, string_view subject) {
    const std::string lower = docx::ascii_lowercase_copy(d.message);
    if (lower.ends_with("/package")) return embedded_package(d, subject);
    if (holds(lower, "embedded ole/package objects") || lower.ends_with("/oleobject") ||
        holds(lower, "oleobject"))
        return std::string(subject) + "中有嵌入的对象（" + part_of(d) +
               "），本程序在这里不读取嵌入对象。请在 Word 中删除该对象或把它粘贴为图片后再试。";
    if (holds(lower, "digital-signature"))
        return std::string(subject) + "带有数字签名（" + part_of(d) +
               "），保存副本时签名无法保留。请在 Word 中删除数字签名并另存为 .docx 文件后再试。";
    if (lower.ends_with("/afchunk"))
        return std::string(subject) + "包含从外部导入的 HTML 或文档块（" + part_of(d) + "），为安全起见不能导入。" +
               std::string(kSaveAgain);
    if (lower.ends_with("/attachedtemplate"))
        return std::string(subject) + "记录了一个附加模板（" + part_of(d) + "），本程序不能带上它。" +
               std::string(kSaveAgain);
    return std::string(subject) + "包含宏或 ActiveX 控件等可执行的活动内容（" + part_of(d) +
           "），为安全起见不能导入。请在 Word 中删除这些内容并另存为 .docx 文件后再试。";
}

std::string content_types(const docx::DocxDiagnostic& d, string_view subject) {
    if (holds(d.message, "active or macro-enabled")) return active_content(d, subject);
    if (holds(d.message, "unsupported main document content type") || holds(d.message, "missing content type"))
        return std::string(subject) + "文件不是 Word 文档或模板（主文档的内容类型无法识别）。" + std::string(kSaveAgain);
    return not_well_formed(d, subject);
}

// One equation that cannot be read, named by its paragraph; a later MathType's equation is no
// damaged one, and saving it again in the same MathType would not help.
std::string mathtype_equation(const docx::DocxDiagnostic& d, string_view subject) {
    const std::string after = named_in(d.message, " in paragraph ");
    const std::string place = after.empty() ? "" : "第 " + after.substr(0, after.find(':')) + " 段";
    if (d.code == docx::kMathTypeEquationNewer)
        return std::string(subject) + place +
               "的 MathType 公式用到了本程序还不认识的新版 MathType 内容，无法读取（公式本身没有损坏）。请在 Word "
               "中删除该公式并用“插入 → 公式”重新输入，或把它粘贴为图片，保存后再导入。";
    return std::string(subject) + place +
           "的 MathType 公式无法完整读取，可能已损坏。请在 Word 中双击该公式用 MathType 打开并重新保存后再试。";
}

// "OLE object rId7 in paragraph 3 stands …": the paragraph, in the user's words.
std::string paragraph_named(string_view message) {
    const std::string after = named_in(message, " in paragraph ");
    return after.empty() ? std::string() : "第 " + after.substr(0, after.find(' ')) + " 段";
}

// An object or relationship that is no equation of the body; only a template, whose objects are
// removed when it is configured, is refused for it.
std::string unpaired_object(const docx::DocxDiagnostic& d, string_view subject) {
    const std::string s(subject);
    const std::string place = paragraph_named(d.message);
    if (d.code == docx::kMathTypeInFormula)
        return s + place +
               "的 Word 公式中嵌有 MathType 公式，配置模板时无法把它和试题一起安全删除（文件没有损坏）。请在 Word "
               "中把它移到 Word 公式之外或删除它，保存后再导入。";
    if (d.code == docx::kMathTypeInTextBox)
        return s + place +
               "的文本框中有 MathType 公式，配置模板时无法把它和试题一起安全删除（文件没有损坏）。请在 Word "
               "中把它移出文本框或删除它，保存后再导入。";
    if (d.code == docx::kMathTypeInRevision)
        return s + place +
               "的修订（已删除或已移动的内容、域代码）中有 MathType 公式（文件没有损坏）。请在 Word 中“审阅 → "
               "接受所有修订”（或拒绝修订），保存后再导入。";
    if (d.code == docx::kOleRelationshipUnused) {
        std::string id = named_in(d.message, "OLE relationship ");
        id = id.substr(0, id.find(' '));
        return s + "记录了一个正文中已不存在的嵌入对象（关系 " + id +
               "，常见于删除对象后留下的记录；文件没有损坏）。请在 Word 中打开后“另存为”一个新文件，再导入新文件。";
    }
    std::string part = named_in(d.message, "embedded part ");
    part = part.substr(0, part.find(' '));
    return s + "中有不属于 MathType 公式的嵌入文件（" + part +
           "，例如图表的数据工作簿或嵌入的绘图），本程序不能保存含嵌入文件的模板。请在 Word "
           "中把对应的图表或对象复制后“选择性粘贴”为图片，或删除它，保存后再导入。";
}

std::string mathtype_object(const docx::DocxDiagnostic& d, string_view subject) {
    if (d.code == docx::kMtefVersionUnsupported)
        return std::string(subject) +
               "中有用 Word 旧版公式编辑器（公式编辑器 3.0）写的公式，本程序无法读取这种公式。请在 Word 中用“插入 → "
               "公式”重新输入这些公式，或用 MathType 的“转换公式”把它们转换为 MathType 公式，保存后再导入。";
    if (d.code == docx::kOleObjectLinked)
        return std::string(subject) + "中有链接到外部文件的对象（" +
               named_in(d.message, "not allowed: ") + "），本程序不能读取。请在 Word 中删除它或改为嵌入后再试。";
    std::string prog_id = named_in(d.message, "embedded OLE object ");
    prog_id = prog_id.substr(0, prog_id.find(" is not"));
    return std::string(subject) + "中有 MathType 公式以外的嵌入对象（" + (prog_id.empty() ? "类型不明" : prog_id) +
           "，例如 Excel 表格或图表），本程序只能读取 MathType 公式。请在 Word 中删除该对象或把它粘贴为图片后再试。";
}

std::string chinese_refusal(const docx::DocxDiagnostic& d, string_view subject) {
    const std::string& code = d.code;
    const std::string s(subject);
    if (code == "DOCX_ZIP_INVALID" || code == "DOCX_PACKAGE_IO_FAILED") {
        if (holds(d.message, base::zip::kSizeMismatch)) return zip_bomb(subject);
        return damaged(subject);
    }
    if (code == "DOCX_EMPTY_FILE") return s + "文件是空的（0 字节），不是 Word 文件。";
    if (code == "DOCX_PART_TOO_LARGE" || code == "DOCX_TOTAL_UNCOMPRESSED_TOO_LARGE") return zip_bomb(subject);
    if (code == "DOCX_ARCHIVE_TOO_LARGE") return s + "文件超过 100 MB 的安全上限，不能导入。";
    if (code == "DOCX_TOO_MANY_PARTS") return s + "文件包含的部件超过 4096 个的安全上限，不能导入。";
    if (code == "DOCX_EXTERNAL_RELATIONSHIP")
        return s + "包含指向外部文件或网址的链接（" + named_in(d.message, "not allowed: ") + "，位于 " + part_of(d) +
               "），为安全起见不能导入。请在 Word 中删除该链接后再试。";
    if (code == "DOCX_LINKED_PICTURE")
        return s + "中有链接到外部文件的图片（" + named_in(d.message, "not allowed: ") +
               "），导出的试卷无法带上它。请在 Word 中删除该图片并用“插入 → 图片”重新插入（嵌入文档），保存后再导入。";
    if (code == "DOCX_ACTIVE_RELATIONSHIP" || code == "DOCX_ACTIVE_CONTENT_PART") return active_content(d, subject);
    if (code == "DOCX_ALT_CHUNK")
        return s + "包含从外部导入的 HTML 或文档块（altChunk），为安全起见不能导入。" + std::string(kSaveAgain);
    if (code == "DOCX_CONTENT_TYPES_INVALID") return content_types(d, subject);
    if (code == docx::kMtefVersionUnsupported || code == docx::kOleObjectLinked || code == docx::kOleObjectNotEquation)
        return mathtype_object(d, subject);
    if (code == docx::kMathTypeEquationNewer || code == docx::kMathTypeEquationUnreadable)
        return mathtype_equation(d, subject);
    if (code == docx::kMathTypeInFormula || code == docx::kMathTypeInTextBox || code == docx::kMathTypeInRevision ||
        code == docx::kOleRelationshipUnused || code == docx::kEmbeddedPartUnused)
        return unpaired_object(d, subject);
    if (holds(d.message, "XML depth in")) return too_deep(d, subject);
    if (d.part_name == docx::kMathTypePart)
        return s + "中有 MathType 公式无法完整读取，可能已损坏。请在 Word 中双击该公式用 MathType 打开并重新保存后再试。";
    if (code == "DOCX_XML_PART_INVALID" && holds(d.message, "external reference is not allowed"))
        return s + "中的部件 " + part_of(d) + " 引用了外部网址或样式表，为安全起见不能导入。" + std::string(kSaveAgain);
    if (code == "DOCX_XML_PART_INVALID" || code == "DOCX_RELATIONSHIPS_INVALID" || code == "DOCX_DOCUMENT_XML_INVALID")
        return not_well_formed(d, subject);
    if (code == "DOCX_ENCRYPTED_PART" || code == "DOCX_ENCRYPTED_PACKAGE")
        return s + "文件已加密或设置了密码，请在 Word 中取消密码后再试。";
    if (code == "DOCX_OLD_WORD_DOCUMENT")
        return s + "文件是 Word 97–2003 格式的旧 .doc 文件（只是扩展名为 ." +
               (subject == kTemplateSubject ? std::string("docx 或 .dotx") : std::string("docx")) +
               "），本程序只能读取 .docx。请在 Word 或 WPS 中打开它，“另存为”.docx 格式后再导入。";
    if (code == "DOCX_UNSAFE_PART_NAME" || code == "DOCX_DUPLICATE_PART" || code == "DOCX_AMBIGUOUS_PART_CASE" ||
        code == "DOCX_OVERLAPPING_ZIP_ENTRIES" || code == "DOCX_PREPENDED_DATA" || code == "DOCX_SYMLINK_PART" ||
        code == "DOCX_REQUIRED_PART_MISSING" || code == "DOCX_OFFICE_DOCUMENT_RELATIONSHIP_MISSING" ||
        code == "DOCX_RELATIONSHIP_TARGET_OUTSIDE")
        return s + "文件的结构已损坏或不安全（" + part_of(d) + "），不能导入。" + std::string(kSaveAgain);
    if (code == docx::kMainPartElsewhere) {
        std::string part = named_in(d.message, "main document part ");
        part = part.substr(0, part.find(" stands"));
        return s + "的正文存放在 " + part +
               "（由文件自身的关系记录指定），不在 word 文件夹中或与另一个 word/document.xml 并存，本程序无法按它读取。" +
               std::string(kSaveAgain);
    }
    if (code == "DOCX_TEMPLATE_EXTENSION_MISMATCH")
        return "文件扩展名与内容不符：.docx 文件里是 Word 模板（或 .dotx 文件里是文档）。请在 Word 中另存为 .docx "
               "文档后再试。";
    return d.message;
}

// The Chinese sentence of one warning of the package checks, or nothing for one already told so.
std::optional<std::string> warning_text(const docx::DocxDiagnostic& d) {
    if (d.code == "DOCX_EXTERNAL_HYPERLINK")
        return "文档中的 " + named_in(d.message, "text is kept: ") + " 个外部链接只导入链接文字，链接地址不会保留。";
    if (d.code == "DOCX_EXTERNAL_TARGET_LEFT_OUT" && d.suggested_action) return *d.suggested_action;
    if (d.code == "DOCX_SUSPICIOUS_COMPRESSION_RATIO")
        return "部件 " + part_of(d) + " 的压缩比异常地高（约 " + named_in(d.message, "approximately ") +
               "），已按安全上限检查，文档照常读取。";
    return std::nullopt;
}

}  // namespace

std::string refusal_text(const docx::DocxDiagnostic& d, string_view subject) {
    platform::log_fault("word file refused", d.code + ": " + d.message);
    return chinese_refusal(d, subject);
}

void explain_warnings(std::vector<docx::DocxDiagnostic>& findings) {
    for (auto& d : findings) {
        if (d.severity == docx::DocxSeverity::Error) continue;
        auto text = warning_text(d);
        if (!text) continue;
        platform::log_fault("word file warning", d.code + ": " + d.message);
        if (d.code == "DOCX_EXTERNAL_TARGET_LEFT_OUT")
            d.suggested_action = "如需导入，请在 Word 中把它改为保存在文档中的内容（例如用“插入 → 图片”重新插入），保存后重新导入。";
        d.message = std::move(*text);
    }
}

void explain_refusals(std::vector<docx::DocxDiagnostic>& findings, string_view subject) {
    for (auto& d : findings)
        if (d.severity == docx::DocxSeverity::Error) d.message = refusal_text(d, subject);
}

}  // namespace kevrano::api
