#pragma once
// export_question_bank: the whole bank (recycle bin left out) into a new Word document or Excel
// workbook, under a shared guard of the command gate.
#include <span>
#include <string>

#include "api/commands.hpp"
#include "api/paper_export/records.hpp"
#include "api/state.hpp"

namespace kevrano::api {

ApiResult<QuestionBankExportResultApi> run_question_bank_export(std::string_view format, std::string_view output_path,
                                                                const OpenDatabase& database);
ApiResult<QuestionBankExportResultApi> export_question_bank(const CommandEnv& env, std::string format,
                                                            std::string output_path);

std::span<const CommandEntry> question_bank_export_commands();

}  // namespace kevrano::api
