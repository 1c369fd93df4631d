#pragma once
// The template records of the command channel and of the stored analysis.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/records.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::api {

// ---- the style profile: byte strings travel as hex text ----------------------------------------

struct TemplateSourceRangeApi {
    std::uint64_t start_paragraph_index = 0;
    std::uint64_t end_paragraph_index = 0;

    static constexpr auto codec() {
        using R = TemplateSourceRangeApi;
        return record<R>("TemplateSourceRange", Strictness::lenient,
                         field("startParagraphIndex", &R::start_paragraph_index),
                         field("endParagraphIndex", &R::end_paragraph_index));
    }
};

struct ParagraphStylePrototypeApi {
    std::uint64_t source_paragraph_index = 0;
    codec::HexBytes paragraph_properties;
    codec::HexBytes run_properties;

    static constexpr auto codec() {
        using P = ParagraphStylePrototypeApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return record<P>("ParagraphStylePrototype", Strictness::lenient,
                         field("sourceParagraphIndex", &P::source_paragraph_index),
                         field("paragraphProperties", &P::paragraph_properties, defaulted),
                         field("runProperties", &P::run_properties, defaulted));
    }
};

struct TemplateStyleProfileApi {
    std::uint32_t schema_version = 1;
    std::optional<TemplateSourceRangeApi> source_range;
    std::map<std::string, ParagraphStylePrototypeApi> roles;

    static constexpr auto codec() {
        using T = TemplateStyleProfileApi;
        return record<T>("TemplateStyleProfile", Strictness::lenient, field("schemaVersion", &T::schema_version),
                         field("sourceRange", &T::source_range), field("roles", &T::roles));
    }
};

TemplateStyleProfileApi style_profile_to_api(const docx::TemplateStyleProfile& profile);
docx::TemplateStyleProfile style_profile_from_api(TemplateStyleProfileApi profile);

// Reads a profile from a parsed value (object or array form); the error is the reader's text.
std::expected<docx::TemplateStyleProfile, std::string> read_style_profile(const codec::Json& value);
// The profile as a generic JSON value (keys in byte order), as the stored analysis holds it.
codec::Json style_profile_json_value(const docx::TemplateStyleProfile& profile);

// ---- catalogue and command answers ---------------------------------------------------------

struct WordTemplateApi {
    std::string id;
    std::string name;
    std::string file_name;
    std::string file_sha256_hex;
    std::uint64_t file_byte_size = 0;
    std::string analysis_status;
    std::uint32_t analysis_schema_version = 1;
    std::string parser_version;
    std::int64_t row_version = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> last_verified_at;
    bool is_default = false;
    bool file_available = true;
    bool region_configured = false;
    std::string package_kind;
    std::vector<TemplateAnchorApi> anchors;
    std::vector<DocxDiagnosticApi> diagnostics;

    static constexpr auto codec() {
        using W = WordTemplateApi;
        return record<W>("WordTemplateApi", Strictness::lenient, field("id", &W::id), field("name", &W::name),
                         field("fileName", &W::file_name), field("fileSha256Hex", &W::file_sha256_hex),
                         field("fileByteSize", &W::file_byte_size), field("analysisStatus", &W::analysis_status),
                         field("analysisSchemaVersion", &W::analysis_schema_version),
                         field("parserVersion", &W::parser_version), field("rowVersion", &W::row_version),
                         field("createdAt", &W::created_at), field("updatedAt", &W::updated_at),
                         field("lastVerifiedAt", &W::last_verified_at), field("isDefault", &W::is_default),
                         field("fileAvailable", &W::file_available), field("regionConfigured", &W::region_configured),
                         field("packageKind", &W::package_kind), field("anchors", &W::anchors),
                         field("diagnostics", &W::diagnostics));
    }
};

struct TemplateImportResultApi {
    bool imported = false;
    std::optional<WordTemplateApi> template_;
    std::vector<DocxDiagnosticApi> diagnostics;

    static constexpr auto codec() {
        using R = TemplateImportResultApi;
        return record<R>("TemplateImportResultApi", Strictness::lenient, field("imported", &R::imported),
                         field("template", &R::template_), field("diagnostics", &R::diagnostics));
    }
};

// ---- region configuration ---------------------------------------------------------------------

struct TemplateRegionPlacementApi {
    std::string mode;
    std::optional<std::uint32_t> paragraph_index;
    std::optional<std::uint32_t> end_paragraph_index;

