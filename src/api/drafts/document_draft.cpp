#include "api/drafts/document_draft.hpp"

#include <unordered_set>

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/drafts/content_checks.hpp"
#include "api/rich_content/checks.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kLoadRow =
    "SELECT id, draft_key, payload_schema_version, payload_json, autosaved_at_ms, created_at_ms, updated_at_ms "
    "FROM document_question_drafts WHERE draft_key = ?";
constexpr std::string_view kFindId = "SELECT id FROM document_question_drafts WHERE draft_key = ?";
// A clock set back since the first save must not leave updated_at_ms before created_at_ms: such a
// row would no longer read back, and the page would start blank and overwrite it.
constexpr std::string_view kWriteDraft =
    "INSERT INTO document_question_drafts (id, draft_key, payload_schema_version, payload_json, autosaved_at_ms, "
    "created_at_ms, updated_at_ms) VALUES (?, ?, 1, ?, ?, ?, ?) ON CONFLICT(draft_key) DO UPDATE SET "
    "payload_schema_version = 1, payload_json = excluded.payload_json, "
    "autosaved_at_ms = max(excluded.autosaved_at_ms, document_question_drafts.created_at_ms), "
    "updated_at_ms = max(excluded.updated_at_ms, document_question_drafts.created_at_ms)";
constexpr std::string_view kDeleteDraft = "DELETE FROM document_question_drafts WHERE draft_key = ?";
constexpr std::size_t kTemplateNameMaxChars = 40;

ApiResult<void> refuse(std::string message) { return std::unexpected(validation_error(std::move(message))); }

ApiError corrupted(std::string message) { return api_error(kDraftCorruptedCode, std::move(message)); }

ApiResult<void> check_blocks(const DocumentQuestionDraftPayloadApi& payload) {
    if (payload.template_id || payload.template_name_snapshot || payload.template_config_snapshot || payload.source)
        return refuse("文档式录入草稿的数据版本无效。");
    if (payload.items.empty() || payload.items.size() > kDocumentDraftItemLimit)
        return refuse("文档式录入一次必须保留 1 至 " + std::to_string(kDocumentDraftItemLimit) + " 道题。");
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::string_view> node_ids;
    const QuestionDraftIdentity identity = new_question_draft_identity();
    for (std::size_t i = 0; i < payload.items.size(); ++i) {
        const DocumentQuestionDraftItemApi& item = payload.items[i];
        const std::string n = std::to_string(i + 1);
        ASSIGN_OR_RETURN(const std::string id, parse_labelled_uuid(item.id, "第 " + n + " 项的 ID"));
        if (id != item.id || !ids.insert(item.id).second)
            return refuse("文档式录入草稿中的题目 ID 必须是唯一的规范 UUID。");
        if (item.ordinal != i + 1) return refuse("文档式录入草稿中的题目顺序必须从 1 连续排列。");
        if (auto content = validate_question_draft_content(item.payload, identity); !content)
            return refuse("第 " + n + " 题的草稿内容无效：" + content.error().message);
        for (const QuestionResourceRefApi& ref : item.payload.resource_refs)
            if (!node_ids.insert(ref.node_id).second) return refuse("文档式录入草稿中的图片节点不能跨题目重复。");
    }
    if (payload.active_item_id) {
        ASSIGN_OR_RETURN(const std::string active, parse_labelled_uuid(*payload.active_item_id, "当前题目 ID"));
        if (active != *payload.active_item_id || !ids.contains(*payload.active_item_id))
            return refuse("当前题目 ID 不属于这份文档式录入草稿。");
    }
    return {};
}

ApiResult<void> check_free_document(const DocumentQuestionDraftPayloadApi& payload) {
    if (payload.active_item_id || !payload.items.empty()) return refuse("自由文档草稿不能混入旧版固定题目块。");
    if (!payload.source) return refuse("自由文档草稿缺少可恢复的编辑器内容。");
    RETURN_IF_ERROR(validate_rich_content_draft_slot("自由录题文档", *payload.source, false));
    if (rich_content_byte_size(*payload.source) > kDocumentDraftLimit)
        return refuse("自由录题文档超过 32 MB，请先识别并分批导入。");
    return {};
}

ApiResult<void> check_snapshot(const DocumentQuestionDraftPayloadApi& payload) {
    if (!payload.template_id) return refuse("自由文档草稿缺少录题模板 ID。");
    if (*payload.template_id != kBuiltInEntryTemplateId)
        RETURN_IF_ERROR(check_document_entry_template_id(*payload.template_id));
    if (!payload.template_name_snapshot) return refuse("自由文档草稿缺少录题模板名称快照。");
    if (!check_template_text_field("", *payload.template_name_snapshot, kTemplateNameMaxChars, false))
        return refuse("自由文档草稿的录题模板名称快照无效。");
    if (!payload.template_config_snapshot) return refuse("自由文档草稿缺少录题模板配置快照。");
    return check_document_entry_template_config(*payload.template_config_snapshot);
}

