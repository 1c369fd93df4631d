#pragma once
// The Word layer's findings and anchors as command-channel records.
#include <vector>

#include "api/error.hpp"
#include "api/records.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"

namespace kevrano::api {

DocxDiagnosticApi docx_diagnostic_api(const docx::DocxDiagnostic& diagnostic);
std::vector<DocxDiagnosticApi> docx_diagnostics_api(const std::vector<docx::DocxDiagnostic>& diagnostics);
// Fails with TEMPLATE_ANALYSIS_RANGE_INVALID for a paragraph index beyond 32 bits.
ApiResult<TemplateAnchorApi> template_anchor_to_api(const docx::TemplateAnchor& anchor);

}  // namespace kevrano::api