    static constexpr auto codec() {
        using P = TemplateRegionPlacementApi;
        return record<P>("TemplateRegionPlacementApi", Strictness::strict, field("mode", &P::mode),
                         field("paragraphIndex", &P::paragraph_index, {.presence = codec::Presence::defaulted}),
                         field("endParagraphIndex", &P::end_paragraph_index, {.presence = codec::Presence::defaulted}));
    }
};

struct TemplateStyleSamplesApi {
    std::optional<std::uint32_t> section_heading_paragraph_index;
    std::optional<std::uint32_t> question_paragraph_index;
    std::optional<std::uint32_t> option_paragraph_index;
    std::optional<std::uint32_t> answer_paragraph_index;
    std::optional<std::uint32_t> explanation_paragraph_index;

    static constexpr auto codec() {
        using S = TemplateStyleSamplesApi;
        constexpr codec::FieldOptions trailing{.presence = codec::Presence::defaulted};
        return record<S>("TemplateStyleSamplesApi", Strictness::strict,
                         field("sectionHeadingParagraphIndex", &S::section_heading_paragraph_index, trailing),
                         field("questionParagraphIndex", &S::question_paragraph_index, trailing),
                         field("optionParagraphIndex", &S::option_paragraph_index, trailing),
                         field("answerParagraphIndex", &S::answer_paragraph_index, trailing),
                         field("explanationParagraphIndex", &S::explanation_paragraph_index, trailing));
    }
};

struct ConfigureTemplateRegionsRequestApi {
    std::string template_id;
    std::int64_t base_row_version = 0;
    TemplateRegionPlacementApi questions;
    std::optional<TemplateStyleSamplesApi> style_samples;
    std::optional<TemplateRegionPlacementApi> title;

    static constexpr auto codec() {
        using R = ConfigureTemplateRegionsRequestApi;
        constexpr codec::FieldOptions trailing{.presence = codec::Presence::defaulted};
        return record<R>("ConfigureTemplateRegionsRequestApi", Strictness::strict,
                         field("templateId", &R::template_id), field("baseRowVersion", &R::base_row_version),
                         field("questions", &R::questions), field("styleSamples", &R::style_samples, trailing),
                         field("title", &R::title, trailing));
    }
};

// ---- previews ---------------------------------------------------------------------------------

struct TemplateParagraphApi {
    std::uint32_t index = 0;
    std::string text;
    std::string container;  // "body", "cell-N" or "textbox-N": a range keeps to one

    static constexpr auto codec() {
        using P = TemplateParagraphApi;
        return record<P>("TemplateParagraphApi", Strictness::lenient, field("index", &P::index),
                         field("text", &P::text), field("container", &P::container));
    }
};

struct TemplateConfigurationPreviewApi {
    std::string template_id;
    std::string template_name;
    std::int64_t row_version = 0;
    std::vector<TemplateParagraphApi> paragraphs;
    bool has_questions_anchor = false;
    bool has_title_anchor = false;
    // The first paragraph of the questions anchor, which `paragraphs` leaves out.
    std::optional<TemplateParagraphApi> questions_anchor;

    static constexpr auto codec() {
        using P = TemplateConfigurationPreviewApi;
        return record<P>("TemplateConfigurationPreviewApi", Strictness::lenient,
                         field("templateId", &P::template_id), field("templateName", &P::template_name),
                         field("rowVersion", &P::row_version), field("paragraphs", &P::paragraphs),
                         field("hasQuestionsAnchor", &P::has_questions_anchor),
                         field("hasTitleAnchor", &P::has_title_anchor),
                         field("questionsAnchor", &P::questions_anchor));
    }
};

// A picture of a cell paragraph, at its place in the paragraph's text.
struct TemplatePictureApi {
    std::uint64_t char_offset = 0;
    std::string mime_type;
    codec::Base64Bytes data;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;

    static constexpr auto codec() {
        using P = TemplatePictureApi;
        return record<P>("TemplatePictureApi", Strictness::lenient, field("charOffset", &P::char_offset),
                         field("mimeType", &P::mime_type), field("data", &P::data), field("widthPx", &P::width_px),
                         field("heightPx", &P::height_px));
    }
};

struct TemplateTableParagraphApi {
    std::string text;
    ParagraphStylePrototypeApi style;
    std::vector<TemplatePictureApi> pictures;

    static constexpr auto codec() {
        using P = TemplateTableParagraphApi;
        return record<P>("TemplateTableParagraphApi", Strictness::lenient, field("text", &P::text),
                         field("style", &P::style),
                         field("pictures", &P::pictures, {.presence = codec::Presence::defaulted}));
    }
};

struct TemplateNestedTableApi;

