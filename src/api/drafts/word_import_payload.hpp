#pragma once
// The batch-import review draft's content and stored form: the payload and item records, the
// checks every payload passes on saving and on reading back, the normalised header, the bounded
// JSON text and the read-back of a stored row. Pure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/questions/duplicate_records.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::string_view kWordImportDraftKey = "word_import:active";
inline constexpr std::string_view kWordImportDraftKind = "word_import_preview";
inline constexpr std::uint64_t kWordImportDraftLimit = 64ULL * 1024 * 1024;
inline constexpr std::size_t kWordImportItemLimit = 5000;
inline constexpr std::uint64_t kImportSourceFileSizeLimit = 100ULL * 1024 * 1024;
inline constexpr std::size_t kImportSourceFileNameMaxChars = 255;
inline constexpr std::size_t kParserVersionMaxChars = 64;
inline constexpr std::size_t kImportNoteMaxChars = 4000;

struct WordImportDraftItemApi {
    std::string id;
    std::uint32_t ordinal = 0;
    bool selected = false;
    QuestionDraftApi payload;
    std::string status;
    std::optional<std::string> diagnostic;
    std::string duplicate_kind;
    std::optional<QuestionDuplicateCandidateApi> candidate;
    std::optional<std::string> action;
    bool needs_check = false;
    std::optional<std::string> check_error;

    static constexpr auto codec() {
        using T = WordImportDraftItemApi;
        return codec::record<T>(
            "WordImportDraftItemApi", codec::Strictness::strict, codec::field("id", &T::id),
            codec::field("ordinal", &T::ordinal), codec::field("selected", &T::selected),
            codec::field("payload", &T::payload), codec::field("status", &T::status),
            codec::field("diagnostic", &T::diagnostic), codec::field("duplicateKind", &T::duplicate_kind),
            codec::field("candidate", &T::candidate), codec::field("action", &T::action),
            codec::field("needsCheck", &T::needs_check), codec::field("checkError", &T::check_error));
    }
};

struct WordImportDraftPayloadApi {
    std::uint32_t schema_version = 0;
    std::string source_file_name;
    std::uint64_t source_file_size = 0;
    std::string parser_version;
    std::optional<std::string> import_session_id;
    std::optional<std::uint32_t> source_item_count;
    std::uint32_t omitted_item_count = 0;
    std::optional<std::string> active_item_id;
    std::vector<WordImportDraftItemApi> items;

    static constexpr auto codec() {
        using T = WordImportDraftPayloadApi;
        return codec::record<T>(
            "WordImportDraftPayloadApi", codec::Strictness::strict, codec::field("schemaVersion", &T::schema_version),
            codec::field("sourceFileName", &T::source_file_name), codec::field("sourceFileSize", &T::source_file_size),
            codec::field("parserVersion", &T::parser_version), codec::field("importSessionId", &T::import_session_id),
            codec::field("sourceItemCount", &T::source_item_count),
            codec::field("omittedItemCount", &T::omitted_item_count, {.presence = codec::Presence::defaulted}),
            codec::field("activeItemId", &T::active_item_id), codec::field("items", &T::items));
    }
};

struct WordImportDraftRecordApi {
    std::string id;
    WordImportDraftPayloadApi payload;
    std::int64_t autosaved_at = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        using T = WordImportDraftRecordApi;
        return codec::record<T>("WordImportDraftRecordApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("payload", &T::payload), codec::field("autosavedAt", &T::autosaved_at),
                                codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at));
    }
};

struct WordImportDraftRow {
    std::string id;
    std::string draft_key;
    std::string draft_kind;
    std::optional<std::string> target_question_id;
    std::optional<std::int64_t> base_content_version;
    std::int64_t payload_schema_version = 0;
    std::string payload_json;
    std::optional<std::string> source_title;
    std::int64_t autosaved_at_ms = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::optional<std::string> import_session_id;

    static constexpr auto columns() {
        using R = WordImportDraftRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("draft_key", &R::draft_key),
                          db::column("draft_kind", &R::draft_kind),
                          db::column("target_question_id", &R::target_question_id),
                          db::column("base_content_version", &R::base_content_version),
                          db::column("payload_schema_version", &R::payload_schema_version),
                          db::column("payload_json", &R::payload_json),
                          db::column("source_title", &R::source_title),
                          db::column("autosaved_at_ms", &R::autosaved_at_ms),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("import_session_id", &R::import_session_id)};
    }
};

// The name of an import's source file without path, trimmed and NFKC; ".docx" or ".xlsx".
ApiResult<std::string> validate_import_source_file_name(std::string_view name);
ApiResult<std::string> normalize_parser_version(std::string_view text);
// At most 4000 characters, no control character but tab and line breaks; absent passes.
ApiResult<void> check_optional_note_text(const std::optional<std::string>& value, std::string_view label);
ApiResult<void> check_bounded_text(std::string_view text, std::size_t max_chars, std::string_view label);

// `index` counts from 0; messages name the item by its place in the list, from 1.
ApiResult<void> validate_duplicate_candidate(const QuestionDuplicateCandidateApi& candidate, std::size_t index);
ApiResult<void> validate_word_import_draft_item(const WordImportDraftItemApi& item, std::size_t index);
ApiResult<void> validate_word_import_draft_payload(const WordImportDraftPayloadApi& payload);
// An item's content failure as VALIDATION_ERROR with the item's number; its own code is dropped.
ApiError word_import_item_content_error(std::size_t index, const ApiError& error);

// The header fields (file name, parser version, session id) in their stored form.
ApiResult<WordImportDraftPayloadApi> normalize_word_import_draft_payload(WordImportDraftPayloadApi payload);
// Compact JSON text, at most 64 MiB.
ApiResult<std::string> encode_word_import_draft_payload(const WordImportDraftPayloadApi& payload);

ApiError corrupted_word_import_draft_json(std::string_view error);
ApiError corrupted_word_import_draft_content(const ApiError& error);
// A stored row's id that fails the id rule is damage, not a wrong argument.
ApiResult<std::string> corrupted_draft_record_id(ApiResult<std::string> result);
ApiResult<WordImportDraftRecordApi> word_import_draft_from_row(const WordImportDraftRow& row);

}  // namespace kevrano::api
