/*
 * Runs the four commands of the question editor's drafts against the drafts table. Each command
 * first acquires the database, and those that address one draft turn the question id into a key
 * and kind. A save validates, writes the draft and its image references in one write transaction,
 * then reads the row back through the same conversion that get and list use. What a save returns
 * is therefore the stored state, not an echo of the input.
 */
#include "api/drafts/question_drafts.hpp"

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/drafts/content_checks.hpp"
#include "api/questions/content_checks.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

// Deliberately has no filter on the kind, so that write_draft also sees a row some other kind of
// draft holds under this key.
constexpr std::string_view kFindKey = "SELECT id, draft_kind FROM drafts WHERE draft_key = ?";
constexpr std::string_view kFindQuestion = "SELECT content_version FROM questions WHERE id = ?";
// On a conflict the update leaves id and created_at_ms alone, so both survive from the first save.
// Saved at 100 and again at 200, a draft has created_at_ms 100 and the other two times at 200. ON
// CONFLICT(draft_key) needs a unique index on that column.
constexpr std::string_view kWriteDraft =
    "INSERT INTO drafts (id, draft_key, draft_kind, target_question_id, base_content_version, "
    "payload_schema_version, payload_json, source_title, autosaved_at_ms, created_at_ms, updated_at_ms) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?) ON CONFLICT(draft_key) DO UPDATE SET "
    "draft_kind = excluded.draft_kind, target_question_id = excluded.target_question_id, "
    "base_content_version = excluded.base_content_version, payload_schema_version = excluded.payload_schema_version, "
    "payload_json = excluded.payload_json, source_title = NULL, autosaved_at_ms = excluded.autosaved_at_ms, "
    "updated_at_ms = excluded.updated_at_ms";
// Ends in a space because the WHERE clauses are appended directly. The left join keeps drafts
// whose question is missing, and the alias is the name QuestionDraftRow reads.
constexpr std::string_view kRowColumns =
    "SELECT d.id, d.draft_key, d.draft_kind, d.target_question_id, d.base_content_version, "
    "d.payload_schema_version, d.payload_json, d.autosaved_at_ms, d.created_at_ms, d.updated_at_ms, "
    "q.content_version AS current_content_version FROM drafts d LEFT JOIN questions q ON q.id = d.target_question_id ";
// The filter on the kind makes a row of another workflow under the same key read as no draft at
// all.
const std::string kReadBack =
    std::string(kRowColumns) + "WHERE d.draft_key = ? AND d.draft_kind IN ('question_create', 'question_edit')";
// Newest first, with the id as tie-breaker so that drafts saved in the same millisecond keep a
// fixed order.
const std::string kListDrafts = std::string(kRowColumns) +
                                "WHERE d.draft_kind IN ('question_create', 'question_edit') "
                                "ORDER BY d.autosaved_at_ms DESC, d.id";
// Matching the kind as well leaves a row alone that another workflow holds under the key. Matching
// no row is no error in SQL, so deleting an absent draft succeeds.
constexpr std::string_view kDeleteDraft = "DELETE FROM drafts WHERE draft_key = ? AND draft_kind = ?";

// Has to run inside a write transaction: it looks up the key and the question, then writes on the
// strength of both answers, and the draft row and its references must change together.
ApiResult<void> write_draft(db::Connection& connection, const QuestionDraftIdentity& identity,
                            const QuestionDraftApi& submitted, std::int64_t now) {
    ASSIGN_OR_RETURN(const auto existing, sql_optional<DraftKindRow>(connection, kFindKey, identity.draft_key));
    // Must come before the upsert, which would otherwise overwrite the other workflow's kind and
    // payload.
    if (existing && existing->draft_kind != identity.draft_kind)
        return std::unexpected(api_error("DRAFT_KEY_CONFLICT", "草稿保存位置已被其他工作流程占用，请重启软件后重试。"));
    if (identity.target_question_id) {
        ASSIGN_OR_RETURN(const auto question,
                         sql_optional<std::int64_t>(connection, kFindQuestion, *identity.target_question_id));
        if (!question)
            return std::unexpected(
                api_error("DRAFT_TARGET_NOT_FOUND", "要编辑的题目已经不存在，无法继续自动保存该编辑草稿。"));
    }
    // The id is settled before anything is written because the JSON and the image references both
    // contain it. An existing draft keeps its id over repeated saves.
    const std::string draft_id = existing ? existing->id : base::new_uuid_v7();
    QuestionDraftApi payload = submitted;
    // Whatever id the caller sent is replaced, and the question id takes its canonical form.
    payload.id = draft_id;
    payload.question_id = identity.target_question_id;
    ASSIGN_OR_RETURN(const std::set<std::string> option_ids, collect_draft_option_ids(payload));
    // The collected list replaces the submitted one. The same list is then checked, encoded into
    // the JSON and written to draft_resource_refs, so the two stored copies match.
    ASSIGN_OR_RETURN(payload.resource_refs, collect_question_image_nodes(payload, submitted.resource_refs));
    const std::vector<std::string> option_list(option_ids.begin(), option_ids.end());
    RETURN_IF_ERROR(ensure_image_resources_ready(connection, payload.resource_refs, option_list));
    // Encoding waits until the ids and references are final, since later changes would not reach
    // the JSON. A text that is too large fails here, before the first write.
    ASSIGN_OR_RETURN(const std::string payload_json, encode_question_draft_payload(payload));
    // The draft row goes in before its references, so these name a draft that exists. The literal
    // 1 is the payload version question_draft_from_row accepts, and now fills the autosaved,
    // created and updated times.
    RETURN_IF_ERROR(sql_run(connection, kWriteDraft, draft_id, identity.draft_key, identity.draft_kind,
                            identity.target_question_id, payload.base_content_version, std::int64_t{1}, payload_json,
                            now, now, now));
    return replace_draft_image_refs(connection, draft_id, payload.resource_refs, now);
}

