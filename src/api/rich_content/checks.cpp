#include "api/rich_content/checks.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "api/rich_content/html_fragment.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

std::string with_label(std::string_view label, std::string_view message) {
    std::string text;
    text.reserve(label.size() + message.size());
    text.append(label).append(message);
    return text;
}

std::unexpected<ApiError> refuse(std::string_view label, std::string_view message) {
    return std::unexpected(validation_error(with_label(label, message)));
}

bool is_ascii_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The lower-cased copy with its white space runs collapsed to one space and none at either end.
std::string normalised_markup(std::string_view html) {
    std::string out;
    out.resize(html.size());
    char* write = out.data();
    bool pending_space = false;
    for (const char raw : html) {
        const auto c = static_cast<unsigned char>(raw);
        if (is_ascii_space(c)) {
            pending_space = write != out.data();
            continue;
        }
        if (pending_space) {
            *write++ = ' ';
            pending_space = false;
        }
        *write++ = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    out.resize(static_cast<std::size_t>(write - out.data()));
    return out;
}

bool contains(std::string_view text, std::string_view fragment) {
    return ::memmem(text.data(), text.size(), fragment.data(), fragment.size()) != nullptr;
}

constexpr std::array<std::string_view, 10> kUnsafeFragments = {
    "<script", "<iframe", "<object", "<embed", "<link", "<meta", "<base", "javascript:", "data:text/html", "srcdoc=",
};

bool has_reserved_separator(std::string_view text) {
    return text.find_first_of("\x1E\x1F") != std::string_view::npos;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t document_bytes(const codec::Json& document) { return codec::json_value_text(document).size(); }

enum class Check { save, draft };

ApiResult<void> validate_version(std::string_view label, const RichContentApi& content, Check check,
                                 bool test_document_size) {
    switch (content.schema_version) {
        case kRichContentLegacyVersion:
            if (content.editor || content.editor_version || content.document)
                return refuse(label, "的旧内容版本不能携带编辑器 JSON。");
            return {};
        case kRichContentEditorVersion: {
            if (content.editor != kRichContentEditor) return refuse(label, "的编辑器类型不受支持。");
            const std::string_view version =
                content.editor_version ? base::trim_unicode_white_space(*content.editor_version) : std::string_view();
            const std::size_t chars = base::code_point_count(version);
            if (chars < 1 || chars > kEditorVersionMaxChars) return refuse(label, "的编辑器版本无效。");
            if (!content.document) return refuse(label, "缺少 Tiptap 文档 JSON。");
            const codec::Json& document = *content.document;
            const auto type = document.is_object() ? document.find("type") : document.end();
            if (!document.is_object() || type == document.end() || !type->is_string() || *type != "doc")
                return refuse(label, "的 Tiptap 文档根节点无效。");
            if (test_document_size && document_bytes(document) > kRichDocumentLimit)
                return refuse(label, "的 Tiptap 文档 JSON 超过安全上限。");
            return {};
        }
        default:
            return refuse(label, check == Check::save ? "使用了软件暂不支持的内容版本。" : "使用了当前软件不支持的内容版本。");
    }
}

bool source_too_large(const RichContentApi& content) {
    return content.source_ooxml && content.source_ooxml->size() > kRichSourceOoxmlLimit;
}

}  // namespace

bool detect_inline_event_attribute(std::string_view text) {
    const std::size_t n = text.size();
    if (n < 4) return false;
    std::size_t p = 0;
    while (p + 3 < n) {
        const void* hit = ::memmem(text.data() + p, n - p, " on", 3);
        if (!hit) return false;
        p = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (p + 3 >= n) return false;
        std::size_t at = p + 3;
        while (at < n && is_ascii_letter(static_cast<unsigned char>(text[at]))) ++at;
        if (at == n) return false;
        while (at < n && is_ascii_space(static_cast<unsigned char>(text[at]))) ++at;
        if (at == n) return false;
        if (text[at] == '=' && at > p + 3) return true;
        ++p;
    }
    return false;
}

bool contains_unsafe_markup(std::string_view html) {
    const std::string normalised = normalised_markup(html);
    for (std::string_view fragment : kUnsafeFragments)
        if (contains(normalised, fragment)) return true;
    return detect_inline_event_attribute(normalised);
}

bool has_formula_or_image(std::string_view html) {
    const HtmlFragment fragment = HtmlFragment::parse(html);
    HtmlPreorder walk(fragment.root());
    while (const auto node = walk.next()) {
        if (!node->is_element()) continue;
        if (const auto latex = node->attribute("data-latex"); latex && !base::trim_unicode_white_space(*latex).empty())
            return true;
        if (node->local_name() != "img") continue;
        if (const auto id = node->attribute("data-resource-id"); id && !base::trim_unicode_white_space(*id).empty())
            return true;
    }
    return false;
}

ApiResult<void> validate_rich_content_slot(std::string_view label, const RichContentApi& content, bool allow_empty) {
    if (auto version = validate_version(label, content, Check::save, true); !version) return version;
    if (!allow_empty && base::trim_unicode_white_space(content.plain_text).empty() &&
        !has_formula_or_image(content.html))
        return refuse(label, "不能为空。");
    if (has_reserved_separator(content.plain_text)) return refuse(label, "包含软件保留的控制字符，请删除后重试。");
    if (content.html.size() > kRichHtmlLimit) return refuse(label, "的富文本超过 2 MB 的安全上限。");
    if (content.plain_text.size() > kRichPlainTextLimit) return refuse(label, "的可搜索文字过长，请拆分内容。");
    if (source_too_large(content)) return refuse(label, "保留的 Word 原始内容超过安全上限。");
    if (contains_unsafe_markup(content.html))
        return std::unexpected(api_error(kUnsafeRichContentCode, with_label(label, "中包含不安全的网页代码，已停止保存。")));
    return {};
}

ApiResult<void> validate_rich_content_draft_slot(std::string_view label, const RichContentApi& content,
                                                 bool test_sizes) {
    if (auto version = validate_version(label, content, Check::draft, test_sizes); !version) return version;
    if (test_sizes) {
        if (content.html.size() > kRichHtmlLimit) return refuse(label, "的富文本超过 2 MB 的安全上限。");
        if (content.plain_text.size() > kRichPlainTextLimit) return refuse(label, "的可搜索文字过长。");
        if (source_too_large(content)) return refuse(label, "保留的 Word 原始内容超过安全上限。");
    }
    if (has_reserved_separator(content.html) || has_reserved_separator(content.plain_text) ||
        (content.source_ooxml && has_reserved_separator(*content.source_ooxml)))
        return refuse(label, "包含软件保留的控制分隔符，请删除后重试。");
    if (contains_unsafe_markup(content.html))
        return std::unexpected(
            api_error(kUnsafeRichContentCode, with_label(label, "中包含不安全的网页代码，已停止自动保存。")));
    return {};
}

std::uint64_t rich_content_byte_size(const RichContentApi& content) {
    std::uint64_t total = saturating_add(content.html.size(), content.plain_text.size());
    if (content.source_ooxml) total = saturating_add(total, content.source_ooxml->size());
    if (content.document) total = saturating_add(total, document_bytes(*content.document));
    return total;
}

}  // namespace kevrano::api