constexpr CommandEntry kRows[] = {
    {"delete_document_question_draft", &run_command<&delete_document_question_draft>},
    {"get_document_question_draft", &run_command<&get_document_question_draft>},
    {"save_document_question_draft", &run_command<&save_document_question_draft, "payload">},
};

}  // namespace

ApiResult<void> validate_document_question_draft_payload(const DocumentQuestionDraftPayloadApi& payload) {
    switch (payload.schema_version) {
        case 1:
            return check_blocks(payload);
        case 2:
            if (payload.template_id != kBuiltInEntryTemplateId)
                return refuse("文档式录入草稿使用了不受支持的输入模板。");
            if (payload.template_name_snapshot || payload.template_config_snapshot)
                return refuse("旧版自由文档草稿不能携带新版模板快照。");
            return check_free_document(payload);
        case 3:
            RETURN_IF_ERROR(check_snapshot(payload));
            return check_free_document(payload);
        default:
            return refuse("文档式录入草稿的数据版本无效。");
    }
}

ApiResult<DocumentQuestionDraftRecordApi> document_question_draft_from_row(const DocumentQuestionDraftRow& row) {
    auto id = parse_labelled_uuid(row.id, "文档式录入草稿记录 ID");
    if (!id) return std::unexpected(corrupted("文档式录入草稿记录 ID 无效：" + id.error().message));
    if (*id != row.id || row.draft_key != kDocumentDraftKey)
        return std::unexpected(corrupted("文档式录入草稿使用了无效的记录 ID 或固定键。"));
    if (row.payload_schema_version != 1)
        return std::unexpected(api_error("DRAFT_SCHEMA_UNSUPPORTED", "文档式录入草稿的数据版本不受当前软件支持。"));
    if (row.payload_json.size() > kDocumentDraftLimit)
        return std::unexpected(corrupted("文档式录入草稿 JSON 超过 32 MB 安全上限。"));
    if (row.autosaved_at_ms < 0 || row.created_at_ms < 0 || row.updated_at_ms < 0 ||
        row.created_at_ms > row.updated_at_ms || row.autosaved_at_ms != row.updated_at_ms)
        return std::unexpected(corrupted("文档式录入草稿的保存时间字段不一致。"));
    auto payload = codec::read_json_text<DocumentQuestionDraftPayloadApi>(row.payload_json);
    if (!payload) return std::unexpected(corrupted("文档式录入草稿 JSON 无法读取：" + payload.error()));
    if (auto valid = validate_document_question_draft_payload(*payload); !valid)
        return std::unexpected(corrupted("文档式录入草稿内容无效：" + valid.error().message));
    return DocumentQuestionDraftRecordApi{row.id, std::move(*payload), row.autosaved_at_ms, row.created_at_ms,
                                          row.autosaved_at_ms};
}

ApiResult<std::optional<DocumentQuestionDraftRecordApi>> load_document_question_draft(db::Connection& connection) {
    ASSIGN_OR_RETURN(const auto row, sql_optional<DocumentQuestionDraftRow>(connection, kLoadRow, kDocumentDraftKey));
    if (!row) return std::nullopt;
    ASSIGN_OR_RETURN(auto record, document_question_draft_from_row(*row));
    return std::optional(std::move(record));
}

ApiResult<std::optional<DocumentQuestionDraftRecordApi>> get_document_question_draft(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return load_document_question_draft(*connection);
}

ApiResult<DocumentQuestionDraftRecordApi> save_document_question_draft(const CommandEnv& env,
                                                                       DocumentQuestionDraftPayloadApi payload) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(validate_document_question_draft_payload(payload));
    const std::string payload_json = codec::to_json_text(payload);
    if (payload_json.size() > kDocumentDraftLimit)
        return std::unexpected(validation_error("文档式录入草稿超过 32 MB，请先保存部分题目后再继续录入。"));
    const std::int64_t now = db::now_unix_ms();
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(const auto existing, sql_optional<std::string>(*connection, kFindId, kDocumentDraftKey));
    const std::string id = existing ? *existing : base::new_uuid_v7();
    RETURN_IF_ERROR(sql_run(*connection, kWriteDraft, id, kDocumentDraftKey, payload_json, now, now, now));
    ASSIGN_OR_RETURN(auto record, load_document_question_draft(*connection));
    if (!record) return std::unexpected(database_error_from_text("保存后无法重新读取文档式录入草稿。"));
    return std::move(*record);
}

ApiResult<void> delete_document_question_draft(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return sql_run(*connection, kDeleteDraft, kDocumentDraftKey);
}

std::span<const CommandEntry> document_draft_commands() { return kRows; }

}  // namespace kevrano::api
