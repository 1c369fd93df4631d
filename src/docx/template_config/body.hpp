#pragma once
// Read-only views of a template's body that region configuration and the previews rest on.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"

namespace kevrano::docx {

struct TemplateParagraph {
    std::uint64_t index = 0;
    std::string text;
    std::string container;  // container_label: a range must start and end in the same one
};

struct TemplateConfigurationPreview {
    std::vector<TemplateParagraph> paragraphs;
    // The first paragraph inside the KX_QUESTIONS anchor, left out of `paragraphs`: where the
    // template puts its questions, for the dialog's suggestion.
    std::optional<TemplateParagraph> questions_anchor;
    bool has_questions_anchor = false;
    bool has_title_anchor = false;
};

// An accepted .docx document package with its anchors; anything else is refused.
DocxResult<TemplateAnchorInspection> inspect_configurable_template(ByteView template_bytes, const DocxLimits& limits);
// Refuses KX_ names outside the four known anchors.
DocxResult<void> reject_unknown_anchors(const std::vector<TemplateAnchor>& anchors);
// The paragraphs a user may choose: all but those inside an anchor's container.
DocxResult<TemplateConfigurationPreview> build_template_configuration_preview(ByteView template_bytes,
                                                                              const DocxLimits& limits);

inline constexpr std::string_view kTransitionalWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kStrictWordNamespace = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// The WordprocessingML URI of the document root, one of the two constants above.
DocxResult<std::string_view> locate_document_body(std::string_view document_xml, std::uint64_t max_xml_depth);
// Where new body content goes: the body-level sectPr, else "</w:body>".
DocxResult<std::uint64_t> find_body_span(std::string_view document_xml, std::uint64_t max_xml_depth);

struct OleRelationshipIds {
    std::set<std::string> ole_object_ids;          // r:id of each o:OLEObject inside a w:object
    std::set<std::string> object_relationship_ids;  // every r:id inside such a w:object
};
DocxResult<OleRelationshipIds> collect_ole_relationship_ids(std::string_view document_xml,
                                                            std::uint64_t max_xml_part_bytes);

}  // namespace kevrano::docx
