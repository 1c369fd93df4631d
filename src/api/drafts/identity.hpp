/*
 * Carries a question draft through three shapes. QuestionDraftIdentity says where it is stored,
 * QuestionDraftRow is what a query returns, and QuestionDraftRecordApi is what callers receive
 * once the row has passed its checks. Saving starts from an identity and ends in encoded text;
 * reading starts from a row and derives the identity again to compare.
 */
#pragma once
// Which drafts row a question draft lives in, the row that says who holds a key, the bounded
// payload text, the option-id check the content check and the image references share, and the
// read-back of a stored question draft.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// These two values are stored in draft_kind and are also spelled out as literals in the queries of
// question_drafts.cpp. A change here has to be made there too, and existing rows would no longer
// match.
inline constexpr std::string_view kQuestionCreateKind = "question_create";
inline constexpr std::string_view kQuestionEditKind = "question_edit";
// The byte limit is derived from this number and the error message prints it, so the two cannot
// drift apart: 16 * 1024 * 1024 is 16,777,216 bytes.
inline constexpr std::uint64_t kDraftPayloadLimitMb = 16;
inline constexpr std::uint64_t kDraftPayloadLimit = kDraftPayloadLimitMb * 1024 * 1024;
inline constexpr std::string_view kDraftCorruptedCode = "DRAFT_CORRUPTED";

// The three members go together: the create kind has no target, and the edit kind has a canonical
// target id that also ends the key.
struct QuestionDraftIdentity {
    std::string draft_key;
    std::optional<std::string> target_question_id;
    // A view, not a copy. It refers to one of the kind constants above, which live as long as the
    // program; a view of a temporary string would dangle.
    std::string_view draft_kind;
};

// Who holds a key of the drafts table.
struct DraftKindRow {
    std::string id;
    std::string draft_kind;

    static constexpr auto columns() {
        return std::tuple{db::column("id", &DraftKindRow::id), db::column("draft_kind", &DraftKindRow::draft_kind)};
    }
};

// One drafts row joined with the question it targets. The base version is the one the edit started
// from and the current version is the question's present one; comparing them yields stale.
struct QuestionDraftRow {
    std::string id;
    std::string draft_key;
    std::string draft_kind;
    std::optional<std::string> target_question_id;
    std::optional<std::int64_t> base_content_version;
    std::int64_t payload_schema_version = 0;
    std::string payload_json;
    std::int64_t autosaved_at_ms = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    // Not a column of drafts: the query has to supply it under this name from the questions table.
    // It is empty when no question matches, which is normal for a new question and marks an edit
    // as stale.
    std::optional<std::int64_t> current_content_version;

    static constexpr auto columns() {
        using R = QuestionDraftRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("draft_key", &R::draft_key),
                          db::column("draft_kind", &R::draft_kind),
                          db::column("target_question_id", &R::target_question_id),
                          db::column("base_content_version", &R::base_content_version),
                          db::column("payload_schema_version", &R::payload_schema_version),
                          db::column("payload_json", &R::payload_json),
                          db::column("autosaved_at_ms", &R::autosaved_at_ms),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("current_content_version", &R::current_content_version)};
    }
};

struct QuestionDraftRecordApi {
    std::string id;
    std::string draft_key;
    std::string draft_kind;
    std::optional<std::string> target_question_id;
    std::optional<std::int64_t> base_content_version;
    // question_draft_from_row leaves this at 1, because it refuses rows of any other version.
    // Supporting a second version means setting it from the row.
    std::int64_t payload_schema_version = 1;
    QuestionDraftApi payload;
    std::int64_t autosaved_at = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool stale = false;

    // The optional target and base version carry no omit rule here, unlike the optional fields of
    // the document draft's payload.
    static constexpr auto codec() {
        using T = QuestionDraftRecordApi;
        return codec::record<T>("QuestionDraftRecordApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("draftKey", &T::draft_key), codec::field("draftKind", &T::draft_kind),
                                codec::field("targetQuestionId", &T::target_question_id),
                                codec::field("baseContentVersion", &T::base_content_version),
                                codec::field("payloadSchemaVersion", &T::payload_schema_version),
                                codec::field("payload", &T::payload), codec::field("autosavedAt", &T::autosaved_at),
                                codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at),
                                codec::field("stale", &T::stale));
    }
};

// No id means the new question. A given id must be a UUID without surrounding white space and is
// brought into canonical form, so different spellings of one UUID share one draft.
ApiResult<QuestionDraftIdentity> question_draft_identity(const std::optional<std::string>& question_id);
// The identity of a new question; every item of the review and document drafts is checked as one.
QuestionDraftIdentity new_question_draft_identity();

// The draft's non-empty option ids, each canonical and unique.
ApiResult<std::set<std::string>> collect_draft_option_ids(const QuestionDraftApi& draft);

// Fails with a validation error if the encoded text exceeds kDraftPayloadLimit; it never
// truncates.
ApiResult<std::string> encode_question_draft_payload(const QuestionDraftApi& payload);

// Returns the identity derived from the payload, once the row's kind, target and key have been
// found to agree with it. The equality of the two base versions is left to
// question_draft_from_row.
ApiResult<QuestionDraftIdentity> check_question_draft_row_identity(const QuestionDraftRow& row,
                                                                   const QuestionDraftApi& payload);
// The row must come from a query that joins the current content version; without it every edit
// draft would be reported as stale.
ApiResult<QuestionDraftRecordApi> question_draft_from_row(const QuestionDraftRow& row);

// The draft's image references become exactly `refs` (draft_resource_refs), inside the caller's
// transaction.
ApiResult<void> replace_draft_image_refs(db::Connection& connection, std::string_view draft_id,
                                         std::span<const QuestionResourceRefApi> refs, std::int64_t now);

}  // namespace kevrano::api
