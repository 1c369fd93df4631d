#pragma once
// export_question_bank: the whole bank (recycle bin left out) into a new Word document or Excel
// workbook, under a shared guard of the command gate.
#include <cstdint>
#include <span>
#include <string>

#include "api/commands.hpp"
#include "api/paper_export/records.hpp"
#include "api/question_bank_export/word.hpp"
#include "api/state.hpp"

namespace kevrano::api {

// `word_part_limit` bounds the Word file's main part (lowered by tests).
ApiResult<QuestionBankExportResultApi> run_question_bank_export(std::string_view format, std::string_view output_path,
                                                                const OpenDatabase& database,
                                                                std::uint64_t word_part_limit = kBankDocumentPartLimit);
ApiResult<QuestionBankExportResultApi> export_question_bank(const CommandEnv& env, std::string format,
                                                            std::string output_path);

std::span<const CommandEntry> question_bank_export_commands();

}  // namespace kevrano::api
