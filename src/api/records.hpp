#pragma once
// Result records that several areas return or embed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"

namespace kevrano::api {

using codec::field;
using codec::record;
using codec::Strictness;

// One page of a list result.
template <class Item>
struct PageApi {
    std::vector<Item> items;
    std::int64_t total = 0;
    std::uint32_t page = 1;
    std::uint32_t page_size = 0;

    static constexpr auto codec() {
        return record<PageApi>("PageApi", Strictness::lenient, field("items", &PageApi::items),
                               field("total", &PageApi::total), field("page", &PageApi::page),
                               field("pageSize", &PageApi::page_size));
    }
};

struct ChapterApi {
    std::string id;
    std::string subject_id;
    std::string name;
    std::int64_t sort_order = 0;
    std::int64_t question_count = 0;
    std::optional<std::int64_t> last_accessed_at;

    static constexpr auto codec() {
        return record<ChapterApi>("ChapterApi", Strictness::lenient, field("id", &ChapterApi::id),
                                  field("subjectId", &ChapterApi::subject_id), field("name", &ChapterApi::name),
                                  field("sortOrder", &ChapterApi::sort_order),
                                  field("questionCount", &ChapterApi::question_count),
                                  field("lastAccessedAt", &ChapterApi::last_accessed_at));
    }
};

struct SubjectApi {
    std::string id;
    std::string name;
    std::int64_t sort_order = 0;
    std::int64_t question_count = 0;
    std::optional<std::int64_t> last_accessed_at;
    std::vector<ChapterApi> chapters;

    static constexpr auto codec() {
        return record<SubjectApi>(
            "SubjectApi", Strictness::lenient, field("id", &SubjectApi::id), field("name", &SubjectApi::name),
            field("sortOrder", &SubjectApi::sort_order), field("questionCount", &SubjectApi::question_count),
            field("lastAccessedAt", &SubjectApi::last_accessed_at), field("chapters", &SubjectApi::chapters));
    }
};

// Read as well as written: question snapshots carry their tags.
struct TagApi {
    std::string id;
    std::string name;
    std::int64_t question_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        return record<TagApi>("TagApi", Strictness::lenient, field("id", &TagApi::id), field("name", &TagApi::name),
                              field("questionCount", &TagApi::question_count), field("createdAt", &TagApi::created_at),
                              field("updatedAt", &TagApi::updated_at));
    }
};

struct QuestionTypeApi {
    std::string code;
    std::string name;
    std::string behavior;
    std::vector<std::string> aliases;
    std::vector<std::string> default_options;
    bool is_builtin = false;
    bool is_enabled = true;
    std::int64_t sort_order = 0;
    std::int64_t question_count = 0;
    std::int64_t paper_item_count = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        using Q = QuestionTypeApi;
        return record<Q>("QuestionTypeApi", Strictness::lenient, field("code", &Q::code), field("name", &Q::name),
                         field("behavior", &Q::behavior), field("aliases", &Q::aliases),
                         field("defaultOptions", &Q::default_options), field("isBuiltin", &Q::is_builtin),
                         field("isEnabled", &Q::is_enabled), field("sortOrder", &Q::sort_order),
                         field("questionCount", &Q::question_count), field("paperItemCount", &Q::paper_item_count),
                         field("createdAt", &Q::created_at), field("updatedAt", &Q::updated_at));
    }
};

struct AppInitializeResultApi {
    bool initialized = false;
    std::string data_root;
    std::vector<SubjectApi> subjects;
    std::vector<TagApi> tags;
    std::vector<QuestionTypeApi> question_types;
    std::int64_t pending_draft_count = 0;
    bool database_healthy = false;
    std::optional<std::string> database_error;
    std::string app_version;

    static constexpr auto codec() {
        using A = AppInitializeResultApi;
        return record<A>("AppInitializeResultApi", Strictness::lenient, field("initialized", &A::initialized),
                         field("dataRoot", &A::data_root), field("subjects", &A::subjects), field("tags", &A::tags),
                         field("questionTypes", &A::question_types),
                         field("pendingDraftCount", &A::pending_draft_count),
                         field("databaseHealthy", &A::database_healthy), field("databaseError", &A::database_error),
                         field("appVersion", &A::app_version));
    }
};

// The value of one content slot, as the editor sends it and the store keeps it.
struct RichContentApi {
    std::uint32_t schema_version = 0;
    std::optional<std::string> editor;
    std::optional<std::string> editor_version;
    std::optional<codec::Json> document;
    std::string html;
    std::string plain_text;
    std::optional<std::string> source_ooxml;

