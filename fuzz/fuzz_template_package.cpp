// A whole template package: its import (the attached template removed, the anchors inspected),
// the configuration and layout previews, the MathType clean-up and region configuration with
// placements taken from the first bytes of the input.
#include <cstdint>
#include <string_view>

#include "docx/template_config/anchors.hpp"
#include "docx/template_config/attached_template.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/layout_preview.hpp"
#include "docx/template_config/mathtype_cleanup.hpp"
#include "docx/template_config/regions.hpp"

namespace {

using kevrano::docx::RegionPlacement;

RegionPlacement placement(std::uint8_t mode, std::uint8_t first, std::uint8_t last) {
    switch (mode % 4) {
        case 0:
            return RegionPlacement::replace_paragraph(first % 16);
        case 1:
            return RegionPlacement::replace_range(first % 16, last % 16);
        case 2:
            return RegionPlacement::after_paragraph(first % 16);
        default:
            return RegionPlacement::document_end();
    }
}

std::optional<std::uint64_t> sample(std::uint8_t byte) {
    return byte < 128 ? std::optional<std::uint64_t>(byte % 16) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    if (size < 8) return 0;
    const ByteView package(data + 8, size - 8);
    DocxLimits limits = template_docx_limits(true);
    limits.max_xml_depth = 64;
    if (auto removed = remove_attached_templates(package, limits); removed && *removed)
        (void)inspect_template_anchors((*removed)->package, {}, limits);
    else
        (void)inspect_template_anchors(package, {}, limits);
    RegionConfiguration configuration;
    configuration.questions = placement(data[0], data[1], data[2]);
    if (data[3] & 1) configuration.title = placement(data[3] >> 1, data[4], data[4]);
    configuration.question_paragraph_index = sample(data[5]);
    configuration.option_paragraph_index = sample(data[6]);
    configuration.section_heading_paragraph_index = sample(data[7]);
    (void)apply_template_regions(package, configuration, limits);
    (void)build_template_layout_preview(package, limits);
    (void)build_template_configuration_preview(package, limits);
    if (auto inspected = inspect_configurable_template(package, limits); inspected && inspected->document_xml) {
        auto objects = collect_ole_relationship_ids(kevrano::base::as_text(*inspected->document_xml), limits.max_xml_part_bytes);
        if (objects) (void)plan_mathtype_cleanup(package, objects->object_relationship_ids, limits);
    }
    return 0;
}