// Ties each command name to its function. The quoted argument names stand for the parameters after
// env, in order, so a changed signature has to be changed here as well.
constexpr CommandEntry kRows[] = {
    {"delete_question_draft", &run_command<&delete_question_draft, "questionId">},
    {"get_question_draft", &run_command<&get_question_draft, "questionId">},
    {"list_question_drafts", &run_command<&list_question_drafts>},
    {"save_question_draft", &run_command<&save_question_draft, "draft">},
};

}  // namespace

ApiResult<std::optional<QuestionDraftRecordApi>> get_question_draft(const CommandEnv& env,
                                                                    std::optional<std::string> question_id) {
    // Declared before the connection and so destroyed after it: the connection goes back while the
    // database access is still held.
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(const QuestionDraftIdentity identity, question_draft_identity(question_id));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(const auto row, sql_optional<QuestionDraftRow>(*connection, kReadBack, identity.draft_key));
    // No stored draft is a success with an empty value, whereas a row that fails its checks is an
    // error. Callers can tell the two apart.
    if (!row) return std::nullopt;
    ASSIGN_OR_RETURN(auto record, question_draft_from_row(*row));
    return std::optional(std::move(record));
}

ApiResult<QuestionDraftRecordApi> save_question_draft(const CommandEnv& env, QuestionDraftApi draft) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(const QuestionDraftIdentity identity, question_draft_identity(draft.question_id));
    // Content is checked before the transaction is opened, so a rejected draft never takes the
    // write lock.
    RETURN_IF_ERROR(validate_question_draft_content(draft, identity));
    // Taken once, so the draft row and its image references carry the same time.
    const std::int64_t now = db::now_unix_ms();
    db::ConnectionPool& pool = *access.database.pool;
    RETURN_IF_ERROR(in_write_transaction(
        pool, [&](db::Connection& connection) { return write_draft(connection, identity, draft, now); }));
    // Reads on a newly acquired connection after the transaction call has returned. This picks up
    // the id, the original creation time and the question's current version, which decides stale.
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(const auto row, sql_optional<QuestionDraftRow>(*connection, kReadBack, identity.draft_key));
    if (!row) return std::unexpected(database_error_from_text("自动保存后未能重新读取题目草稿。"));
    return question_draft_from_row(*row);
}

ApiResult<std::vector<QuestionDraftRecordApi>> list_question_drafts(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(const auto rows, sql_all<QuestionDraftRow>(*connection, kListDrafts));
    std::vector<QuestionDraftRecordApi> records;
    records.reserve(rows.size());
    for (const QuestionDraftRow& row : rows) {
        // All or nothing: the first row that fails its checks ends the call with that error, and
        // no partial list is returned.
        ASSIGN_OR_RETURN(auto record, question_draft_from_row(row));
        records.push_back(std::move(record));
    }
    return records;
}

// Works from the key and kind alone and never decodes the payload, so a draft that can no longer
// be read can still be removed.
ApiResult<void> delete_question_draft(const CommandEnv& env, std::optional<std::string> question_id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(const QuestionDraftIdentity identity, question_draft_identity(question_id));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return sql_run(*connection, kDeleteDraft, identity.draft_key, identity.draft_kind);
}

std::span<const CommandEntry> question_draft_commands() { return kRows; }

}  // namespace kevrano::api
