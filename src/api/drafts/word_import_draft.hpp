#pragma once
// The single batch-import review draft in the database: its row, its image rows and, once an
// import session belongs to it, the session's item rows; and the three commands of the draft.
// Starting an import writes the first draft through the same preparation and row writer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/commands.hpp"
#include "api/drafts/word_import_payload.hpp"
#include "api/error.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// A payload ready to be written: header normalised, every item's image references taken from its
// HTML, every check passed, and its JSON text.
struct PreparedWordImportDraft {
    WordImportDraftPayloadApi payload;
    std::string payload_json;
};

ApiResult<PreparedWordImportDraft> prepare_word_import_draft(WordImportDraftPayloadApi payload);

// Upserts the draft row under the fixed key (an existing row keeps its id and creation time) and
// replaces its image rows; DRAFT_KEY_CONFLICT when the key holds a draft of another kind.
ApiResult<void> write_word_import_draft_rows(db::Connection& connection, std::string_view draft_id,
                                             const PreparedWordImportDraft& draft,
                                             std::span<const QuestionResourceRefApi> image_refs, std::int64_t now);

// The stored draft read back; nothing when there is none.
ApiResult<std::optional<WordImportDraftRecordApi>> load_word_import_draft(db::Connection& connection);
// One transaction: the draft, its image rows and, with a session, the session's items.
ApiResult<WordImportDraftRecordApi> store_word_import_draft(db::ConnectionPool& pool,
                                                            WordImportDraftPayloadApi payload);

ApiResult<std::optional<WordImportDraftRecordApi>> get_word_import_draft(const CommandEnv& env);
ApiResult<WordImportDraftRecordApi> save_word_import_draft(const CommandEnv& env, WordImportDraftPayloadApi payload);
ApiResult<void> delete_word_import_draft(const CommandEnv& env);

std::span<const CommandEntry> word_import_draft_commands();

}  // namespace kevrano::api
