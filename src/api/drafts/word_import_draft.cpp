/*
 * Keeps the review draft of a batch import in SQLite, as one row under a fixed key, and serves the
 * commands that read, save and delete it. A save first normalises, checks and encodes the payload
 * outside the database. One write transaction then settles the draft id, compares the import
 * session, checks the images and writes the draft row, its image rows and, with a session, the
 * session's items. After that the draft is loaded again through the full read checks, and that
 * record is the answer. A single timestamp runs through all rows of one save.
 */
#include "api/drafts/word_import_draft.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/drafts/identity.hpp"
#include "api/questions/content_checks.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

// The facts of an import session that a draft must agree with before it is saved; matching_session
// compares all four.
struct SessionRow {
    std::string id;
    std::string source_filename;
    std::int64_t source_byte_size = 0;
    std::string parser_version;

    static constexpr auto columns() {
        return std::tuple{db::column("id", &SessionRow::id),
                          db::column("source_filename", &SessionRow::source_filename),
                          db::column("source_byte_size", &SessionRow::source_byte_size),
                          db::column("parser_version", &SessionRow::parser_version)};
    }
};

// The review state of an item as the session keeps it next to the question.
struct ItemValidation {
    // write_item fills this struct by position, so swapping the two optional strings would still
    // compile and store each under the other's name.
    std::optional<std::string> check_error;
    std::optional<std::string> diagnostic;
    bool needs_check = false;
    std::string status;

    static constexpr auto codec() {
        using T = ItemValidation;
        return codec::record<T>("ItemValidation", codec::Strictness::strict,
                                codec::field("checkError", &T::check_error), codec::field("diagnostic", &T::diagnostic),
                                codec::field("needsCheck", &T::needs_check), codec::field("status", &T::status));
    }
};

// The session id comes from the session table rather than the draft row, and is NULL without a
// session. The row reader compares it with the id inside the JSON.
constexpr std::string_view kLoadRow =
    "SELECT id, draft_key, draft_kind, target_question_id, base_content_version, payload_schema_version, "
    "payload_json, source_title, autosaved_at_ms, created_at_ms, updated_at_ms, "
    "(SELECT id FROM word_import_sessions WHERE draft_id = drafts.id) AS import_session_id "
    "FROM drafts WHERE draft_key = ?";
// The kind is read along with the id because another kind of draft may hold the key.
constexpr std::string_view kFindKey = "SELECT id, draft_kind FROM drafts WHERE draft_key = ?";
// A clock set back since the import began must not leave updated_at_ms before created_at_ms: such
// a row would no longer read back, and the review could not be resumed.
constexpr std::string_view kWriteDraft =
    "INSERT INTO drafts (id, draft_key, draft_kind, target_question_id, base_content_version, "
    "payload_schema_version, payload_json, source_title, autosaved_at_ms, created_at_ms, updated_at_ms) "
    "VALUES (?, ?, ?, NULL, NULL, 1, ?, ?, ?, ?, ?) ON CONFLICT(draft_key) DO UPDATE SET "
    "draft_kind = excluded.draft_kind, target_question_id = NULL, base_content_version = NULL, "
    "payload_schema_version = excluded.payload_schema_version, payload_json = excluded.payload_json, "
    "source_title = excluded.source_title, "
    "autosaved_at_ms = max(excluded.autosaved_at_ms, drafts.created_at_ms), "
    "updated_at_ms = max(excluded.updated_at_ms, drafts.created_at_ms) "
    "WHERE drafts.draft_kind = 'word_import_preview'";
constexpr std::string_view kFindSession =
    "SELECT id, source_filename, source_byte_size, parser_version FROM word_import_sessions WHERE draft_id = ?";
constexpr std::string_view kDropItems = "DELETE FROM word_import_items WHERE session_id = ?";
constexpr std::string_view kFindQuestion = "SELECT id FROM questions WHERE id = ?";
constexpr std::string_view kFindSubject = "SELECT id FROM subjects WHERE id = ?";
// Both ids must match, so a chapter that belongs to another subject counts as not found.
constexpr std::string_view kFindChapter = "SELECT id FROM chapters WHERE id = ? AND subject_id = ?";
// Each written item starts again in 'review' with no imported question and no error code. The
// fourteen placeholders follow the order of the arguments in write_item.
constexpr std::string_view kAddItem =
    "INSERT INTO word_import_items (id, session_id, source_ordinal, selected, item_schema_version, payload_json, "
    "subject_id, chapter_id, validation_json, duplicate_kind, duplicate_question_id, duplicate_action, item_status, "
    "imported_question_id, error_code, error_message, created_at_ms, updated_at_ms) "
    "VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?, 'review', NULL, NULL, ?, ?, ?)";
