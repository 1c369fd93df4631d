#pragma once
// The blocking job of a Word import: the document checked, read and taken apart into what the
// review page needs (analysis, images, tables, formulas as LaTeX), or one error and nothing.
#include <string>
#include <string_view>
#include <vector>

#include "api/docx/formulas.hpp"
#include "api/import_records.hpp"
#include "docx/images.hpp"

namespace kevrano::api {

struct PreparedWordImport {
    DocxAnalysisApi analysis;
    std::string source_file_name;
    base::Bytes source_bytes;
    std::vector<docx::DocxImageOccurrence> images;
    std::vector<DocxFormulaOccurrence> formulas;
    std::vector<DocxTableApi> tables;
};

// The step's code with the first diagnostic's message, or the default message.
ApiError map_step_failure(std::string_view code, std::string_view default_message, docx::DocxPackageError error);
std::vector<DocxTableApi> docx_tables_api(const std::vector<docx::DocxTable>& tables);

ApiResult<PreparedWordImport> prepare_word_import(const AnalyzeDocxRequestApi& request);

}  // namespace kevrano::api
