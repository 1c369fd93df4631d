/*
 * Declares the shapes the document entry draft takes and the calls that work on it. A
 * DocumentQuestionDraftRow is the flat database form with the payload as JSON text, and
 * DocumentQuestionDraftRecordApi is the form handed to callers with that payload decoded.
 * document_question_draft_from_row leads from the first to the second. The schema version inside
 * the payload decides which of its optional parts are meaningful.
 */
#pragma once
// The document entry page's one draft: fixed question blocks (version 1), a free document under
// the built-in template (2), or a free document with its template's snapshot (3).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/document_entry_templates.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// One constant key, so there is a single document draft to address. The character after "question"
// is an underscore, so it can never equal a key built from the "question:" prefix of the
// single-question drafts.
inline constexpr std::string_view kDocumentDraftKey = "question_document:active";
// 32 MiB, or 33,554,432 bytes, twice the limit of a single question draft. The ULL suffix makes
// the whole product 64 bits wide.
inline constexpr std::uint64_t kDocumentDraftLimit = 32ULL * 1024 * 1024;
inline constexpr std::size_t kDocumentDraftItemLimit = 100;

// One question block of the document, carrying a full question draft as its payload. The id here
// belongs to the block and is separate from the id inside the payload.
struct DocumentQuestionDraftItemApi {
    std::string id;
    std::uint32_t ordinal = 0;
    QuestionDraftApi payload;

    static constexpr auto codec() {
        using T = DocumentQuestionDraftItemApi;
        return codec::record<T>("DocumentQuestionDraftItemApi", codec::Strictness::strict, codec::field("id", &T::id),
                                codec::field("ordinal", &T::ordinal), codec::field("payload", &T::payload));
    }
};

// The struct itself allows any mix of fields with any version. Which combinations are legal is a
// matter for validate_document_question_draft_payload, so a new field needs its rule there as well
// as an entry in codec().
struct DocumentQuestionDraftPayloadApi {
    // The default 0 is none of the three known versions, so a payload built without setting it
    // does not pass for one of them.
    std::uint32_t schema_version = 0;
    std::optional<std::string> active_item_id;
    std::vector<DocumentQuestionDraftItemApi> items;
    std::optional<std::string> template_id;
    std::optional<std::string> template_name_snapshot;
    std::optional<DocumentEntryTemplateConfigApi> template_config_snapshot;
    std::optional<RichContentApi> source;

    static constexpr auto codec() {
        using T = DocumentQuestionDraftPayloadApi;
        // An unset optional leaves its key out of the JSON instead of being written as null.
        constexpr codec::FieldOptions omitted{.write = codec::WriteRule::omit_when_none};
        // The two halves belong together: an empty list is not written, so a missing key has to be
        // readable as an empty list. A free document without items therefore comes back with items
        // empty, not as an error.
        constexpr codec::FieldOptions list{.presence = codec::Presence::defaulted,
                                           .write = codec::WriteRule::omit_when_empty};
        return codec::record<T>("DocumentQuestionDraftPayloadApi", codec::Strictness::strict,
                                codec::field("schemaVersion", &T::schema_version),
                                codec::field("activeItemId", &T::active_item_id, omitted),
                                codec::field("items", &T::items, list),
                                codec::field("templateId", &T::template_id, omitted),
                                codec::field("templateNameSnapshot", &T::template_name_snapshot, omitted),
                                codec::field("templateConfigSnapshot", &T::template_config_snapshot, omitted),
                                codec::field("source", &T::source, omitted));
    }
};

// Carries no version of its own, unlike QuestionDraftRecordApi, because the payload already holds
// schemaVersion.
struct DocumentQuestionDraftRecordApi {
    std::string id;
    DocumentQuestionDraftPayloadApi payload;
    std::int64_t autosaved_at = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        using T = DocumentQuestionDraftRecordApi;
        return codec::record<T>("DocumentQuestionDraftRecordApi", codec::Strictness::lenient,
                                codec::field("id", &T::id), codec::field("payload", &T::payload),
                                codec::field("autosavedAt", &T::autosaved_at),
                                codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at));
    }
};

// Has no kind, target question or base version, unlike QuestionDraftRow. The names in columns()
// have to match the column names of the query that fills it.
struct DocumentQuestionDraftRow {
    std::string id;
    std::string draft_key;
    // Signed 64-bit as read from the database, while the payload's own schema_version is an
    // unsigned 32-bit number, so a comparison has to mind the differing types.
    std::int64_t payload_schema_version = 0;
    std::string payload_json;
    std::int64_t autosaved_at_ms = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    static constexpr auto columns() {
        using R = DocumentQuestionDraftRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("draft_key", &R::draft_key),
                          db::column("payload_schema_version", &R::payload_schema_version),
                          db::column("payload_json", &R::payload_json),
                          db::column("autosaved_at_ms", &R::autosaved_at_ms),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms)};
    }
};

ApiResult<void> validate_document_question_draft_payload(const DocumentQuestionDraftPayloadApi& payload);
ApiResult<DocumentQuestionDraftRecordApi> document_question_draft_from_row(const DocumentQuestionDraftRow& row);
// The stored draft read back; nothing when there is none.
ApiResult<std::optional<DocumentQuestionDraftRecordApi>> load_document_question_draft(db::Connection& connection);

// Takes the command environment, whereas load_document_question_draft works on a connection the
// caller already holds. None of the three calls here takes an id, since the fixed key leaves only
// one draft to mean.
ApiResult<std::optional<DocumentQuestionDraftRecordApi>> get_document_question_draft(const CommandEnv& env);
ApiResult<DocumentQuestionDraftRecordApi> save_document_question_draft(const CommandEnv& env,
                                                                       DocumentQuestionDraftPayloadApi payload);
ApiResult<void> delete_document_question_draft(const CommandEnv& env);

std::span<const CommandEntry> document_draft_commands();

}  // namespace kevrano::api