constexpr std::string_view kAddItemImageRow =
    "INSERT INTO word_import_item_resource_refs (id, import_item_id, resource_id, node_id, created_at_ms) "
    "VALUES (?, ?, ?, ?, ?)";
constexpr std::string_view kSessionReviewing =
    "UPDATE word_import_sessions SET status = 'reviewing', updated_at_ms = ? WHERE id = ?";
// The kind is part of the condition, so a draft of another kind under the same key stays
// untouched.
constexpr std::string_view kDeleteDraft = "DELETE FROM drafts WHERE draft_key = ? AND draft_kind = ?";

ApiError key_conflict() {
    return api_error("DRAFT_KEY_CONFLICT", "Word 导入草稿保存位置已被其他工作流程占用，请重启软件后重试。");
}

ApiError session_mismatch(std::string message) { return api_error("WORD_IMPORT_SESSION_MISMATCH", std::move(message)); }

// The stored row's id, or a new one when there is no draft yet.
ApiResult<std::string> draft_id_for_save(db::Connection& connection) {
    ASSIGN_OR_RETURN(const auto existing, sql_optional<DraftKindRow>(connection, kFindKey, kWordImportDraftKey));
    // A fresh id has no session yet, so a payload that names a session is then refused by
    // matching_session. A session draft can be saved again only while its row exists.
    if (!existing) return base::new_uuid_v7();
    // Refused here before anything is written; the upsert repeats the test through its WHERE
    // clause.
    if (existing->draft_kind != kWordImportDraftKind) return std::unexpected(key_conflict());
    ASSIGN_OR_RETURN(std::string id,
                     corrupted_draft_record_id(parse_labelled_uuid(existing->id, "Word 导入草稿记录 ID")));
    // The id is used as text to find the session and to write the image rows, so another spelling
    // is refused rather than silently replaced.
    if (id != existing->id)
        return std::unexpected(api_error(kDraftCorruptedCode, "Word 导入草稿记录 ID 不是规范 UUID 格式。"));
    return id;
}

// Returns the session whose items must be rewritten, or nothing when neither the database nor the
// payload has one. A session on one side only is an error.
ApiResult<std::optional<std::string>> matching_session(db::Connection& connection, std::string_view draft_id,
                                                       const WordImportDraftPayloadApi& payload) {
    ASSIGN_OR_RETURN(const auto session, sql_optional<SessionRow>(connection, kFindSession, draft_id));
    if (!session && !payload.import_session_id) return std::optional<std::string>();
    if (!session || !payload.import_session_id)
        return std::unexpected(session_mismatch("Word 导入草稿缺少或多出了导入会话，已停止保存。"));
    // The column is a signed 64-bit integer, so a larger unsigned size is capped instead of
    // turning negative. A prepared payload is already limited to 104857600 bytes, which the cap
    // leaves as it is.
    const auto size = static_cast<std::int64_t>(
        std::min<std::uint64_t>(payload.source_file_size, std::numeric_limits<std::int64_t>::max()));
    // The comparison is exact, which works because the payload's header was normalised during
    // preparation.
    if (session->id != *payload.import_session_id || session->source_filename != payload.source_file_name ||
        session->source_byte_size != size || session->parser_version != payload.parser_version)
        return std::unexpected(session_mismatch("Word 导入草稿与已建立的图片导入会话不一致，请重新打开导入页。"));
    return std::optional(session->id);
}

// Every item's images must be ready resources; the draft's image rows are all of them together.
ApiResult<std::vector<QuestionResourceRefApi>> ready_image_refs(db::Connection& connection,
                                                                const WordImportDraftPayloadApi& payload) {
    std::vector<QuestionResourceRefApi> refs;
    for (const WordImportDraftItemApi& item : payload.items) {
        // Option ids are gathered item by item, so an image is checked against the options of its
        // own question and not those of the whole batch.
        ASSIGN_OR_RETURN(const std::set<std::string> option_ids, collect_draft_option_ids(item.payload));
        const std::vector<std::string> option_list(option_ids.begin(), option_ids.end());
        RETURN_IF_ERROR(ensure_image_resources_ready(connection, item.payload.resource_refs, option_list));
        refs.insert(refs.end(), item.payload.resource_refs.begin(), item.payload.resource_refs.end());
    }
    return refs;
}

