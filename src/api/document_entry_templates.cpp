/*
 * Keeps document entry templates in one database table and validates them in both directions:
 * requests before they are written, and rows again before they are handed to a caller, where the
 * same faults count as corruption. Each command first acquires the database and holds that access
 * until it returns. Changes run their checks and statements inside one write transaction, and save
 * and set-default then read the stored row back as their answer. The default flag is shared by all
 * rows, so it is cleared before it is set, and deleting the default template passes the flag to
 * the built-in one.
 */
#include "api/document_entry_templates.hpp"

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

// Lists the same columns in the same order as kListRows, since both fill a
// DocumentEntryTemplateRow.
constexpr std::string_view kSelectRow =
    "SELECT id, name, config_json, is_builtin, is_default, created_at_ms, updated_at_ms FROM document_entry_templates "
    "WHERE id = ?";
// The default comes first, then the built-in template, then the most recently updated, with the
// name settling ties.
constexpr std::string_view kListRows =
    "SELECT id, name, config_json, is_builtin, is_default, created_at_ms, updated_at_ms FROM document_entry_templates "
    "ORDER BY is_default DESC, is_builtin DESC, updated_at_ms DESC, name";
constexpr std::string_view kCountRows = "SELECT COUNT(*) FROM document_entry_templates";
constexpr std::string_view kCountId = "SELECT COUNT(*) FROM document_entry_templates WHERE id = ?";
// The second condition lets a template keep its own name when it is edited. NOCASE folds ASCII
// letters only.
constexpr std::string_view kFindNameClash =
    "SELECT id FROM document_entry_templates WHERE name = ? COLLATE NOCASE AND id <> ?";
// Leaves updated_at_ms alone, so losing the default flag does not count as an edit of that
// template.
constexpr std::string_view kClearDefault = "UPDATE document_entry_templates SET is_default = 0 WHERE is_default = 1";
// Inserts always write is_builtin as 0. On a conflict the stored is_builtin and created_at_ms
// survive, because the update part does not name them.
constexpr std::string_view kWriteTemplate =
    "INSERT INTO document_entry_templates (id, name, config_json, is_builtin, is_default, created_at_ms, "
    "updated_at_ms) VALUES (?, ?, ?, 0, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
    "config_json = excluded.config_json, is_default = excluded.is_default, updated_at_ms = excluded.updated_at_ms";
// Also renews updated_at_ms, which affects the template's place in the list once it is no longer
// the default.
constexpr std::string_view kSetDefault =
    "UPDATE document_entry_templates SET is_default = 1, updated_at_ms = ? WHERE id = ?";
constexpr std::string_view kClearOwnDefault = "UPDATE document_entry_templates SET is_default = 0 WHERE id = ?";
// The is_builtin condition repeats in SQL what the delete command has already checked on the row.
constexpr std::string_view kDeleteTemplate = "DELETE FROM document_entry_templates WHERE id = ? AND is_builtin = 0";

// Counted in code points, like the two limits below; it also bounds the question separator.
constexpr std::size_t kMarkerMaxChars = 24;
constexpr std::size_t kPromptMaxChars = 100;
constexpr std::size_t kNameMaxChars = 40;
constexpr std::string_view kNameLabel = "模板名称";

// For faults in stored data; faults in a request use validation_error instead.
ApiError corrupted(std::string message) { return api_error("DATABASE_CORRUPTED", std::move(message)); }

// Set-default and delete also name the built-in template.
ApiResult<void> check_template_argument_id(std::string_view id) {
    // The built-in id is accepted by comparison alone and never has to pass the UUID check.
    if (id == kBuiltInEntryTemplateId) return {};
    RETURN_IF_ERROR(check_document_entry_template_id(id));
    return {};
}

// Takes its own connection after the write has finished, so the caller gets what the table holds,
// checked like any stored row, and not an echo of the request.
ApiResult<DocumentEntryTemplateApi> read_back(db::ConnectionPool& pool, const std::string& id) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(auto row, sql_optional<DocumentEntryTemplateRow>(*connection, kSelectRow, id));
    if (!row) return std::unexpected(validation_error("录题模板已经不存在。"));
    return document_entry_template_from_row(std::move(*row));
}

