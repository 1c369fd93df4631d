/*
 * Turns the user's format word and chosen path into a checked format and target. The format is
 * parsed first, and the path must then end in that format's extension. The folder is resolved and
 * inspected, and the target is rebuilt from the resolved folder, so the final existence check
 * looks at the very path that is returned.
 */
#include "api/question_bank_export/format_path.hpp"

#include <string>

#include "base/unicode_text.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

constexpr std::string_view kFormatMessage = "题库只支持导出为 Word（.docx）或 Excel（.xlsx）文件。";

// Only A to Z change, whatever the locale. The bytes of multibyte UTF-8 characters lie outside
// that range and stay as they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The text after the last full stop of the final component; none for a root, "..", or a
// name whose only full stop is its first character.
std::optional<std::string> final_extension(const std::filesystem::path& path) {
    // "bank.tar.docx" gives "docx" and ".docx" gives nothing. A name ending in a full stop gives
    // an empty extension, which the caller's length check refuses.
    const std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace

std::string_view bank_format_text(QuestionBankFormat format) {
    return format == QuestionBankFormat::Word ? "docx" : "xlsx";
}

// Case and surrounding white space do not matter: " DOCX " gives Word.
ApiResult<QuestionBankFormat> parse_bank_export_format(std::string_view text) {
    const std::string lowered = ascii_lower(base::trim_unicode_white_space(text));
    if (lowered == "docx") return QuestionBankFormat::Word;
    if (lowered == "xlsx") return QuestionBankFormat::Excel;
    return std::unexpected(validation_error(std::string(kFormatMessage)));
}

ApiResult<std::filesystem::path> validate_bank_export_path(std::string_view path_text, QuestionBankFormat format) {
    const std::string_view trimmed = base::path_argument(path_text);
    if (trimmed.empty() || trimmed.front() != '/')
        return std::unexpected(validation_error("导出文件必须使用非空的绝对路径。"));
    const std::filesystem::path path{std::string(trimmed)};
    const auto extension = final_extension(path);
    // Both extensions have four bytes. The comparison ignores case, so "BANK.XLSX" passes for
    // Excel and keeps its spelling in the target.
    if (!extension || extension->size() != 4 || !base::is_valid_utf8(*extension) ||
        ascii_lower(*extension) != bank_format_text(format))
        return std::unexpected(
            validation_error("所选导出文件必须以 ." + std::string(bank_format_text(format)) + " 结尾。"));
    // From here on the resolved folder is used, not the one typed; a folder that cannot be
    // resolved ends the check.
    auto folder = platform::canonical_path(path.parent_path());
    if (!folder)
        return std::unexpected(api_error("QUESTION_BANK_EXPORT_DIRECTORY_UNAVAILABLE",
                                         "导出目录不存在或无法访问：" +
                                             platform::explain_file_fault(path.parent_path().string(), folder.error())));
    const auto info = platform::inspect_entry(*folder);
    if (!info)
        return std::unexpected(api_error("QUESTION_BANK_EXPORT_DIRECTORY_UNAVAILABLE",
                                         "无法检查导出目录：" + platform::explain_file_fault(folder->string(), info.error())));
    if (info->kind != platform::EntryKind::directory)
        return std::unexpected(
            api_error("QUESTION_BANK_EXPORT_DIRECTORY_UNSAFE", "所选导出位置不是安全的真实目录。"));
    std::filesystem::path target = *folder / path.filename();
    // Any kind of entry found under that name refuses the export, a folder included.
    if (platform::inspect_entry(target))
        return std::unexpected(api_error("QUESTION_BANK_EXPORT_OUTPUT_EXISTS",
                                         "导出目标已经存在。为避免误覆盖，请换一个文件名。"));
    return target;
}

}  // namespace kevrano::api
