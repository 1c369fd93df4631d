/*
 * Checks what goes into an export and what comes out of it. Before the write, the target path, the
 * paper's page size and the template's style profile are turned into values the exporter can use.
 * Absent optional data gives an empty optional, while data that is present but unreadable or out
 * of range gives an error. After the write, the finished file is inspected, compared in size and
 * hashed.
 */
#include "api/paper_export/inputs.hpp"

#include <cmath>
#include <limits>

#include "api/papers/records.hpp"
#include "api/templates/records.hpp"
#include "base/codec/json_text.hpp"
#include "base/file_digest.hpp"
#include "base/unicode_text.hpp"
#include "platform/file_replace.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

// A twip is 1/1440 inch and an inch is 25.4 mm, so 210 mm gives 11905.5, rounded to 11906. The
// clamp keeps the cast within 32 bits; the caller has already ruled out NaN, which a clamp would
// let through.
std::uint32_t twips_of(double mm) {
    const double twips = std::round(mm / 25.4 * 1440.0);
    return static_cast<std::uint32_t>(std::clamp(twips, 0.0, 4294967295.0));
}

ApiError verify_failed(std::string_view prefix, std::error_code error) {
    return api_error("PAPER_EXPORT_OUTPUT_VERIFY_FAILED", std::string(prefix) + platform::os_error_text(error));
}

}  // namespace

// Accepts an absolute path whose file name ends in .docx and returns the trimmed path with that
// name. Only the text is judged here; the disk is not touched.
ApiResult<PaperExportPath> validate_paper_export_path(std::string_view output_path) {
    const std::string_view trimmed = base::path_argument(output_path);
    if (trimmed.empty()) return std::unexpected(validation_error("导出文件路径不能为空。"));
    if (trimmed.front() != '/') return std::unexpected(validation_error("导出文件必须使用完整绝对路径。"));
    const std::filesystem::path path{std::string(trimmed)};
    const std::string name = path.filename().string();
    // The last dot decides, so "a.b.DOCX" passes. A path ending in a slash has an empty file name
    // and is refused for having no dot.
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    // Only this copy is lowered, and only for ASCII letters, so the result does not depend on the
    // locale and the file keeps the user's spelling.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A dot at index 0 means the name is just ".docx" with nothing before it.
    if (dot == std::string::npos || dot == 0 || extension != "docx")
        return std::unexpected(validation_error("试卷导出文件名必须以 .docx 结尾。"));
    // A POSIX file name may hold arbitrary bytes, but this one is also stored as text in the run
    // row and the audit details.
    if (!base::is_valid_utf8(name) || base::trim_unicode_white_space(name).empty())
        return std::unexpected(validation_error("导出文件名必须是有效的 Unicode 文本。"));
    return PaperExportPath{std::string(trimmed), name};
}

// No layout and a layout without a page setup both mean that the paper sets no page size. Text
// that does not parse is an error, so a damaged layout is not mistaken for a missing one.
ApiResult<std::optional<PaperPageSetup>> read_paper_page_setup(const std::optional<std::string>& layout_json) {
    if (!layout_json) return std::optional<PaperPageSetup>();
    auto layout = codec::read_json_text<StoredPaperLayout>(*layout_json);
    if (!layout) return std::unexpected(api_error("PAPER_LAYOUT_CORRUPTED", "试卷排版数据无法读取：" + layout.error()));
    if (!layout->page_setup) return std::optional<PaperPageSetup>();
    // Both limits are inclusive. The finite test also rejects NaN, and the range keeps twips_of
    // between 5102 and 34016.
    const auto valid = [](double mm) { return std::isfinite(mm) && mm >= 90.0 && mm <= 600.0; };
    if (!valid(layout->page_setup->width_mm) || !valid(layout->page_setup->height_mm))
        return std::unexpected(api_error("PAPER_PAGE_SETUP_INVALID",
                                         "试卷保存的纸张宽度或高度无效，请在排版页面重新选择纸张大小。"));
    return std::optional<PaperPageSetup>(
        PaperPageSetup{twips_of(layout->page_setup->width_mm), twips_of(layout->page_setup->height_mm)});
}

ApiResult<std::optional<docx::TemplateStyleProfile>> read_template_style_profile(std::string_view analysis_json) {
    auto analysis = base::codec::parse_json(analysis_json);
    if (!analysis)
        return std::unexpected(api_error("TEMPLATE_ANALYSIS_CORRUPTED", "模板分析记录无法读取：" + analysis.error().message));
    // Points into analysis, which therefore has to stay alive until the profile has been read.
    const codec::Json* member = nullptr;
    if (analysis->is_object()) {
        // The camel-case key wins whenever it is present, even if its value is null; the
        // snake-case key is looked at only when the first is missing. An analysis that is not an
        // object counts as having no profile.
        if (const auto found = analysis->find("styleProfile"); found != analysis->end())
            member = &*found;
        else if (const auto snake = analysis->find("style_profile"); snake != analysis->end())
            member = &*snake;
    }
    if (member == nullptr || member->is_null()) return std::optional<docx::TemplateStyleProfile>();
    auto profile = read_style_profile(*member);
    if (!profile)
        return std::unexpected(api_error("TEMPLATE_STYLE_PROFILE_CORRUPTED", "模板格式原型无法读取：" + profile.error()));
    // Only version 1 is accepted, so a profile in another layout is refused instead of being read
    // with the wrong meaning.
    if (profile->schema_version != 1)
        return std::unexpected(api_error("TEMPLATE_STYLE_PROFILE_VERSION_UNSUPPORTED",
                                         "模板格式原型版本 " + std::to_string(profile->schema_version) +
                                             " 不受当前程序支持。"));
    if (docx::style_profile_bytes(*profile) > docx::kMaxStyleProfileBytes)
        return std::unexpected(api_error("TEMPLATE_STYLE_PROFILE_TOO_LARGE", "模板格式原型数据异常过大，已停止导出。"));
    return std::optional<docx::TemplateStyleProfile>(std::move(*profile));
}

// Confirms the finished file and returns the hash that is stored with the run. The cheap checks on
// kind and size come first, so a file that clearly does not match is never read through.
ApiResult<VerifiedExportFile> verify_exported_file(const std::string& path, std::uint64_t expected_size) {
    const auto info = platform::inspect_entry(path);
    if (!info) return std::unexpected(verify_failed("无法读取导出文件信息：", info.error()));
    // The link itself is inspected, not its target, so a symbolic link at the output path is
    // refused.
    if (info->kind == platform::EntryKind::directory || info->kind == platform::EntryKind::symlink)
        return std::unexpected(api_error("PAPER_EXPORT_OUTPUT_UNSAFE", "导出目标不是普通的非符号链接文件。"));
    if (info->size != expected_size)
        return std::unexpected(api_error("PAPER_EXPORT_OUTPUT_SIZE_MISMATCH", "导出文件大小与写入结果不一致。"));
    auto file = platform::system_file_ops().open_for_reading(path);
    if (!file) return std::unexpected(verify_failed("无法重新打开导出文件：", file.error()));
    auto digest = base::sha256_of_open_file(file->get());
    if (!digest) return std::unexpected(verify_failed("无法计算导出文件哈希：", digest.error()));
    // The expected size can be returned as the file's size because the two were found equal above.
    return VerifiedExportFile{expected_size, *digest};
}

}  // namespace kevrano::api
