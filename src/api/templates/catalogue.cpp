#include "api/templates/catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "api/bounded_text.hpp"
#include "api/docx_records.hpp"
#include "api/templates_core/managed_files.hpp"
#include "api/uuid.hpp"
#include "base/hex.hpp"
#include "base/name_key.hpp"
#include "base/unicode_text.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefreshAction = "重新导入该模板以刷新分析信息。";

ApiError corrupted(std::string message) { return api_error("TEMPLATE_CATALOG_CORRUPTED", std::move(message)); }

const codec::Json* member(const codec::Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The camelCase member, or its snake_case spelling of older rows.
const codec::Json* legacy_member(const codec::Json& object, std::string_view key, std::string_view legacy) {
    if (const auto* value = member(object, key)) return value;
    return legacy.empty() ? nullptr : member(object, legacy);
}

template <class T>
ApiResult<std::vector<T>> read_analysis_list(const codec::Json& analysis, std::string_view field) {
    const auto* value = member(analysis, field);
    if (!value) return std::vector<T>{};
    auto read = codec::read_json_value<std::vector<T>>(*value);
    if (!read) return std::unexpected(corrupted("模板分析字段 " + std::string(field) + " 无法读取：" + read.error()));
    return std::move(*read);
}

std::string managed_extension(std::string_view file_rel_path) {
    const auto dot = file_rel_path.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == file_rel_path.size()) return "docx";
    return std::string(file_rel_path.substr(dot + 1));
}

}  // namespace

ApiResult<TemplateName> validate_template_name(std::string_view text) {
    ASSIGN_OR_RETURN(std::string name, normalize_bounded_text(text, "模板名称", 120));
    if (base::has_control_character(name)) return std::unexpected(validation_error("模板名称不能包含控制字符。"));
    std::string key = base::name_key(name);
    return TemplateName{std::move(name), std::move(key)};
}

ApiResult<void> require_app_version(std::string_view version) {
    if (base::trim_unicode_white_space(version).empty())
        return std::unexpected(validation_error("应用版本不能为空。"));
    return {};
}

