/*
 * Turns question ids into draft keys and proves that a stored row still agrees with the key,
 * columns and JSON it was saved with. Input from a caller fails with a validation error, while the
 * same kind of defect in a stored row is reported as a corrupted draft. Reading a row recomputes
 * the identity from the payload and compares it with the columns, so neither copy is believed
 * alone. The image reference rows are rewritten as a whole on each save.
 */
#include "api/drafts/identity.hpp"

#include "api/db_calls.hpp"
#include "api/drafts/content_checks.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kQuestionKeyPrefix = "question:";

ApiError corrupted(std::string message) { return api_error(kDraftCorruptedCode, std::move(message)); }

// Parses and prints the id again, so equal UUIDs end up as equal text. It does not say whether the
// input already had that form; callers that insist on it compare the result with what they passed
// in.
std::optional<std::string> canonical_uuid(std::string_view text) {
    const auto uuid = base::parse_uuid(text);
    if (!uuid) return std::nullopt;
    return base::uuid_to_canonical(*uuid);
}

}  // namespace

// The key is "question:create". Since "create" is not a UUID, it cannot clash with the key of an
// edited question.
QuestionDraftIdentity new_question_draft_identity() {
    return {std::string(kQuestionKeyPrefix) + "create", std::nullopt, kQuestionCreateKind};
}

ApiResult<QuestionDraftIdentity> question_draft_identity(const std::optional<std::string>& question_id) {
    if (!question_id) return new_question_draft_identity();
    // Trimming can only shorten the text, so equal sizes mean there was nothing to trim. Testing
    // this before parsing gives padded ids their own message.
    if (base::trim_unicode_white_space(*question_id).size() != question_id->size())
        return std::unexpected(validation_error("题目 ID 前后不能含有空白字符。"));
    auto canonical = canonical_uuid(*question_id);
    if (!canonical) return std::unexpected(validation_error("题目 ID 无效。"));
    // Members in a braced list are initialised from left to right, so the key has copied the id
    // before the next member moves it away. Swapping the two would build the key from a moved-from
    // string.
    return QuestionDraftIdentity{std::string(kQuestionKeyPrefix) + *canonical, std::move(*canonical),
                                 kQuestionEditKind};
}

ApiResult<std::set<std::string>> collect_draft_option_ids(const QuestionDraftApi& draft) {
    std::set<std::string> ids;
    for (const QuestionOptionApi& option : draft.options) {
        // Options without an id never enter the set, so several of them may stand side by side
        // without counting as duplicates.
        if (option.id.empty()) continue;
        const auto canonical = canonical_uuid(option.id);
        if (!canonical) return std::unexpected(validation_error("选项 ID 无效。"));
        // The insert runs only for an id already in canonical form, and its second result is false
        // for a repeat. With options "", A, A the first is skipped, the second is added and the
        // third fails.
        if (*canonical != option.id || !ids.insert(*canonical).second)
            return std::unexpected(validation_error("选项 ID 必须使用规范 UUID，且同一道题中不能重复。"));
    }
    return ids;
}

ApiResult<std::string> encode_question_draft_payload(const QuestionDraftApi& payload) {
    std::string text = write_question_draft_api(payload);
    // Counts encoded bytes, not characters. Exactly 16,777,216 bytes still pass, the same bound
    // question_draft_from_row applies, so a text accepted here is not refused for its size when
    // read back.
    if (text.size() > kDraftPayloadLimit)
        return std::unexpected(
            validation_error("草稿数据超过 " + std::to_string(kDraftPayloadLimitMb) + " MB 的安全上限。"));
    return text;
}

