#pragma once
// export_paper_docx: one saved paper into a managed Word template, under the exclusive command
// gate. Every attempt that gets past the reads leaves exactly one export run row.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/commands.hpp"
#include "api/paper_export/records.hpp"
#include "api/state.hpp"
#include "docx/package/output.hpp"

namespace kevrano::api {

ApiResult<PaperExportResultApi> run_paper_export(ExportPaperDocxRequestApi request, const OpenDatabase& database,
                                                 std::string_view app_version);
ApiResult<PaperExportResultApi> export_paper_docx(const CommandEnv& env, ExportPaperDocxRequestApi request);

// One statement outside any transaction: 'failed' with the code and the message's first 2000
// characters, only while the run is still 'running'.
ApiResult<void> mark_export_run_failed(db::ConnectionPool& pool, std::string_view run_id, std::string_view code,
                                       std::string_view message);
// Removes the written file only while the path still leads to it (the same device and inode).
void discard_export_output(const std::string& path, const std::optional<docx::OutputFileIdentity>& identity,
                           platform::FileOps& ops = platform::system_file_ops());

std::span<const CommandEntry> paper_export_commands();

}  // namespace kevrano::api