struct TemplateTableCellApi {
    std::uint32_t column_span = 1;
    std::uint32_t row_span = 1;
    std::optional<std::uint32_t> width_twips;
    std::optional<std::string> vertical_alignment;
    std::optional<std::string> fill;
    std::vector<TemplateTableParagraphApi> paragraphs;
    std::vector<TemplateNestedTableApi> tables;

    static constexpr auto codec() {
        using C = TemplateTableCellApi;
        return record<C>("TemplateTableCellApi", Strictness::lenient, field("columnSpan", &C::column_span),
                         field("rowSpan", &C::row_span), field("widthTwips", &C::width_twips),
                         field("verticalAlignment", &C::vertical_alignment), field("fill", &C::fill),
                         field("paragraphs", &C::paragraphs), field("tables", &C::tables));
    }
};

struct TemplateTableRowApi {
    std::optional<std::uint32_t> height_twips;
    bool exact_height = false;
    std::vector<TemplateTableCellApi> cells;

    static constexpr auto codec() {
        using R = TemplateTableRowApi;
        return record<R>("TemplateTableRowApi", Strictness::lenient, field("heightTwips", &R::height_twips),
                         field("exactHeight", &R::exact_height), field("cells", &R::cells));
    }
};

struct TemplateLayoutTableApi {
    std::vector<std::uint32_t> column_widths_twips;
    std::optional<std::string> alignment;
    std::string borders;
    std::vector<TemplateTableRowApi> rows;

    static constexpr auto codec() {
        using T = TemplateLayoutTableApi;
        return record<T>("TemplateLayoutTableApi", Strictness::lenient,
                         field("columnWidthsTwips", &T::column_widths_twips), field("alignment", &T::alignment),
                         field("borders", &T::borders), field("rows", &T::rows));
    }
};

// A table inside a cell, after that many of the cell's paragraphs.
struct TemplateNestedTableApi {
    std::uint32_t after_paragraphs = 0;
    TemplateLayoutTableApi table;

    static constexpr auto codec() {
        using N = TemplateNestedTableApi;
        return record<N>("TemplateNestedTableApi", Strictness::lenient,
                         field("afterParagraphs", &N::after_paragraphs), field("table", &N::table));
    }
};

struct TemplateLayoutBlockApi {
    std::string kind;
    std::string text;
    std::optional<ParagraphStylePrototypeApi> style;
    std::optional<docx::TemplateSideSealApi> side_seal;  // left out when the block has none
    std::optional<TemplateLayoutTableApi> table;         // likewise

    static constexpr auto codec() {
        using B = TemplateLayoutBlockApi;
        return record<B>("TemplateLayoutBlockApi", Strictness::lenient, field("kind", &B::kind),
                         field("text", &B::text), field("style", &B::style),
                         field("sideSeal", &B::side_seal, {.write = codec::WriteRule::omit_when_none}),
                         field("table", &B::table, {.write = codec::WriteRule::omit_when_none}));
    }
};

struct TemplateLayoutPreviewApi {
    std::string template_id;
    std::string template_name;
    std::int64_t row_version = 0;
    docx::TemplatePageSetupApi page;
    std::vector<TemplateLayoutBlockApi> blocks;
    docx::TemplateFontThemeApi font_theme;
    std::optional<std::string> page_number_format;
    std::optional<TemplateStyleProfileApi> style_profile;
    std::uint32_t undrawn_shape_count = 0;  // shapes and text boxes the canvas leaves out
    codec::HexBytes default_run_properties;  // for runs without a size or font of their own

    static constexpr auto codec() {
        using P = TemplateLayoutPreviewApi;
        return record<P>("TemplateLayoutPreviewApi", Strictness::lenient, field("templateId", &P::template_id),
                         field("templateName", &P::template_name), field("rowVersion", &P::row_version),
                         field("page", &P::page), field("blocks", &P::blocks), field("fontTheme", &P::font_theme),
                         field("pageNumberFormat", &P::page_number_format),
                         field("styleProfile", &P::style_profile),
                         field("undrawnShapeCount", &P::undrawn_shape_count),
                         field("defaultRunProperties", &P::default_run_properties,
                               {.presence = codec::Presence::defaulted}));
    }
};

ParagraphStylePrototypeApi style_prototype_to_api(const docx::ParagraphStylePrototype& prototype);
std::vector<TemplateLayoutBlockApi> layout_blocks_to_api(std::vector<docx::TemplateLayoutBlock> blocks);

// Any record as a generic JSON value.
template <class T>
codec::Json record_json_value(const T& value) {
    return *codec::parse_json(codec::to_json_text(value));
}

}  // namespace kevrano::api