bool is_safe_original_file_name(std::string_view text) {
    if (text.empty() || base::trim_unicode_white_space(text) != text) return false;
    if (base::code_point_count(text) > 255) return false;
    if (text == "." || text == "..") return false;
    if (text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos) return false;
    // A drive prefix such as "C:" reads as a path with a root on the desktop the names come from.
    if (text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return !base::has_control_character(text);
}

ApiResult<void> require_safe_original_file_name(std::string_view text) {
    if (!is_safe_original_file_name(text))
        return std::unexpected(validation_error("模板原文件名无效；只能保存不含路径的文件名。"));
    return {};
}

ApiResult<void> require_base_row_version(std::int64_t base_row_version) {
    if (base_row_version < 1) return std::unexpected(validation_error("模板行版本必须大于零。"));
    return {};
}

ApiResult<void> prepare_template_analysis(codec::Json& analysis, std::string_view original_file_name) {
    if (!analysis.is_object())
        return std::unexpected(api_error("TEMPLATE_ANALYSIS_INVALID", "模板分析结果必须是一个 JSON 对象。"));
    analysis["originalFileName"] = std::string(original_file_name);
    if (!analysis.contains("anchors")) analysis["anchors"] = codec::Json::array();
    if (!analysis.contains("diagnostics")) analysis["diagnostics"] = codec::Json::array();
    if (!analysis["anchors"].is_array() || !analysis["diagnostics"].is_array())
        return std::unexpected(
            api_error("TEMPLATE_ANALYSIS_INVALID", "模板分析结果中的 anchors 和 diagnostics 必须是数组。"));
    return {};
}

bool analysis_needs_configuration(const codec::Json& analysis) {
    const auto* anchors = member(analysis, "anchors");
    return !anchors || !anchors->is_array() || anchors->empty();
}

ApiResult<void> set_analysis_flag(codec::Json& analysis, std::string_view name, bool value) {
    if (!analysis.is_object()) return std::unexpected(corrupted("模板分析结果不是 JSON 对象。"));
    analysis[std::string(name)] = value;
    return {};
}

ApiResult<std::string> stored_analysis_status(std::string_view status, bool needs_configuration) {
    const std::string_view trimmed = base::trim_unicode_white_space(status);
    if (trimmed == "ready") return std::string(needs_configuration ? "warning" : "ready");
    if (trimmed == "warning" || trimmed == "needs_configuration") return std::string("warning");
    return std::unexpected(validation_error("导入模板的分析状态只能是 ready、warning 或 needs_configuration。"));
}

ApiResult<std::vector<TemplateAnchorApi>> read_analysis_anchors(const codec::Json& analysis) {
    return read_analysis_list<TemplateAnchorApi>(analysis, "anchors");
}

ApiResult<bool> has_single_questions_anchor(const codec::Json& analysis) {
    ASSIGN_OR_RETURN(const auto anchors, read_analysis_anchors(analysis));
    const auto count = std::ranges::count_if(anchors, [](const TemplateAnchorApi& anchor) {
        std::string name(base::trim_unicode_white_space(anchor.name));
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name == "KX_QUESTIONS";
    });
    return count == 1;
}

ApiResult<codec::Json> parse_analysis_json(std::string_view text) {
    auto parsed = codec::parse_json(text);
    if (!parsed) return std::unexpected(corrupted("分析 JSON 无法读取：" + parsed.error().message));
    return std::move(*parsed);
}

ApiResult<TemplateCatalogEntry> read_template_entry(WordTemplateRow row) {
    if (!is_managed_template_file_name(row.file_rel_path))
        return std::unexpected(
            api_error("TEMPLATE_FILE_REFERENCE_UNSAFE", "模板“" + row.name + "”的内部文件引用不安全。"));
    if (row.file_sha256.size() != 32) return std::unexpected(corrupted("模板文件哈希长度无效。"));
    ASSIGN_OR_RETURN(codec::Json analysis, parse_analysis_json(row.analysis_json));
    ASSIGN_OR_RETURN(auto anchors, read_analysis_anchors(analysis));
    ASSIGN_OR_RETURN(auto diagnostics, read_analysis_list<DocxDiagnosticApi>(analysis, "diagnostics"));

    static constexpr std::pair<std::string_view, std::string_view> kMembers[] = {
        {"originalFileName", "original_file_name"},
        {"packageKind", "package_kind"},
        {"archiveBytes", "archive_bytes"},
        {"partCount", "part_count"},
        {"totalUncompressedBytes", "total_uncompressed_bytes"},
        {"anchors", ""},
        {"diagnostics", ""},
    };
    std::string absent;
    for (const auto& [key, legacy] : kMembers) {
        if (legacy_member(analysis, key, legacy)) continue;
        if (!absent.empty()) absent += ", ";
        absent += key;
    }
    if (!absent.empty())
        diagnostics.push_back({"warning", "TEMPLATE_ANALYSIS_FIELD_MISSING", std::nullopt,
                               "旧模板分析记录缺少字段：" + absent + "；已使用安全默认值。",
                               std::string(kRefreshAction)});

    WordTemplateApi api;
    const auto* kind = legacy_member(analysis, "packageKind", "package_kind");
    api.package_kind = kind && kind->is_string() ? kind->get<std::string>() : "unknown";
    const std::string fallback = row.name + "." + managed_extension(row.file_rel_path);
    api.file_name = fallback;
    const auto* original = legacy_member(analysis, "originalFileName", "original_file_name");
    if (original && original->is_string()) {
        const auto& text = original->get_ref<const std::string&>();
        if (!base::trim_unicode_white_space(text).empty()) {
            if (is_safe_original_file_name(text))
                api.file_name = text;
            else
                diagnostics.push_back({"warning", "TEMPLATE_ORIGINAL_FILENAME_INVALID", std::nullopt,
                                       "模板记录中的原文件名无效，已使用安全显示名称。", std::string(kRefreshAction)});
        }
    }
    if (row.file_byte_size < 0) return std::unexpected(corrupted("模板文件大小为负数。"));
    if (row.analysis_schema_version < 0 || row.analysis_schema_version > 4'294'967'295LL)
        return std::unexpected(corrupted("模板分析结构版本超出支持范围。"));

    TemplateCatalogEntry entry;
    std::copy_n(row.file_sha256.begin(), 32, entry.sha256.begin());
    api.id = std::move(row.id);
    api.name = std::move(row.name);
    api.file_sha256_hex = base::hex_encode(entry.sha256);
    api.file_byte_size = static_cast<std::uint64_t>(row.file_byte_size);
    api.analysis_status = anchors.empty() ? "needs_configuration" : row.analysis_status;
    api.analysis_schema_version = static_cast<std::uint32_t>(row.analysis_schema_version);
    api.parser_version = std::move(row.parser_version);
    api.row_version = row.row_version;
    api.created_at = row.created_at_ms;
    api.updated_at = row.updated_at_ms;
    api.last_verified_at = row.last_verified_at_ms;
    api.is_default = row.is_default == 1;
    api.file_available = true;
    api.region_configured = !anchors.empty();
    api.anchors = std::move(anchors);
    api.diagnostics = std::move(diagnostics);
    entry.api = std::move(api);
    entry.file_rel_path = std::move(row.file_rel_path);
    entry.analysis = std::move(analysis);
    return entry;
}

ApiResult<std::optional<TemplateCatalogEntry>> load_template_entry(db::Connection& connection, std::string_view id) {
    RETURN_IF_ERROR(parse_uuid_field(id, "模板 ID"));
    static const std::string sql = std::string(kTemplateCatalogueSelect) + " AND wt.id = ?";
    ASSIGN_OR_RETURN(auto row, sql_optional<WordTemplateRow>(connection, sql, std::string(id)));
    if (!row) return std::optional<TemplateCatalogEntry>();
    ASSIGN_OR_RETURN(auto entry, read_template_entry(std::move(*row)));
    return std::optional<TemplateCatalogEntry>(std::move(entry));
}

ApiResult<std::optional<TemplateCatalogEntry>> load_template_entry(db::ConnectionPool& pool, std::string_view id) {
    RETURN_IF_ERROR(parse_uuid_field(id, "模板 ID"));
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    return load_template_entry(*connection, id);
}

ApiResult<TemplateCatalogEntry> reload_template_entry(db::ConnectionPool& pool, std::string_view id,
                                                      std::string_view missing) {
    ASSIGN_OR_RETURN(auto entry, load_template_entry(pool, id));
    if (!entry) return std::unexpected(database_error_from_text(missing));
    return std::move(*entry);
}

namespace {

struct VersionRow {
    std::string name;
    std::int64_t row_version = 0;
    static constexpr auto columns() {
        return std::tuple{db::column("name", &VersionRow::name), db::column("row_version", &VersionRow::row_version)};
    }
};

}  // namespace

ApiResult<std::string> checked_template_version(db::Connection& c, std::string_view id,
                                                std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto row,
                     sql_optional<VersionRow>(c, "SELECT name, row_version FROM word_templates WHERE id = ?",
                                              std::string(id)));
    if (!row) return std::unexpected(template_not_found());
    if (row->row_version != base_row_version) return std::unexpected(template_version_conflict());
    return std::move(row->name);
}

ApiResult<void> insert_template_log(db::Connection& connection, const AuditClock& clock, std::string_view action,
                                    std::string_view template_id, std::string_view summary,
                                    const codec::Json& details) {
    AuditEntry entry{.action = action, .entity_type = "word_template", .summary = summary, .entity_id = template_id};
    entry.details_json = codec::json_value_text(details);
    return write_audit_log(connection, clock, entry);
}

ApiError template_not_found() { return api_error("TEMPLATE_NOT_FOUND", "找不到指定的模板。"); }

ApiError template_version_conflict() {
    return api_error("TEMPLATE_VERSION_CONFLICT", std::string(kTemplateVersionConflict));
}

ApiError template_write_error(ApiError error) {
    if (error.message.find("word_templates.name_key") != std::string::npos)
        return api_error("TEMPLATE_NAME_CONFLICT", std::string(kTemplateNameConflict));
    if (error.message.find("word_templates.file_rel_path") != std::string::npos)
        return api_error("TEMPLATE_FILE_ALREADY_MANAGED", "该内部模板文件已登记，请重新导入。");
    return error;
}

WordTemplateApi check_template_file_available(TemplateCatalogEntry entry, const fs::path& templates_dir) {
    const auto info = platform::inspect_entry(templates_dir / entry.file_rel_path);
    // Only a regular file: a FIFO or device under the name could never be read as a template.
    entry.api.file_available =
        info && info->kind == platform::EntryKind::regular && info->size == entry.api.file_byte_size;
    return std::move(entry.api);
}

ApiResult<WordTemplateApi> verify_template_file(TemplateCatalogEntry entry, fs::path templates_dir) {
    return run_template_job("TEMPLATE_VERIFY_TASK_FAILED", "模板文件校验任务未能正常完成：",
                            [entry = std::move(entry), dir = std::move(templates_dir)]() mutable {
                                return check_template_file_available(std::move(entry), dir);
                            });
}

}  // namespace kevrano::api