ApiResult<std::optional<std::string>> existing_id(db::Connection& connection, std::string_view sql,
                                                  std::string_view id) {
    // An empty id means nothing was chosen; it gives no value without a query.
    if (id.empty()) return std::optional<std::string>();
    // An id without a row also gives no value. The caller then stores NULL in the column, while
    // the id itself stays in the item's JSON.
    return sql_optional<std::string>(connection, sql, id);
}

ApiResult<void> write_item(db::Connection& connection, std::string_view session_id, const WordImportDraftItemApi& item,
                           std::int64_t now) {
    const std::string payload_json = write_question_draft_api(item.payload);
    const std::string validation_json =
        codec::to_json_text(ItemValidation{item.check_error, item.diagnostic, item.needs_check, item.status});
    std::optional<std::string> duplicate_question;
    // A candidate that is not in the questions table, such as another item of the same batch,
    // leaves this column NULL.
    if (item.candidate) {
        ASSIGN_OR_RETURN(duplicate_question, existing_id(connection, kFindQuestion, item.candidate->id));
    }
    ASSIGN_OR_RETURN(const auto subject, existing_id(connection, kFindSubject, item.payload.subject_id));
    std::optional<std::string> chapter;
    // A chapter is kept only under a subject that was found. If the subject is gone, both columns
    // are NULL even when the payload still names a chapter.
    if (subject && !item.payload.chapter_id.empty()) {
        ASSIGN_OR_RETURN(chapter,
                         sql_optional<std::string>(connection, kFindChapter, item.payload.chapter_id, *subject));
    }
    // The single message column prefers the diagnostic; with both texts present the check error is
    // still kept in the validation JSON.
    const std::optional<std::string> error_message = item.diagnostic ? item.diagnostic : item.check_error;
    // Creation and update time are both the time of this save, since the items are inserted afresh
    // on every save.
    RETURN_IF_ERROR(sql_run(connection, kAddItem, item.id, session_id, std::int64_t{item.ordinal},
                            std::int64_t{item.selected ? 1 : 0}, payload_json, subject, chapter, validation_json,
                            item.duplicate_kind, duplicate_question, item.action, error_message, now, now));
    // The image rows carry the item's id, so they follow the item row.
    for (const QuestionResourceRefApi& ref : item.payload.resource_refs)
        RETURN_IF_ERROR(
            sql_run(connection, kAddItemImageRow, base::new_uuid_v7(), item.id, ref.resource_id, ref.node_id, now));
    return {};
}

ApiResult<void> write_session_items(db::Connection& connection, std::string_view session_id,
                                    const WordImportDraftPayloadApi& payload, std::int64_t now) {
    // The old rows go first, so items taken out during the review disappear and the remaining ids
    // can be inserted again. An empty item list leaves the session without items.
    RETURN_IF_ERROR(sql_run(connection, kDropItems, session_id));
    for (const WordImportDraftItemApi& item : payload.items)
        RETURN_IF_ERROR(write_item(connection, session_id, item, now));
    return sql_run(connection, kSessionReviewing, now, session_id);
}

// Runs inside the caller's transaction. The key, session and image checks come before the first
// write, and the draft row is written before the items of its session. An error from any step is
// passed up to the transaction.
ApiResult<void> write_draft(db::Connection& connection, const PreparedWordImportDraft& draft, std::int64_t now) {
    ASSIGN_OR_RETURN(const std::string draft_id, draft_id_for_save(connection));
    ASSIGN_OR_RETURN(const auto session_id, matching_session(connection, draft_id, draft.payload));
    ASSIGN_OR_RETURN(const auto image_refs, ready_image_refs(connection, draft.payload));
    RETURN_IF_ERROR(write_word_import_draft_rows(connection, draft_id, draft, image_refs, now));
    if (session_id) RETURN_IF_ERROR(write_session_items(connection, *session_id, draft.payload, now));
    return {};
}

// Only the save command takes an argument, which its row names "payload".
constexpr CommandEntry kRows[] = {
    {"delete_word_import_draft", &run_command<&delete_word_import_draft>},
    {"get_word_import_draft", &run_command<&get_word_import_draft>},
    {"save_word_import_draft", &run_command<&save_word_import_draft, "payload">},
};

}  // namespace