// Must run inside the caller's write transaction: the limit, the name check and the default flag
// are only reliable if nothing else writes between these statements. Returns the id that was
// written, which for a new template is created here.
ApiResult<std::string> write_template(db::Connection& connection, const SaveDocumentEntryTemplateRequestApi& request,
                                      const std::string& name, const std::string& config_json, std::int64_t now) {
    std::string id;
    bool was_default = false;
    std::int64_t created_at = now;
    if (request.id) {
        ASSIGN_OR_RETURN(id, check_document_entry_template_id(*request.id));
        ASSIGN_OR_RETURN(const auto row, sql_optional<DocumentEntryTemplateRow>(connection, kSelectRow, id));
        if (!row) return std::unexpected(validation_error("要修改的录题模板已经不存在。"));
        if (row->is_builtin != 0)
            return std::unexpected(validation_error("系统默认模板不能直接修改，请先复制成自定义模板。"));
        // Carried over so that editing the default template without set_as_default does not leave
        // the table without a default.
        was_default = row->is_default != 0;
        created_at = row->created_at_ms;
    } else {
        // Only new templates are counted against the limit, so editing still works when the table
        // is full. The count covers every row, a built-in one included.
        ASSIGN_OR_RETURN(const auto count, sql_one<std::int64_t>(connection, kCountRows));
        // The new row is not in the count yet, so a count equal to the limit is already refused.
        if (count >= static_cast<std::int64_t>(kEntryTemplateLimit))
            return std::unexpected(validation_error("录题模板最多保存 50 套，请删除不再使用的模板后重试。"));
    }
    ASSIGN_OR_RETURN(const auto clash, sql_optional<std::string>(connection, kFindNameClash, name, id));
    if (clash) return std::unexpected(validation_error("已经存在同名录题模板。"));
    // Has to come before the write below, or it would clear the flag just set.
    if (request.set_as_default) RETURN_IF_ERROR(sql_run(connection, kClearDefault));
    if (!request.id) id = base::new_uuid_v7();
    // Saving the current default with set_as_default false gives false || true, so 1 is written
    // and the flag stays.
    const std::int64_t is_default = request.set_as_default || was_default ? 1 : 0;
    // One statement serves both cases: a fresh id inserts, an existing one takes the update
    // branch.
    RETURN_IF_ERROR(sql_run(connection, kWriteTemplate, id, name, config_json, is_default, created_at, now));
    return id;
}

constexpr CommandEntry kRows[] = {
    {"delete_document_entry_template", &run_command<&delete_document_entry_template, "id">},
    {"list_document_entry_templates", &run_command<&list_document_entry_templates>},
    {"save_document_entry_template", &run_command<&save_document_entry_template, "request">},
    {"set_default_document_entry_template", &run_command<&set_default_document_entry_template, "id">},
};

}  // namespace

// Tests blankness, then length, then control characters, and reports the first that fails. The
// value is only inspected, not trimmed, so surrounding spaces count towards the length.
// allow_blank lifts the first test alone.
ApiResult<void> check_template_text_field(std::string_view label, std::string_view value, std::size_t max_chars,
                                          bool allow_blank) {
    if (!allow_blank && base::trim_unicode_white_space(value).empty())
        return std::unexpected(validation_error(std::string(label) + "不能为空。"));
    // Code points, not bytes: a marker of 24 Chinese characters passes although it takes 72 bytes
    // in UTF-8.
    if (base::code_point_count(value) > max_chars)
        return std::unexpected(
            validation_error(std::string(label) + "不能超过 " + std::to_string(max_chars) + " 个字符。"));
    if (base::has_control_character(value))
        return std::unexpected(validation_error(std::string(label) + "不能包含换行或控制字符。"));
    return {};
}

