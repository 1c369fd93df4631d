#pragma once
// Paper records of the command channel and the row records of the three paper tables. A paper's
// items own frozen QuestionApi snapshots; its layout is an opaque JSON value checked on saving.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "api/questions/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// The identifier the layout editor writes into every layout it produces; the page has the same
// constant.
inline constexpr std::string_view kPaperLayoutEditorId = "kevrano-paper-canvas";

struct AutomaticGenerationConfigDto {
    std::optional<std::string> subject_id;
    std::vector<std::string> chapter_ids;
    std::map<std::string, std::uint32_t> question_type_counts;

    static constexpr auto codec() {
        using T = AutomaticGenerationConfigDto;
        return codec::record<T>(
            "AutomaticGenerationConfigDto", codec::Strictness::lenient,
            codec::field("subjectId", &T::subject_id, {.alias = "subject_id"}),
            codec::field("chapterIds", &T::chapter_ids,
                         {.presence = codec::Presence::defaulted, .alias = "chapter_ids"}),
            codec::field("questionTypeCounts", &T::question_type_counts,
                         {.presence = codec::Presence::defaulted, .alias = "question_type_counts"}));
    }
};

struct PaperItemApi {
    std::string id;
    std::optional<std::string> source_question_id;
    std::uint32_t position = 0;
    QuestionApi snapshot;

    static constexpr auto codec() {
        using T = PaperItemApi;
        return codec::record<T>("PaperItemApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("sourceQuestionId", &T::source_question_id),
                                codec::field("position", &T::position), codec::field("snapshot", &T::snapshot));
    }
};

struct PaperApi {
    std::string id;
    std::string title;
    std::string composition_mode;
    std::optional<AutomaticGenerationConfigDto> generation_config;
    std::string status;
    std::vector<PaperItemApi> items;
    std::string export_content_mode;
    std::string subject_summary_text;
    std::optional<std::string> preferred_template_id;
    std::optional<codec::Json> layout;
    std::optional<std::int64_t> layout_updated_at;
    std::int64_t row_version = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> saved_at;
    std::optional<std::int64_t> last_saved_at;

    static constexpr auto codec() {
        using T = PaperApi;
        return codec::record<T>(
            "PaperApi", codec::Strictness::lenient, codec::field("id", &T::id), codec::field("title", &T::title),
            codec::field("compositionMode", &T::composition_mode),
            codec::field("generationConfig", &T::generation_config), codec::field("status", &T::status),
            codec::field("items", &T::items), codec::field("exportContentMode", &T::export_content_mode),
            codec::field("subjectSummaryText", &T::subject_summary_text),
            codec::field("preferredTemplateId", &T::preferred_template_id), codec::field("layout", &T::layout),
            codec::field("layoutUpdatedAt", &T::layout_updated_at), codec::field("rowVersion", &T::row_version),
            codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at),
            codec::field("savedAt", &T::saved_at), codec::field("lastSavedAt", &T::last_saved_at));
    }
};

struct PaperSummaryApi {
    std::string id;
    std::string title;
    std::string composition_mode;
    std::string status;
    std::string subject_summary_text;
    std::int64_t question_count = 0;
    std::int64_t row_version = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> saved_at;
    std::optional<std::int64_t> last_saved_at;

    static constexpr auto codec() {
        using T = PaperSummaryApi;
        return codec::record<T>(
            "PaperSummaryApi", codec::Strictness::lenient, codec::field("id", &T::id), codec::field("title", &T::title),
            codec::field("compositionMode", &T::composition_mode), codec::field("status", &T::status),
            codec::field("subjectSummaryText", &T::subject_summary_text),
            codec::field("questionCount", &T::question_count), codec::field("rowVersion", &T::row_version),
            codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at),
            codec::field("savedAt", &T::saved_at), codec::field("lastSavedAt", &T::last_saved_at));
    }
};

struct PaperFiltersApi {
    std::string keyword;
    std::string status = "all";
    std::uint32_t page = 1;
    std::uint32_t page_size = 50;

    static constexpr auto codec() {
        using T = PaperFiltersApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>(
            "PaperFiltersApi", codec::Strictness::lenient, codec::field("keyword", &T::keyword, defaulted),
            codec::field("status", &T::status, defaulted), codec::field("page", &T::page, defaulted),
            codec::field("pageSize", &T::page_size, defaulted));
    }
};

struct PaperDeleteRequestApi {
    std::string id;
    std::int64_t base_row_version = 0;

    static constexpr auto codec() {
        using T = PaperDeleteRequestApi;
        return codec::record<T>("PaperDeleteRequestApi", codec::Strictness::strict, codec::field("id", &T::id),
                                codec::field("baseRowVersion", &T::base_row_version));
    }
};

// The page size of a stored layout, read by the export.
struct StoredPaperPageSetup {
    double width_mm = 0;
    double height_mm = 0;

    static constexpr auto codec() {
        using T = StoredPaperPageSetup;
        return codec::record<T>("StoredPaperPageSetup", codec::Strictness::lenient,
                                codec::field("widthMm", &T::width_mm), codec::field("heightMm", &T::height_mm));
    }
};

struct StoredPaperLayout {
    std::optional<StoredPaperPageSetup> page_setup;

    static constexpr auto codec() {
        using T = StoredPaperLayout;
        return codec::record<T>("StoredPaperLayout", codec::Strictness::lenient,
                                codec::field("pageSetup", &T::page_setup));
    }
};

// ---- rows, decoded by column name ----

struct PaperVersionRow {
    std::string paper_status;
    std::int64_t row_version = 0;
    std::optional<std::int64_t> saved_at_ms;