ApiResult<QuestionDraftIdentity> check_question_draft_row_identity(const QuestionDraftRow& row,
                                                                   const QuestionDraftApi& payload) {
    QuestionDraftIdentity identity;
    if (row.draft_kind == kQuestionCreateKind) {
        // A new question has nothing to point at, so the id and base version must be absent in
        // both the JSON and the columns.
        if (payload.question_id || payload.base_content_version || row.target_question_id || row.base_content_version)
            return std::unexpected(corrupted("新建题目草稿不应关联题目 ID 或基础内容版本。"));
        identity = new_question_draft_identity();
    } else if (row.draft_kind == kQuestionEditKind) {
        if (!payload.question_id) return std::unexpected(corrupted("编辑题目草稿缺少目标题目 ID。"));
        // The payload's id goes through the same function that built the key on saving, but a
        // failure is reported as corruption, since no caller typed this id.
        auto from_payload = question_draft_identity(payload.question_id);
        if (!from_payload) return std::unexpected(corrupted("编辑题目草稿中的目标题目 ID 无效。"));
        identity = std::move(*from_payload);
        // A null column is accepted, and the payload's id alone then gives the identity. If the
        // column is set, both must name the same question.
        if (row.target_question_id) {
            const auto target = canonical_uuid(*row.target_question_id);
            if (!target) return std::unexpected(corrupted("草稿关联的目标题目 ID 无效。"));
            if (*target != identity.target_question_id)
                return std::unexpected(corrupted("草稿 JSON 与数据库关联的题目 ID 不一致。"));
        }
        if (!row.base_content_version || *row.base_content_version <= 0)
            return std::unexpected(corrupted("编辑题目草稿缺少有效的基础内容版本。"));
    } else {
        return std::unexpected(corrupted("草稿类型不是题目新建或题目编辑草稿。"));
    }
    // The key is derived again, not read apart: for a canonical id U the row must be stored under
    // "question:U".
    if (row.draft_key != identity.draft_key) return std::unexpected(corrupted("草稿键与后端规定的格式不一致。"));
    return identity;
}

// The checks run from cheap to costly, and each relies on those before it. Any failure returns an
// error and no partial record.
ApiResult<QuestionDraftRecordApi> question_draft_from_row(const QuestionDraftRow& row) {
    const auto id = canonical_uuid(row.id);
    if (!id) return std::unexpected(corrupted("草稿记录 ID 不是有效的 UUID。"));
    if (*id != row.id) return std::unexpected(corrupted("草稿记录 ID 不是规范格式。"));
    // Tested before the JSON is parsed, so a draft of another version gets its own error code
    // instead of being called corrupted.
    if (row.payload_schema_version != 1)
        return std::unexpected(
            api_error("DRAFT_SCHEMA_UNSUPPORTED",
                      "草稿使用了当前软件不支持的数据版本 " + std::to_string(row.payload_schema_version) + "。"));
    // Comes before parsing so that an oversized text is never handed to the parser.
    if (row.payload_json.size() > kDraftPayloadLimit) return std::unexpected(corrupted("草稿 JSON 超过安全大小上限。"));
    auto payload = parse_question_draft_json(row.payload_json);
    if (!payload) return std::unexpected(corrupted("草稿 JSON 无法读取：" + payload.error()));
    ASSIGN_OR_RETURN(QuestionDraftIdentity identity, check_question_draft_row_identity(row, *payload));
    if (auto content = validate_question_draft_content(*payload, identity); !content)
        return std::unexpected(corrupted("草稿内容无效：" + content.error().message));
    // Compares two optionals: both empty is equal, as for a new question, while an edit needs the
    // same number on both sides.
    if (payload->base_content_version != row.base_content_version)
        return std::unexpected(corrupted("草稿 JSON 与数据库中的基础题目版本不一致。"));

    QuestionDraftRecordApi record;
    record.id = row.id;
    record.draft_key = row.draft_key;
    record.draft_kind = row.draft_kind;
    record.target_question_id = identity.target_question_id;
    record.base_content_version = row.base_content_version;
    record.payload = std::move(*payload);
    // The row's id and the canonical question id replace whatever the JSON held, so the record and
    // its payload agree.
    record.payload.id = row.id;
    record.payload.question_id = identity.target_question_id;
    record.autosaved_at = row.autosaved_at_ms;
    record.created_at = row.created_at_ms;
    record.updated_at = row.updated_at_ms;
    // Only an edit can be stale. With base version 3, a current version of 4 gives true, 3 gives
    // false, and no current version at all, as when the question is gone, gives true.
    record.stale = row.draft_kind == kQuestionEditKind &&
                   (!row.current_content_version || row.current_content_version != row.base_content_version);
    return record;
}

ApiResult<void> replace_draft_image_refs(db::Connection& connection, std::string_view draft_id,
                                         std::span<const QuestionResourceRefApi> refs, std::int64_t now) {
    // The old rows go first, so an empty refs simply clears the list. If a later insert fails, the
    // deletion has already run, which is why the caller's transaction must be able to undo both.
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM draft_resource_refs WHERE draft_id = ?", draft_id));
    for (const QuestionResourceRefApi& ref : refs) {
        RETURN_IF_ERROR(sql_run(connection,
                                "INSERT INTO draft_resource_refs (id, draft_id, resource_id, node_id, created_at_ms) "
                                "VALUES (?, ?, ?, ?, ?)",
                                base::new_uuid_v7(), draft_id, ref.resource_id, ref.node_id, now));
    }
    return {};
}

}  // namespace kevrano::api