// The order matters: normalise the header, collect the image references, validate, then encode.
// Validation refuses a header that is not yet normalised and checks the collected node ids, and
// the JSON must contain those same references.
ApiResult<PreparedWordImportDraft> prepare_word_import_draft(WordImportDraftPayloadApi payload) {
    ASSIGN_OR_RETURN(payload, normalize_word_import_draft_payload(std::move(payload)));
    // The references are taken from the HTML, so a node id repeated there is caught by the checks
    // below instead of reaching the unique index of the image rows.
    for (std::size_t index = 0; index < payload.items.size(); ++index) {
        QuestionDraftApi& question = payload.items[index].payload;
        auto collected = collect_question_image_nodes(question, question.resource_refs);
        // The index lets the message name the item: index 0 is reported as item 1.
        if (!collected) return std::unexpected(word_import_item_content_error(index, collected.error()));
        question.resource_refs = std::move(*collected);
    }
    RETURN_IF_ERROR(validate_word_import_draft_payload(payload));
    ASSIGN_OR_RETURN(std::string payload_json, encode_word_import_draft_payload(payload));
    return PreparedWordImportDraft{std::move(payload), std::move(payload_json)};
}

ApiResult<void> write_word_import_draft_rows(db::Connection& connection, std::string_view draft_id,
                                             const PreparedWordImportDraft& draft,
                                             std::span<const QuestionResourceRefApi> image_refs, std::int64_t now) {
    // The three equal times serve as autosave, creation and update time. On an update the creation
    // time stays and the other two are raised to it if needed: created at 1000 and saved at 900,
    // both become 1000. They must stay equal, or the read-back calls the row corrupted.
    ASSIGN_OR_RETURN(const std::int64_t changed,
                     sql_changes(connection, kWriteDraft, draft_id, kWordImportDraftKey, kWordImportDraftKind,
                                 draft.payload_json, draft.payload.source_file_name, now, now, now));
    // An insert or an update of the same kind changes one row. When the key belongs to another
    // kind, the upsert's WHERE clause skips the update, the count is 0 and the conflict is
    // reported.
    if (changed != 1) return std::unexpected(key_conflict());
    return replace_draft_image_refs(connection, draft_id, image_refs, now);
}

ApiResult<std::optional<WordImportDraftRecordApi>> load_word_import_draft(db::Connection& connection) {
    ASSIGN_OR_RETURN(const auto row, sql_optional<WordImportDraftRow>(connection, kLoadRow, kWordImportDraftKey));
    // No draft is a normal result, not an error.
    if (!row) return std::nullopt;
    ASSIGN_OR_RETURN(auto record, word_import_draft_from_row(*row));
    return std::optional(std::move(record));
}

ApiResult<WordImportDraftRecordApi> store_word_import_draft(db::ConnectionPool& pool,
                                                            WordImportDraftPayloadApi payload) {
    {
        // The prepared copy goes before the read-back builds its own, so the two never coexist.
        ASSIGN_OR_RETURN(const PreparedWordImportDraft draft, prepare_word_import_draft(std::move(payload)));
        // Read once, so that the draft, its image rows and its items all carry the same time.
        const std::int64_t now = db::now_unix_ms();
        RETURN_IF_ERROR(in_write_transaction(
            pool, [&](db::Connection& connection) { return write_draft(connection, draft, now); }));
    }
    // The read-back happens after the transaction has ended, so an error from here on does not
    // undo the save.
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(auto record, load_word_import_draft(*connection));
    // Reached when the row is gone again by the time it is read, for instance after a delete in
    // between.
    if (!record) return std::unexpected(database_error_from_text("自动保存后未能重新读取 Word 导入草稿。"));
    return std::move(*record);
}

ApiResult<std::optional<WordImportDraftRecordApi>> get_word_import_draft(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return load_word_import_draft(*connection);
}

ApiResult<WordImportDraftRecordApi> save_word_import_draft(const CommandEnv& env, WordImportDraftPayloadApi payload) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return store_word_import_draft(*access.database.pool, std::move(payload));
}

// The number of deleted rows is not looked at, so the result does not tell whether a draft was
// there.
ApiResult<void> delete_word_import_draft(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return sql_run(*connection, kDeleteDraft, kWordImportDraftKey, kWordImportDraftKind);
}

std::span<const CommandEntry> word_import_draft_commands() { return kRows; }

}  // namespace kevrano::api
