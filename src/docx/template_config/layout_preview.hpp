#pragma once
// What the paper builder needs to lay a paper out in a configured template's style: page
// setup, the body as blocks, the theme's fonts and the page-number pattern.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/codec/record.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"
#include "docx/template_config/layout_table.hpp"
#include "docx/template_config/side_seal.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::docx {

struct TemplatePageSetupApi {
    std::uint32_t width_twips = 11906;
    std::uint32_t height_twips = 16838;
    std::uint32_t margin_top_twips = 1440;
    std::uint32_t margin_right_twips = 1440;
    std::uint32_t margin_bottom_twips = 1440;
    std::uint32_t margin_left_twips = 1440;
    std::uint32_t header_twips = 720;
    std::uint32_t footer_twips = 720;
    std::uint32_t column_count = 1;
    std::uint32_t column_gap_twips = 720;
    bool column_separator = false;
    std::optional<std::string> document_grid_type;
    std::optional<std::uint32_t> document_grid_line_pitch_twips;

    static constexpr auto codec() {
        using P = TemplatePageSetupApi;
        using namespace base::codec;
        return record<P>("TemplatePageSetupApi", Strictness::lenient, field("widthTwips", &P::width_twips),
                         field("heightTwips", &P::height_twips), field("marginTopTwips", &P::margin_top_twips),
                         field("marginRightTwips", &P::margin_right_twips),
                         field("marginBottomTwips", &P::margin_bottom_twips),
                         field("marginLeftTwips", &P::margin_left_twips), field("headerTwips", &P::header_twips),
                         field("footerTwips", &P::footer_twips), field("columnCount", &P::column_count),
                         field("columnGapTwips", &P::column_gap_twips),
                         field("columnSeparator", &P::column_separator),
                         field("documentGridType", &P::document_grid_type),
                         field("documentGridLinePitchTwips", &P::document_grid_line_pitch_twips));
    }
};

struct TemplateFontThemeApi {
    std::optional<std::string> major_latin;
    std::optional<std::string> major_east_asia;
    std::optional<std::string> minor_latin;
    std::optional<std::string> minor_east_asia;

    static constexpr auto codec() {
        using F = TemplateFontThemeApi;
        using namespace base::codec;
        return record<F>("TemplateFontThemeApi", Strictness::lenient, field("majorLatin", &F::major_latin),
                         field("majorEastAsia", &F::major_east_asia), field("minorLatin", &F::minor_latin),
                         field("minorEastAsia", &F::minor_east_asia));
    }
};

struct TemplateLayoutBlock {
    std::string kind;  // "static", "sideSeal", "table", "title" or "questions"
    std::string text;  // a table's: its cells' texts (layout_table_text)
    std::optional<ParagraphStylePrototype> style;
    std::optional<TemplateSideSealApi> side_seal;
    std::optional<TemplateLayoutTable> table;
};

struct TemplateLayoutPreview {
    TemplatePageSetupApi page;
    std::vector<TemplateLayoutBlock> blocks;
    TemplateFontThemeApi font_theme;
    std::optional<std::string> page_number_format;
    // Shapes and text boxes of the body that the canvas does not draw (the Word export keeps them).
    std::uint32_t undrawn_shapes = 0;
    // What a run without properties of its own looks like: the rPr of the default paragraph style,
    // then that of the document defaults (word/styles.xml), so that the first w:sz found holds.
    std::string default_run_properties;
};

inline constexpr std::string_view kSideSealText = "班级 姓名 考号 密封线内不准答题";

DocxResult<TemplatePageSetupApi> read_page_setup(std::string_view document_xml, std::uint64_t max_xml_depth);
DocxResult<TemplateLayoutPreview> build_template_layout_preview(ByteView package_bytes, const DocxLimits& limits);
// The default paragraph style's rPr element followed by the document defaults' one, each when
// there is one.
DocxResult<std::string> read_default_run_properties(std::string_view styles_xml, const DocxLimits& limits);
// The shapes and text boxes in one paragraph's markup: each outermost drawing or VML picture that
// is no plain picture; a drawing's VML fallback is the same object and not counted again.
DocxResult<std::uint32_t> count_shapes(std::string_view paragraph_markup, std::uint64_t max_xml_depth);
// The body's shapes and text boxes that the canvas does not draw: all but the side seal, outside
// the anchors' regions; and the warning that names them.
DocxResult<std::uint32_t> count_undrawn_shapes(std::string_view document_xml, const std::vector<TemplateAnchor>& anchors,
                                               const DocxLimits& limits);
DocxDiagnostic undrawn_shapes_warning(std::uint32_t count);

}  // namespace kevrano::docx
