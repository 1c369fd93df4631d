#pragma once
// KX anchors of a Word template: content controls tagged with an anchor name and paragraphs
// whose whole visible text is "{{NAME}}".
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "docx/document.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

enum class TemplateAnchorKind : std::uint8_t { ContentControl, ParagraphMarker };
std::string_view anchor_kind_text(TemplateAnchorKind kind);

struct TemplateByteSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const TemplateByteSpan&, const TemplateByteSpan&) = default;
};

struct TemplateAnchor {
    std::optional<std::uint64_t> paragraph_index;
    std::string name;
    std::string part_name;
    TemplateByteSpan replacement_span;
    TemplateByteSpan container_span;
    TemplateAnchorKind kind = TemplateAnchorKind::ContentControl;
};

struct TemplateAnchorScan {
    std::vector<TemplateAnchor> anchors;
    std::vector<DocxDiagnostic> diagnostics;
};

std::optional<std::string> normalize_anchor_name(std::string_view raw);
bool is_unknown_anchor_name(std::string_view text);
std::set<std::string> collect_unknown_anchor_names(const std::vector<TemplateAnchor>& anchors);

DocxResult<TemplateAnchorScan> find_template_anchors(std::string_view document_xml,
                                                     const std::vector<std::string>& required_names,
                                                     const DocxLimits& limits);

// The byte position of the first "{{" directly followed by "KX_", occurrences taken left to
// right without overlap.
std::optional<std::size_t> find_inline_anchor_marker(std::string_view text);
std::vector<DocxDiagnostic> find_unregistered_visible_markers(const std::vector<DocxParagraph>& paragraphs,
                                                              const std::vector<TemplateAnchor>& anchors);

// A template's package checked and its anchors found in one pass.
struct TemplateAnchorInspection {
    std::vector<TemplateAnchor> anchors;
    std::vector<DocxDiagnostic> diagnostics;
    std::optional<Bytes> document_xml;
    std::uint64_t archive_bytes = 0;
    std::uint64_t part_count = 0;
    std::uint64_t total_uncompressed_bytes = 0;
    std::optional<DocxPackageKind> package_kind;
};

DocxResult<TemplateAnchorInspection> inspect_template_anchors(ByteView package_bytes,
                                                              const std::vector<std::string>& required_names,
                                                              const DocxLimits& limits);

}  // namespace kevrano::docx