ApiResult<void> check_document_entry_template_config(const DocumentEntryTemplateConfigApi& config) {
    // Requests and stored rows both pass through here, so changing this number would make rows
    // saved with the old one read as corrupted.
    if (config.schema_version != 1) return std::unexpected(validation_error("录题模板的数据版本无效。"));
    const std::pair<std::string_view, const std::string*> markers[] = {{"题型标记", &config.type_marker},
                                                                       {"题目标记", &config.stem_marker},
                                                                       {"答案标记", &config.answer_marker},
                                                                       {"解析标记", &config.explanation_marker}};
    for (const auto& [label, value] : markers)
        RETURN_IF_ERROR(check_template_text_field(label, *value, kMarkerMaxChars, false));
    std::vector<std::string> keys;
    // Markers are compared by key, not by raw text, so two that differ as typed still clash if
    // their keys agree.
    for (const auto& marker : markers) keys.push_back(base::entry_marker_key(*marker.second));
    // Visits every ordered pair because starts_with looks one way only: for keys "AB" and "A" the
    // clash shows with a on "AB" and b on "A", not the reverse. Equal keys are caught too, and so
    // is an empty key, which is a prefix of any other.
    for (std::size_t a = 0; a < keys.size(); ++a)
        for (std::size_t b = 0; b < keys.size(); ++b)
            if (a != b && keys[a].starts_with(keys[b]))
                return std::unexpected(validation_error("字段标记不能相同或互为开头，否则识别时无法区分。"));
    // May be blank, unlike the markers, and is not compared with them.
    RETURN_IF_ERROR(check_template_text_field("题目分隔线", config.question_separator, kMarkerMaxChars, true));
    const std::pair<std::string_view, const std::string*> prompts[] = {{"题目提示", &config.stem_prompt},
                                                                       {"选项提示", &config.option_prompt},
                                                                       {"答案提示", &config.answer_prompt},
                                                                       {"解析提示", &config.explanation_prompt}};
    for (const auto& [label, value] : prompts)
        RETURN_IF_ERROR(check_template_text_field(label, *value, kPromptMaxChars, true));
    return {};
}

ApiResult<std::string> check_document_entry_template_id(std::string_view id) {
    const auto uuid = base::parse_uuid(id);
    if (!uuid) return std::unexpected(validation_error("录题模板 ID 无效。"));
    // Ids are matched as plain text in the queries, so a UUID that parses but is spelled
    // differently from its canonical form is refused, not converted.
    if (base::uuid_to_canonical(*uuid) != id)
        return std::unexpected(validation_error("录题模板 ID 必须使用规范 UUID。"));
    return std::string(id);
}

// Reports the parser's text without an error code; document_entry_template_from_row turns it into
// a corruption error.
std::expected<DocumentEntryTemplateConfigApi, std::string> read_document_entry_template_config_json(
    std::string_view text) {
    return codec::read_json_text<DocumentEntryTemplateConfigApi>(text);
}

// Runs the request checks again on stored data and wraps each message as corruption, so a row
// altered outside these commands is not passed on as valid.
ApiResult<DocumentEntryTemplateApi> document_entry_template_from_row(DocumentEntryTemplateRow row) {
    if (row.id != kBuiltInEntryTemplateId) {
        if (auto id = check_document_entry_template_id(row.id); !id)
            return std::unexpected(corrupted("录题模板 ID 无效：" + id.error().message));
    }
    if (auto name = check_template_text_field(kNameLabel, row.name, kNameMaxChars, false); !name)
        return std::unexpected(corrupted("录题模板名称无效：" + name.error().message));
    // The columns are plain integers, so a value such as 2 is rejected here before the == 1 tests
    // below turn the flags into booleans.
    const auto flag = [](std::int64_t value) { return value == 0 || value == 1; };
    if (!flag(row.is_builtin) || !flag(row.is_default) || row.created_at_ms < 0 ||
        row.updated_at_ms < row.created_at_ms)
        return std::unexpected(corrupted("录题模板的状态或时间字段无效。"));
    auto config = read_document_entry_template_config_json(row.config_json);
    if (!config) return std::unexpected(corrupted("录题模板配置无法读取：" + config.error()));
    if (auto checked_config = check_document_entry_template_config(*config); !checked_config)
        return std::unexpected(corrupted("录题模板配置无效：" + checked_config.error().message));
    // The strings are moved only now, because the checks above still read them.
    return DocumentEntryTemplateApi{std::move(row.id),   std::move(row.name), std::move(*config), row.is_builtin == 1,
                                    row.is_default == 1, row.created_at_ms,   row.updated_at_ms};
}

