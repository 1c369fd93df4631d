#pragma once
// The Excel import's commands: inspecting a workbook, starting its import, and saving the
// fill-in template.
#include <span>
#include <string>

#include "api/commands.hpp"
#include "api/import_records.hpp"

namespace kevrano::api {

ApiResult<ExcelImportStartApi> begin_excel_import(const CommandEnv& env, ExcelImportRequestApi request);

std::span<const CommandEntry> excel_import_commands();

}  // namespace kevrano::api
