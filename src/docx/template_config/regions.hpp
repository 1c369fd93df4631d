#pragma once
// Region configuration: the KX_QUESTIONS (and KX_TITLE) anchors written where the user chose,
// existing regions removed, styles sampled, MathType objects of replaced ranges cleaned out,
// and the package rewritten and checked again. Nothing is written to disk.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"
#include "docx/template_config/placements.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::docx {

struct RegionEdit {
    std::string replacement;
    std::string_view label;  // the anchor name, or what a removal removes
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct PlacementContext {
    std::string_view word_namespace;
    std::string_view document_xml;
    const std::vector<DocxParagraph>& paragraphs;
    const std::vector<TemplateAnchor>& anchors;
    const DocxLimits& limits;
    std::uint64_t body_end = 0;
};

struct ConfiguredTemplate {
    std::optional<TemplateStyleProfile> style_profile;
    Bytes package_bytes;
    TemplateAnchorInspection inspection;
};

std::string format_anchor_paragraph(std::string_view word_namespace, std::string_view name);
std::string format_region_content_control(std::string_view word_namespace, std::string_view name);

DocxResult<RegionEdit> resolve_region_placement(const RegionPlacement& placement, std::string_view name,
                                                const PlacementContext& context);
// Sorts the edits by position on success.
DocxResult<void> check_region_spans(std::vector<RegionEdit>& edits, std::uint64_t document_length);

DocxResult<ConfiguredTemplate> apply_template_regions(ByteView template_bytes, const RegionConfiguration& configuration,
                                                      const DocxLimits& limits);

}  // namespace kevrano::docx
