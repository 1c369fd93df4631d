#pragma once
// The Word import's commands: analysing a document and starting its import.
#include <span>

#include "api/commands.hpp"
#include "api/import_records.hpp"

namespace kevrano::api {

ApiResult<WordImportStartApi> begin_word_import(const CommandEnv& env, AnalyzeDocxRequestApi request);

std::span<const CommandEntry> docx_import_commands();

}  // namespace kevrano::api
