#include "api/docx_records.hpp"

#include <limits>

namespace kevrano::api {

DocxDiagnosticApi docx_diagnostic_api(const docx::DocxDiagnostic& d) {
    return DocxDiagnosticApi{std::string(docx::severity_text(d.severity)), d.code, d.part_name, d.message,
                             d.suggested_action};
}

std::vector<DocxDiagnosticApi> docx_diagnostics_api(const std::vector<docx::DocxDiagnostic>& diagnostics) {
    std::vector<DocxDiagnosticApi> out;
    out.reserve(diagnostics.size());
    for (const auto& d : diagnostics) out.push_back(docx_diagnostic_api(d));
    return out;
}

ApiResult<TemplateAnchorApi> template_anchor_to_api(const docx::TemplateAnchor& anchor) {
    std::optional<std::uint32_t> paragraph;
    if (anchor.paragraph_index) {
        if (*anchor.paragraph_index > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(api_error("TEMPLATE_ANALYSIS_RANGE_INVALID", "模板锚点的段落编号超出支持范围。"));
        paragraph = static_cast<std::uint32_t>(*anchor.paragraph_index);
    }
    return TemplateAnchorApi{anchor.name,
                             std::string(docx::anchor_kind_text(anchor.kind)),
                             anchor.part_name,
                             {anchor.replacement_span.start, anchor.replacement_span.end},
                             {anchor.container_span.start, anchor.container_span.end},
                             paragraph};
}

}  // namespace kevrano::api