// Composes characters after trimming, so "e" followed by a combining accent and the single
// accented letter become the same name and the clash query sees them as equal.
std::string normalize_entry_template_name(std::string_view name) {
    return base::nfc(base::trim_unicode_white_space(name));
}

ApiResult<std::vector<DocumentEntryTemplateApi>> list_document_entry_templates(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(auto rows, sql_all<DocumentEntryTemplateRow>(*connection, kListRows));
    std::vector<DocumentEntryTemplateApi> templates;
    templates.reserve(rows.size());
    for (DocumentEntryTemplateRow& row : rows) {
        // One row that fails its checks fails the whole list; it is not skipped.
        ASSIGN_OR_RETURN(auto entry, document_entry_template_from_row(std::move(row)));
        templates.push_back(std::move(entry));
    }
    return templates;
}

ApiResult<DocumentEntryTemplateApi> save_document_entry_template(const CommandEnv& env,
                                                                 SaveDocumentEntryTemplateRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Normalized before the length check, so outer white space does not count towards the 40
    // characters, and this form is the one stored.
    const std::string name = normalize_entry_template_name(request.name);
    RETURN_IF_ERROR(check_template_text_field(kNameLabel, name, kNameMaxChars, false));
    RETURN_IF_ERROR(check_document_entry_template_config(request.config));
    // Serialized before the transaction opens, which leaves only database work inside it.
    const std::string config_json = codec::to_json_text(request.config);
    const std::int64_t now = db::now_unix_ms();
    db::ConnectionPool& pool = *access.database.pool;
    ASSIGN_OR_RETURN(const std::string id, in_write_transaction(pool, [&](db::Connection& connection) {
                         return write_template(connection, request, name, config_json, now);
                     }));
    return read_back(pool, id);
}

ApiResult<DocumentEntryTemplateApi> set_default_document_entry_template(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_template_argument_id(id));
    const std::int64_t now = db::now_unix_ms();
    db::ConnectionPool& pool = *access.database.pool;
    RETURN_IF_ERROR(in_write_transaction(pool, [&](db::Connection& connection) -> ApiResult<void> {
        // Checked before the flag is cleared: for an unknown id the update would match no row and
        // the table would end up without a default.
        ASSIGN_OR_RETURN(const auto count, sql_one<std::int64_t>(connection, kCountId, id));
        if (count != 1) return std::unexpected(validation_error("要设为默认的录题模板已经不存在。"));
        // Clears the target too if it is already the default; the next statement sets it again, so
        // only its update time changes.
        RETURN_IF_ERROR(sql_run(connection, kClearDefault));
        return sql_run(connection, kSetDefault, now, id);
    }));
    return read_back(pool, id);
}

ApiResult<void> delete_document_entry_template(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_template_argument_id(id));
    // Used only when the default flag moves to the built-in template.
    const std::int64_t now = db::now_unix_ms();
    return in_write_transaction(*access.database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        ASSIGN_OR_RETURN(const auto row, sql_optional<DocumentEntryTemplateRow>(connection, kSelectRow, id));
        if (!row) return std::unexpected(validation_error("要删除的录题模板已经不存在。"));
        if (row->is_builtin != 0) return std::unexpected(validation_error("系统默认模板不能删除。"));
        // The flag is handed over in the same transaction as the delete, so a failure in any step
        // undoes them together.
        if (row->is_default != 0) {
            RETURN_IF_ERROR(sql_run(connection, kClearOwnDefault, id));
            RETURN_IF_ERROR(sql_run(connection, kSetDefault, now, kBuiltInEntryTemplateId));
        }
        return sql_run(connection, kDeleteTemplate, id);
    });
}

std::span<const CommandEntry> document_entry_template_commands() { return kRows; }

}  // namespace kevrano::api
