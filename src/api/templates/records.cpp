#include "api/templates/records.hpp"

namespace kevrano::api {

TemplateStyleProfileApi style_profile_to_api(const docx::TemplateStyleProfile& profile) {
    TemplateStyleProfileApi api;
    api.schema_version = profile.schema_version;
    if (profile.source_range)
        api.source_range =
            TemplateSourceRangeApi{profile.source_range->start_paragraph_index, profile.source_range->end_paragraph_index};
    for (const auto& [role, prototype] : profile.roles) api.roles.emplace(role, style_prototype_to_api(prototype));
    return api;
}

ParagraphStylePrototypeApi style_prototype_to_api(const docx::ParagraphStylePrototype& prototype) {
    return {prototype.source_paragraph_index, {prototype.paragraph_properties}, {prototype.run_properties}};
}

namespace {

TemplateLayoutTableApi layout_table_to_api(docx::TemplateLayoutTable table) {
    TemplateLayoutTableApi api{std::move(table.column_widths_twips), std::move(table.alignment),
                               std::move(table.borders), {}};
    for (auto& row : table.rows) {
        TemplateTableRowApi& api_row = api.rows.emplace_back(row.height_twips, row.exact_height);
        for (auto& cell : row.cells) {
            TemplateTableCellApi& api_cell =
                api_row.cells.emplace_back(cell.column_span, cell.row_span, cell.width_twips,
                                           std::move(cell.vertical_alignment), std::move(cell.fill));
            for (auto& paragraph : cell.paragraphs) {
                auto& api_paragraph = api_cell.paragraphs.emplace_back(std::move(paragraph.text),
                                                                       style_prototype_to_api(paragraph.style));
                for (auto& picture : paragraph.pictures)
                    api_paragraph.pictures.push_back({picture.char_offset, std::move(picture.mime_type),
                                                      {std::move(picture.bytes)}, picture.width_px,
                                                      picture.height_px});
            }
            for (auto& nested : cell.tables)
                api_cell.tables.push_back({nested.after_paragraphs, layout_table_to_api(std::move(nested.table))});
        }
    }
    return api;
}

}  // namespace

std::vector<TemplateLayoutBlockApi> layout_blocks_to_api(std::vector<docx::TemplateLayoutBlock> blocks) {
    std::vector<TemplateLayoutBlockApi> out;
    out.reserve(blocks.size());
    for (auto& block : blocks) {
        std::optional<ParagraphStylePrototypeApi> style;
        if (block.style) style = style_prototype_to_api(*block.style);
        std::optional<TemplateLayoutTableApi> table;
        if (block.table) table = layout_table_to_api(std::move(*block.table));
        out.push_back({std::move(block.kind), std::move(block.text), std::move(style), std::move(block.side_seal),
                       std::move(table)});
    }
    return out;
}

docx::TemplateStyleProfile style_profile_from_api(TemplateStyleProfileApi api) {
    docx::TemplateStyleProfile profile;
    profile.schema_version = api.schema_version;
    if (api.source_range)
        profile.source_range =
            docx::TemplateSourceRange{api.source_range->start_paragraph_index, api.source_range->end_paragraph_index};
    for (auto& [role, prototype] : api.roles)
        profile.roles.emplace(role, docx::ParagraphStylePrototype{prototype.source_paragraph_index,
                                                                  std::move(prototype.paragraph_properties.bytes),
                                                                  std::move(prototype.run_properties.bytes)});
    return profile;
}

std::expected<docx::TemplateStyleProfile, std::string> read_style_profile(const codec::Json& value) {
    auto read = codec::read_json_value<TemplateStyleProfileApi>(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return style_profile_from_api(std::move(*read));
}

codec::Json style_profile_json_value(const docx::TemplateStyleProfile& profile) {
    return record_json_value(style_profile_to_api(profile));
}

}  // namespace kevrano::api
