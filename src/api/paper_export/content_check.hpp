#pragma once
// Before anything is written: every slot the content mode includes becomes export blocks, and
// whatever the writer cannot carry over stops the export with one diagnostic naming the places.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/paper_export/records.hpp"
#include "api/questions/records.hpp"
#include "docx/package/records.hpp"

namespace kevrano::api {

// Whether the mode writes the slot "stem", "option", "answer" or "explanation".
bool content_slot_filter(ExportContentMode mode, std::string_view slot);

std::expected<docx::PaperExportContent, docx::DocxDiagnostic> check_export_rich_content(
    std::string title, const std::vector<QuestionApi>& questions, ExportContentMode mode);

// The code and message of the first error finding, else of the first finding; none at all
// gives PAPER_EXPORT_FAILED.
ApiError first_error_diagnostic(const std::vector<docx::DocxDiagnostic>& diagnostics);

}  // namespace kevrano::api
