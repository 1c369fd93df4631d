/*
 * Turns an already analysed import request into a stored draft and its session. Control runs from
 * the cheap refusals (name, earlier rejection, existing draft) through storing the images to a
 * single write transaction that adds the draft rows and the session row. The images come first
 * because the draft's references need the resource ids that storing them yields. Both ids and the
 * timestamp are made once and shared by the rows and the returned record. request.source_bytes is
 * just a view, so the caller's buffer must last through the call.
 */
#include "api/drafts/word_import_start.hpp"

#include <limits>

#include "api/db_calls.hpp"
#include "api/drafts/word_import_draft.hpp"
#include "api/resources/imported_images.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {
namespace {

constexpr std::string_view kCountDrafts = "SELECT COUNT(*) FROM drafts WHERE draft_key = ?";
constexpr std::string_view kInsertSession =
    "INSERT INTO word_import_sessions (id, draft_id, source_filename, source_sha256, source_byte_size, "
    "parser_version, status, diagnostics_json, created_at_ms, updated_at_ms) "
    "VALUES (?, ?, ?, ?, ?, ?, 'reviewing', ?, ?, ?)";

ApiResult<void> ensure_no_draft(db::Connection& connection, std::string_view message) {
    ASSIGN_OR_RETURN(const std::int64_t count, sql_one<std::int64_t>(connection, kCountDrafts, kWordImportDraftKey));
    if (count != 0) return std::unexpected(api_error("WORD_IMPORT_DRAFT_EXISTS", std::string(message)));
    return {};
}

}  // namespace

ApiResult<StartedImport> start_import_draft(const OpenDatabase& database, ImportStartRequest request) {
    ASSIGN_OR_RETURN(const std::string source_name, validate_import_source_file_name(request.source_file_name));
    if (request.rejection) return std::unexpected(std::move(*request.rejection));
    {
        // The block ends the handle's life before the image storing and the transaction below go
        // to the database themselves.
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        // An early look, so that an import bound to be refused stores no images first.
        RETURN_IF_ERROR(ensure_no_draft(*connection, request.draft_exists_message));
    }
    std::vector<StoredImageOccurrence> stored;
    if (!request.images.empty()) {
        ASSIGN_OR_RETURN(stored, store_imported_images(database, std::move(request.images)));
    }

    const std::string draft_id = base::new_uuid_v7();
    const std::string session_id = base::new_uuid_v7();
    const std::int64_t now = db::now_unix_ms();
    const base::Sha256Digest digest = base::sha256_of_bytes(request.source_bytes);
    const std::uint64_t size = request.source_bytes.size();

    WordImportDraftPayloadApi payload{1,    source_name, size, std::string(request.parser_version), session_id,
                                      request.source_item_count, request.omitted_item_count, std::nullopt, {}};
    ASSIGN_OR_RETURN(const PreparedWordImportDraft draft, prepare_word_import_draft(std::move(payload)));
    std::vector<QuestionResourceRefApi> refs;
    refs.reserve(stored.size());
    for (const auto& image : stored) refs.push_back(QuestionResourceRefApi{image.node_id, image.resource_id, "", {}});

    const db::Blob digest_blob(digest.begin(), digest.end());
    // The column takes a signed 64-bit value; a larger unsigned size is capped at its maximum
    // rather than turning negative in the cast.
    const auto stored_size =
        static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::numeric_limits<std::int64_t>::max()));
    RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        // Counted again inside the transaction: a draft may have been written since the first
        // look, while the images were being stored.
        RETURN_IF_ERROR(ensure_no_draft(connection, request.draft_exists_message));
        RETURN_IF_ERROR(write_word_import_draft_rows(connection, draft_id, draft, refs, now));
        // Name and version come from the prepared payload, so the session row agrees with the
        // draft; the local payload has been moved from.
        return sql_run(connection, kInsertSession, session_id, draft_id, draft.payload.source_file_name, digest_blob,
                       stored_size, draft.payload.parser_version, request.diagnostics_json, now, now);
    }));
    return StartedImport{WordImportDraftRecordApi{draft_id, draft.payload, now, now, now}, std::move(stored)};
}

}  // namespace kevrano::api
