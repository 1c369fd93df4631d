#pragma once
// Why a Word file was refused, told to the user in Chinese: what was found, and where.
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"

namespace kevrano::api {

// "模板" for a template being imported, "Word 文档" for a document being imported.
inline constexpr std::string_view kTemplateSubject = "模板";
inline constexpr std::string_view kDocumentSubject = "Word 文档";

// The sentence for one error finding; a finding of no known cause keeps its own message. The
// finding's English goes to the log (platform/fault_log.hpp).
std::string refusal_text(const docx::DocxDiagnostic& finding, std::string_view subject);
// Every error finding's message replaced by its sentence; other findings stay as they are.
void explain_refusals(std::vector<docx::DocxDiagnostic>& findings, std::string_view subject);
// Every warning of the package checks in Chinese; the English one goes to the log.
void explain_warnings(std::vector<docx::DocxDiagnostic>& findings);

}  // namespace kevrano::api