    static constexpr auto columns() {
        using R = PaperVersionRow;
        return std::tuple{db::column("paper_status", &R::paper_status), db::column("row_version", &R::row_version),
                          db::column("saved_at_ms", &R::saved_at_ms)};
    }
};

struct PaperRow {
    std::string id;
    std::string title;
    std::string composition_mode;
    std::optional<std::string> generation_config_json;
    std::string paper_status;
    std::string subject_summary_text;
    std::optional<std::string> preferred_template_id;
    std::string export_content_mode;
    std::optional<std::string> layout_json;
    std::optional<std::int64_t> layout_updated_at_ms;
    std::int64_t row_version = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::optional<std::int64_t> saved_at_ms;
    std::optional<std::int64_t> last_saved_at_ms;

    static constexpr auto columns() {
        using R = PaperRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("title", &R::title),
                          db::column("composition_mode", &R::composition_mode),
                          db::column("generation_config_json", &R::generation_config_json),
                          db::column("paper_status", &R::paper_status),
                          db::column("subject_summary_text", &R::subject_summary_text),
                          db::column("preferred_template_id", &R::preferred_template_id),
                          db::column("export_content_mode", &R::export_content_mode),
                          db::column("layout_json", &R::layout_json),
                          db::column("layout_updated_at_ms", &R::layout_updated_at_ms),
                          db::column("row_version", &R::row_version),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("saved_at_ms", &R::saved_at_ms),
                          db::column("last_saved_at_ms", &R::last_saved_at_ms)};
    }
};

struct PaperStateRow {
    std::string title;
    std::string composition_mode;
    std::optional<std::string> generation_config_json;
    std::string subject_summary_text;
    std::optional<std::string> preferred_template_id;
    std::string export_content_mode;
    std::optional<std::string> layout_json;
    std::optional<std::int64_t> layout_updated_at_ms;
    std::int64_t row_version = 0;

    static constexpr auto columns() {
        using R = PaperStateRow;
        return std::tuple{db::column("title", &R::title),
                          db::column("composition_mode", &R::composition_mode),
                          db::column("generation_config_json", &R::generation_config_json),
                          db::column("subject_summary_text", &R::subject_summary_text),
                          db::column("preferred_template_id", &R::preferred_template_id),
                          db::column("export_content_mode", &R::export_content_mode),
                          db::column("layout_json", &R::layout_json),
                          db::column("layout_updated_at_ms", &R::layout_updated_at_ms),
                          db::column("row_version", &R::row_version)};
    }
};

// A stored item as the items query of load_paper reads it.
struct PaperItemSnapshotRow {
    std::string id;
    std::optional<std::string> source_question_id;
    std::int64_t position = 0;
    std::string snapshot_json;

    static constexpr auto columns() {
        using R = PaperItemSnapshotRow;
        return std::tuple{db::column("id", &R::id), db::column("source_question_id", &R::source_question_id),
                          db::column("position", &R::position), db::column("snapshot_json", &R::snapshot_json)};
    }
};

struct PaperItemRecordRow {
    std::string id;
    std::optional<std::string> source_question_id;
    std::int64_t position = 0;
    std::string question_type;
    std::string subject_id_snapshot;
    std::string chapter_id_snapshot;
    std::string tag_ids_snapshot_json;
    std::int64_t snapshot_schema_version = 0;
    std::string snapshot_json;
    std::optional<std::int64_t> source_content_version;
    std::optional<db::Blob> source_exact_fingerprint;

    static constexpr auto columns() {
        using R = PaperItemRecordRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("source_question_id", &R::source_question_id),
                          db::column("position", &R::position),
                          db::column("question_type", &R::question_type),
                          db::column("subject_id_snapshot", &R::subject_id_snapshot),
                          db::column("chapter_id_snapshot", &R::chapter_id_snapshot),
                          db::column("tag_ids_snapshot_json", &R::tag_ids_snapshot_json),
                          db::column("snapshot_schema_version", &R::snapshot_schema_version),
                          db::column("snapshot_json", &R::snapshot_json),
                          db::column("source_content_version", &R::source_content_version),
                          db::column("source_exact_fingerprint", &R::source_exact_fingerprint)};
    }
};

struct PaperListRow {
    std::string id;
    std::string title;
    std::string composition_mode;
    std::string paper_status;
    std::string subject_summary_text;
    std::int64_t question_count = 0;
    std::int64_t row_version = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::optional<std::int64_t> saved_at_ms;
    std::optional<std::int64_t> last_saved_at_ms;

    static constexpr auto columns() {
        using R = PaperListRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("title", &R::title),
                          db::column("composition_mode", &R::composition_mode),
                          db::column("paper_status", &R::paper_status),
                          db::column("subject_summary_text", &R::subject_summary_text),
                          db::column("question_count", &R::question_count),
                          db::column("row_version", &R::row_version),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("saved_at_ms", &R::saved_at_ms),
                          db::column("last_saved_at_ms", &R::last_saved_at_ms)};
    }
};

// ---- stored JSON texts ----

// None for NULL and for the text "null"; PAPER_GENERATION_CONFIG_CORRUPTED when it does not read.
ApiResult<std::optional<AutomaticGenerationConfigDto>> parse_generation_config(const std::optional<std::string>& text);

// PAPER_SNAPSHOT_CORRUPTED when the snapshot does not read; a position outside 32 bits reads as 0.
ApiResult<PaperItemApi> parse_paper_item_snapshot(PaperItemSnapshotRow row);

// The column values a save derives from a paper.
std::optional<std::string> generation_config_json_for_save(const PaperApi& paper);
std::optional<std::string> layout_json_for_save(const PaperApi& paper);
std::string paper_subject_summary(const PaperApi& paper);

}  // namespace kevrano::api
