/*
 * Starts an Excel import by reading the workbook in a blocking job and handing the result to
 * start_import_draft, and publishes the command table. The analysis travels in prepared: its
 * counts and warnings feed the draft request first, and the whole of it is moved into the reply
 * last.
 */
#include "api/excel_import/commands.hpp"

#include "api/blocking_job.hpp"
#include "api/command_runner.hpp"
#include "api/drafts/word_import_start.hpp"
#include "api/excel_import/inspection.hpp"
#include "api/excel_import/reading.hpp"
#include "api/excel_import/template.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {
namespace {

constexpr CommandEntry kRows[] = {
    {"begin_excel_import", &run_command<&begin_excel_import, "request">},
    {"create_excel_import_template", &run_command<&create_excel_import_template, "outputPath">},
    {"inspect_excel_workbook", &run_command<&inspect_excel_workbook, "inputPath">},
};

}  // namespace

ApiResult<ExcelImportStartApi> begin_excel_import(const CommandEnv& env, ExcelImportRequestApi request) {
    // access lives until the function returns, so the exclusive hold covers both the reading of
    // the workbook and the writing of the draft.
    ASSIGN_OR_RETURN(auto access, acquire_database_exclusive(*env.state));
    // The job's closure owns the request, so it does not depend on the parameter, which has been
    // moved from.
    ASSIGN_OR_RETURN(PreparedExcelImport prepared,
                     run_blocking_job("XLSX_IMPORT_TASK_FAILED", "Excel 导入准备任务未能正常完成：",
                                      [request = std::move(request)] { return read_excel_import(request); }));
    // A reference into prepared, to be read before the final move empties it.
    const ExcelImportAnalysisApi& analysis = prepared.analysis;
    // The bytes are passed as a view, so prepared has to stay alive through this call. With no
    // rejection and an empty image list, start_import_draft goes from the draft check straight to
    // building the payload.
    ASSIGN_OR_RETURN(auto started, start_import_draft(access.database,
                                                      ImportStartRequest{std::move(prepared.source_file_name),
                                                                         prepared.source_bytes,
                                                                         kExcelImportParserVersion,
                                                                         analysis.source_item_count,
                                                                         analysis.omitted_item_count,
                                                                         codec::to_json_text(analysis.warnings),
                                                                         "已有一份未完成的批量导入草稿，请先恢复或放弃旧草稿。",
                                                                         std::nullopt,
                                                                         {}}));
    return ExcelImportStartApi{std::move(prepared.analysis), std::move(started.draft)};
}

// The span stays valid for the whole run, since kRows has static storage.
std::span<const CommandEntry> excel_import_commands() { return kRows; }

}  // namespace kevrano::api