    static constexpr auto codec() {
        using R = RichContentApi;
        // Defaulted rather than optional: the array form may end after `plainText`.
        constexpr codec::FieldOptions kLeftOutWhenNone{.presence = codec::Presence::defaulted,
                                                       .write = codec::WriteRule::omit_when_none};
        return record<R>("RichContentApi", Strictness::lenient, field("schemaVersion", &R::schema_version),
                         field("editor", &R::editor, kLeftOutWhenNone),
                         field("editorVersion", &R::editor_version, kLeftOutWhenNone),
                         field("document", &R::document, kLeftOutWhenNone), field("html", &R::html),
                         field("plainText", &R::plain_text), field("sourceOoxml", &R::source_ooxml, kLeftOutWhenNone));
    }

    friend bool operator==(const RichContentApi&, const RichContentApi&) = default;
};

// One image node of a question's content and the managed image it shows.
struct QuestionResourceRefApi {
    std::string node_id;
    std::string resource_id;
    std::string content_slot;
    std::optional<std::string> option_id;

    static constexpr auto codec() {
        using R = QuestionResourceRefApi;
        return record<R>("QuestionResourceRefApi", Strictness::strict, field("nodeId", &R::node_id),
                         field("resourceId", &R::resource_id), field("contentSlot", &R::content_slot),
                         field("optionId", &R::option_id, {.presence = codec::Presence::defaulted}));
    }

    friend bool operator==(const QuestionResourceRefApi&, const QuestionResourceRefApi&) = default;
};

struct BackupArchiveInspectionApi {
    std::uint32_t format_version = 0;
    std::int64_t created_at = 0;
    std::string source_app_version;
    std::uint32_t database_schema_version = 0;
    std::string source_database_uuid;
    std::string archive_sha256_hex;
    std::string manifest_sha256_hex;
    std::uint64_t archive_byte_size = 0;
    std::uint64_t payload_byte_size = 0;
    std::uint64_t payload_file_count = 0;

    static constexpr auto codec() {
        using B = BackupArchiveInspectionApi;
        return record<B>(
            "BackupArchiveInspectionApi", Strictness::lenient, field("formatVersion", &B::format_version),
            field("createdAt", &B::created_at), field("sourceAppVersion", &B::source_app_version),
            field("databaseSchemaVersion", &B::database_schema_version),
            field("sourceDatabaseUuid", &B::source_database_uuid), field("archiveSha256Hex", &B::archive_sha256_hex),
            field("manifestSha256Hex", &B::manifest_sha256_hex), field("archiveByteSize", &B::archive_byte_size),
            field("payloadByteSize", &B::payload_byte_size), field("payloadFileCount", &B::payload_file_count));
    }
};

struct CloudSyncConflictApi {
    std::string id;
    std::string entity_kind;
    std::string entity_id;
    std::int64_t detected_at_ms = 0;
    std::string message;

    static constexpr auto codec() {
        using C = CloudSyncConflictApi;
        return record<C>("CloudSyncConflictApi", Strictness::lenient, field("id", &C::id),
                         field("entityKind", &C::entity_kind), field("entityId", &C::entity_id),
                         field("detectedAtMs", &C::detected_at_ms), field("message", &C::message));
    }
};

// A finding of the Word layer on the command channel.
struct DocxDiagnosticApi {
    std::string severity;  // "info", "warning" or "error"
    std::string code;
    std::optional<std::string> part_name;
    std::string message;
    std::optional<std::string> suggested_action;

    static constexpr auto codec() {
        using D = DocxDiagnosticApi;
        return record<D>("DocxDiagnosticApi", Strictness::lenient, field("severity", &D::severity),
                         field("code", &D::code), field("partName", &D::part_name), field("message", &D::message),
                         field("suggestedAction", &D::suggested_action));
    }
};

struct TemplateByteSpanApi {
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    static constexpr auto codec() {
        using S = TemplateByteSpanApi;
        return record<S>("TemplateByteSpanApi", Strictness::lenient, field("start", &S::start), field("end", &S::end));
    }
};

struct TemplateAnchorApi {
    std::string name;
    std::string kind;  // "content_control" or "paragraph_marker"
    std::string part_name;
    TemplateByteSpanApi replacement_span;
    TemplateByteSpanApi container_span;
    std::optional<std::uint32_t> paragraph_index;

    static constexpr auto codec() {
        using A = TemplateAnchorApi;
        return record<A>("TemplateAnchorApi", Strictness::lenient, field("name", &A::name), field("kind", &A::kind),
                         field("partName", &A::part_name), field("replacementSpan", &A::replacement_span),
                         field("containerSpan", &A::container_span), field("paragraphIndex", &A::paragraph_index));
    }
};

}  // namespace kevrano::api
