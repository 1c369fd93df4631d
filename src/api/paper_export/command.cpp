/*
 * Exports one saved paper into a Word template and keeps a database record of how the attempt
 * ended. Data is first gathered in one transaction into a PaperExportContext, from which the job,
 * the run row and the answer are all built. The run row is inserted as 'running' before the job
 * starts and then moves to 'succeeded' or 'failed', with both updates matching only a 'running'
 * row. The written file is verified before success is recorded, and if a later step fails, removal
 * of the file is tried before the error is returned. No pooled connection is held by this code
 * while the job runs.
 */
#include "api/paper_export/command.hpp"

#include <exception>
#include <limits>
#include <map>

#include "api/audit.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/docx_records.hpp"
#include "api/paper_export/content_check.hpp"
#include "api/paper_export/images.hpp"
#include "api/paper_export/inputs.hpp"
#include "api/output_folder.hpp"
#include "api/paper_export/pipeline.hpp"
#include "api/questions/records.hpp"
#include "api/templates_core/managed_files.hpp"
#include "api/uuid.hpp"
#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {
namespace {

// Counted in characters, not bytes, so a stored message of Chinese text at three bytes each can
// take up to 6000 bytes.
constexpr std::size_t kStoredMessageCharacters = 2000;

// The paper's own row. columns() lists the same names in the same order as the SELECT in
// read_stage, so a new field has to be added in both places. layout_json is optional because a
// paper without a stored layout is accepted.
struct PaperExportRow {
    std::string id;
    std::string title;
    std::string paper_status;
    std::string export_content_mode;
    std::optional<std::string> layout_json;
    std::int64_t row_version = 0;

    static constexpr auto columns() {
        using R = PaperExportRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("title", &R::title),
                          db::column("paper_status", &R::paper_status),
                          db::column("export_content_mode", &R::export_content_mode),
                          db::column("layout_json", &R::layout_json),
                          db::column("row_version", &R::row_version)};
    }
};

// One question of the paper as frozen JSON. read_items takes the question from this snapshot and
// checks position against the row's place in the ordered result.
struct PaperItemSnapshotRow {
    std::int64_t position = 0;
    std::string snapshot_json;

    static constexpr auto columns() {
        using R = PaperItemSnapshotRow;
        return std::tuple{db::column("position", &R::position), db::column("snapshot_json", &R::snapshot_json)};
    }
};

// Maps a question type's code to its display name. The snapshot's name is overwritten from here,
// so an export shows the current name of the type.
struct TypeNameRow {
    std::string code;
    std::string name;

    static constexpr auto columns() {
        return std::tuple{db::column("code", &TypeNameRow::code), db::column("name", &TypeNameRow::name)};
    }
};

// The template's catalogue entry. The hash and size are what the catalogue recorded; read_template
// checks their form, and the job receives them along with the file name.
struct ExportTemplateRow {
    std::string id;
    std::string name;
    std::string file_rel_path;
    db::Blob file_sha256;
    std::int64_t file_byte_size = 0;
    std::string analysis_json;

    static constexpr auto columns() {
        using R = ExportTemplateRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("name", &R::name),
                          db::column("file_rel_path", &R::file_rel_path),
                          db::column("file_sha256", &R::file_sha256),
                          db::column("file_byte_size", &R::file_byte_size),
                          db::column("analysis_json", &R::analysis_json)};
    }
};

// What the read stage gathers.
struct PaperExportContext {
    PaperExportRow paper;
    // The initial value is a placeholder; read_stage replaces it with the mode parsed from the
    // paper's row before anything reads it.
    ExportContentMode mode = ExportContentMode::PaperOnly;
    std::vector<QuestionApi> items;
    ExportTemplateRow template_row;
    // Fixed-size copy of the row's hash blob, filled once read_template has checked the blob's
    // length. The job and the run row both take the hash from here.
    base::Sha256Digest template_sha256{};
    // Empty when the template's analysis holds no style profile, which is not an error.
    std::optional<docx::TemplateStyleProfile> style_profile;
    // Empty when the paper stores no layout, or a layout without a page setup.
    std::optional<PaperPageSetup> page_setup;
    LoadedExportImages images;
    PaperExportPath output;
};

// Cuts UTF-8 text after count characters without splitting one. The lead byte gives each
// character's length: for "a试卷" and a count of 2 the steps are 1 and 3, so the first 4 bytes are
// kept. Text shorter than count comes back whole.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        const auto lead = static_cast<unsigned char>(text[at]);
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // A truncated last character can push the offset past the end, so it is capped at the text's
    // size.
    return std::string(text.substr(0, std::min(at, text.size())));
}

// Rebuilds the questions from their snapshots in paper order. The first bad row ends the export,
// so a document with a question left out is never produced.
ApiResult<std::vector<QuestionApi>> read_items(db::Connection& connection, std::string_view paper_id) {
    ASSIGN_OR_RETURN(const auto rows, sql_all<PaperItemSnapshotRow>(
                                          connection,
                                          "SELECT position, snapshot_json FROM paper_items WHERE paper_id = ? ORDER "
                                          "BY position, id",
                                          paper_id));
    if (rows.empty()) return std::unexpected(api_error("PAPER_EXPORT_EMPTY", "试卷没有题目，无法导出 Word 文件。"));
    ASSIGN_OR_RETURN(const auto types, sql_all<TypeNameRow>(connection, "SELECT code, name FROM question_types"));
    std::map<std::string, std::string, std::less<>> names;
    for (const auto& type : types) names.emplace(type.code, type.name);
    std::vector<QuestionApi> items;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Positions must run 0, 1, 2 without gaps or repeats. Rows at 0 and 2 fail at i = 1, and
        // rows at 0, 1, 1 fail at i = 2, so damaged numbering is reported instead of being
        // silently renumbered.
        if (rows[i].position != static_cast<std::int64_t>(i))
            return std::unexpected(api_error("PAPER_ITEM_ORDER_CORRUPTED", "试卷题目顺序不连续，已停止导出。"));
        auto snapshot = codec::read_json_text<QuestionApi>(rows[i].snapshot_json);
        if (!snapshot)
            return std::unexpected(api_error("PAPER_SNAPSHOT_CORRUPTED", "试卷题目快照无法读取：" + snapshot.error()));
        // A type code that is no longer in question_types is treated as a damaged snapshot, since
        // there would be no name to print for it.
        const auto name = names.find(snapshot->type);
        if (name == names.end())
            return std::unexpected(api_error("PAPER_SNAPSHOT_CORRUPTED", "试卷题目快照包含不存在的题型。"));
        snapshot->question_type_name = name->second;
        items.push_back(std::move(*snapshot));
    }
    return items;
}

// Loads the template row and checks it before any of it is used. The context is changed only after
// all the checks pass.
ApiResult<void> read_template(db::Connection& connection, std::string_view template_id, PaperExportContext& context) {
    ASSIGN_OR_RETURN(auto row, sql_optional<ExportTemplateRow>(
                                   connection,
                                   "SELECT id, name, file_rel_path, file_sha256, file_byte_size, analysis_json FROM "
                                   "word_templates WHERE id = ?",
                                   template_id));
    if (!row) return std::unexpected(api_error("TEMPLATE_NOT_FOUND", "所选模板已不存在。"));
    // The stored name later goes to the job beside templates_dir, so it has to pass the
    // managed-name check before it can take part in finding a file.
    if (!is_managed_template_file_name(row->file_rel_path))
        return std::unexpected(api_error("TEMPLATE_FILE_REFERENCE_UNSAFE", "模板内部文件引用不安全，已停止导出。"));
    // The copy below has no bound of its own and writes into a fixed-size digest, so the blob's
    // length must be settled first.
    if (row->file_sha256.size() != 32)
        return std::unexpected(api_error("TEMPLATE_HASH_CORRUPTED", "模板目录记录的 SHA-256 长度无效。"));
    // build_paper_export_job casts this to unsigned, where -1 would turn into
    // 18446744073709551615.
    if (row->file_byte_size < 0)
        return std::unexpected(api_error("TEMPLATE_SIZE_CORRUPTED", "模板目录记录的文件大小无效。"));
    std::copy(row->file_sha256.begin(), row->file_sha256.end(), context.template_sha256.begin());
    context.template_row = std::move(*row);
    return {};
}

// Everything is read inside one transaction, so the row version that is checked and the items,
// template and image rows that are used belong to the same state of the database. The image files
// are also read here, so the job gets their bytes and needs no connection.
ApiResult<PaperExportContext> read_stage(const ExportPaperDocxRequestApi& request, const OpenDatabase& database,
                                         PaperExportPath output) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    ASSIGN_OR_RETURN(auto transaction, checked(db::Transaction::begin(*connection)));
    PaperExportContext context;
    context.output = std::move(output);
    ASSIGN_OR_RETURN(auto paper, sql_optional<PaperExportRow>(
                                     *connection,
                                     "SELECT id, title, paper_status, export_content_mode, layout_json, row_version "
                                     "FROM papers WHERE id = ?",
                                     request.paper_id));
    if (!paper) return std::unexpected(api_error("PAPER_NOT_FOUND", "这份试卷已不存在。"));
    // The caller names the version it last saw. If it expects 4 and the row is at 5, the export
    // stops instead of writing content the user has not seen.
    if (paper->row_version != request.expected_paper_row_version)
        return std::unexpected(
            api_error("PAPER_VERSION_CONFLICT", "试卷已在其他窗口中更新，请重新保存后再导出。"));
    if (paper->paper_status != "saved")
        return std::unexpected(api_error("PAPER_EXPORT_REQUIRES_SAVED_PAPER",
                                         "请先把当前试卷保存到历史试卷，再执行 Word 导出。"));
    // The enum steers which slots are exported, while the original text stays in the row and goes
    // unchanged into the run row and the result.
    const auto mode = parse_export_content_mode(paper->export_content_mode);
    if (!mode)
        return std::unexpected(api_error("PAPER_EXPORT_CONTENT_MODE_UNSUPPORTED", "试卷保存的导出内容模式不受支持。"));
    context.mode = *mode;
    ASSIGN_OR_RETURN(context.items, read_items(*connection, request.paper_id));
    RETURN_IF_ERROR(read_template(*connection, request.template_id, context));
    ASSIGN_OR_RETURN(context.style_profile, read_template_style_profile(context.template_row.analysis_json));
    ASSIGN_OR_RETURN(context.page_setup, read_paper_page_setup(paper->layout_json));
    ASSIGN_OR_RETURN(context.images, load_export_image_resources(*connection, database.paths, context.items, *mode));
    RETURN_IF_ERROR(checked(transaction.commit()));
    // Moved last because the page setup above still reads layout_json from this row.
    context.paper = std::move(*paper);
    return context;
}

// Copies what the job needs out of the context, because the context is used again for the run
// row's update and the final result. The values are given by position, so their order must follow
// the fields of PaperExportJob.
PaperExportJob build_paper_export_job(const PaperExportContext& context, const OpenDatabase& database) {
    return PaperExportJob{context.style_profile,
                          context.paper.title,
                          context.items,
                          context.template_row.file_rel_path,
                          context.output.path,
                          context.images.images,
                          static_cast<std::uint64_t>(context.template_row.file_byte_size),
                          context.template_sha256,
                          context.images.recovered_count,
                          context.page_setup,
                          context.mode,
                          database.paths.templates_dir};
}

// Serves both the exported and the refused outcome. Paper and template details come from the rows
// that were read, while path, size, rewritten parts and diagnostics come from the job's outcome.
PaperExportResultApi build_paper_export_result(const PaperExportContext& context, const std::string& run_id,
                                               PaperExportOutcome outcome) {
    PaperExportResultApi result;
    result.exported = outcome.exported;
    result.export_run_id = run_id;
    result.paper_id = context.paper.id;
    result.paper_row_version = context.paper.row_version;
    result.template_id = context.template_row.id;
    result.template_name = context.template_row.name;
    result.content_mode = context.paper.export_content_mode;
    result.output_path = std::move(outcome.output_path);
    result.output_filename = context.output.filename;
    result.output_bytes = outcome.output_bytes;
    result.rewritten_parts = std::move(outcome.rewritten_parts);
    for (const auto& d : outcome.diagnostics) result.diagnostics.push_back(docx_diagnostic_api(d));
    return result;
}

// Turns exceptions into an ApiError. The run row is already 'running' at this point, so an
// exception that escaped would skip the code that marks it failed.
ApiResult<PaperExportOutcome> run_job(PaperExportJob job) {
    try {
        // The lambda is mutable so that the captured job can be moved on; in a const lambda
        // std::move would yield a const job, which cannot be emptied by a move.
        return base::run_blocking([job = std::move(job)]() mutable { return export_paper_with_template(std::move(job)); });
    } catch (const std::exception& e) {
        return std::unexpected(api_error("PAPER_EXPORT_TASK_FAILED", std::string("试卷 Word 导出任务未能正常完成：") + e.what()));
    } catch (...) {
        return std::unexpected(api_error("PAPER_EXPORT_TASK_FAILED", "试卷 Word 导出任务未能正常完成：unknown failure"));
    }
}

// The run 'succeeded' and its log row, in one transaction.
ApiResult<void> finish_run(db::ConnectionPool& pool, const PaperExportContext& context, const std::string& run_id,
                           const std::string& output_path, const VerifiedExportFile& file,
                           std::string_view app_version) {
    // The size column takes a signed 64-bit value, so a larger count has to be refused before the
    // cast below could make it negative.
    if (file.bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(api_error("PAPER_EXPORT_OUTPUT_TOO_LARGE", "导出文件大小超出数据库可记录范围。"));
    // One clock reading serves the audit entry and finished_at_ms, so the two carry the same time.
    const AuditClock clock{app_version, db::now_unix_ms()};
    base::codec::Json details = {{"exportRunId", run_id},
                                 {"outputBytes", file.bytes},
                                 {"outputFilename", context.output.filename}};
    const AuditEntry entry{.action = "paper.export.docx",
                           .entity_type = "paper",
                           .summary = "试卷 Word 文件导出完成",
                           .entity_id = context.paper.id,
                           .details_json = base::codec::json_value_text(details)};
    return commit_with_audit(pool, clock, entry, [&](db::Connection& connection) -> ApiResult<void> {
        // This is the hash of the bytes read back from disk by verify_exported_file, not a value
        // reported by the writer.
        const db::Blob digest(file.sha256.begin(), file.sha256.end());
        ASSIGN_OR_RETURN(const auto changed,
                         sql_changes(connection,
                                     "UPDATE paper_export_runs SET status = 'succeeded', output_path = ?, "
                                     "output_filename = ?, output_sha256 = ?, output_byte_size = ?, error_code = NULL, "
                                     "error_message = NULL, finished_at_ms = ? WHERE id = ? AND status = 'running'",
                                     output_path, context.output.filename, digest,
                                     static_cast<std::int64_t>(file.bytes), clock.now, run_id));
        // Zero rows means the run is missing or has already left 'running'. That is an error here,
        // and the caller answers it by discarding the file.
        if (changed != 1)
            return std::unexpected(api_error("PAPER_EXPORT_RUN_STATE_CONFLICT",
                                             "导出文件已生成，但导出记录不是可提交的运行状态。"));
        return {};
    });
}

// Marks the run failed with `failure` and answers it, or the marking's own failure.
ApiError fail_run(db::ConnectionPool& pool, const std::string& run_id, ApiError failure) {
    // When the marking fails too, its error replaces the original one, telling the caller that the
    // run's record was not updated.
    if (auto marked = mark_export_run_failed(pool, run_id, failure.code, failure.message); !marked)
        return marked.error();
    return failure;
}

}  // namespace

// Takes its own connection from the pool, so callers should not be holding one. A second call for
// the same run changes no row and returns the conflict error, so the first recorded reason stays.
ApiResult<void> mark_export_run_failed(db::ConnectionPool& pool, std::string_view run_id, std::string_view code,
                                       std::string_view message) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(const auto changed,
                     sql_changes(*connection,
                                 "UPDATE paper_export_runs SET status = 'failed', error_code = ?, error_message = ?, "
                                 "finished_at_ms = ? WHERE id = ? AND status = 'running'",
                                 code, first_characters(message, kStoredMessageCharacters), db::now_unix_ms(), run_id));
    if (changed != 1)
        return std::unexpected(
            api_error("PAPER_EXPORT_RUN_STATE_CONFLICT", "导出失败，但导出记录状态无法安全更新。"));
    return {};
}

void discard_export_output(const std::string& path, const std::optional<docx::OutputFileIdentity>& identity,
                           platform::FileOps& ops) {
    // Without an identity nothing proves that the file at this path came from this export, so it
    // is left in place.
    if (!identity) return;
    const auto info = platform::inspect_entry(path);
    // An entry that cannot be inspected, a directory or a symbolic link is left alone.
    if (!info || info->kind != platform::EntryKind::regular) return;
    // Both numbers are compared because an inode number is unique only within its device. A
    // different file put at the same path since the write fails this test and is kept.
    if (info->device != identity->device || info->inode != identity->inode) return;
    (void)ops.remove(path);
}

// Runs the whole export: check the request, read, insert the run row, write, verify, record.
// Failures before the insert return with no run row. From the insert on, each failing path tries
// to mark the run failed before it returns.
ApiResult<PaperExportResultApi> run_paper_export(ExportPaperDocxRequestApi request, const OpenDatabase& database,
                                                 std::string_view app_version) {
    RETURN_IF_ERROR(parse_uuid_field(request.paper_id, "试卷 ID"));
    RETURN_IF_ERROR(parse_uuid_field(request.template_id, "模板 ID"));
    if (request.expected_paper_row_version < 1) return std::unexpected(validation_error("试卷版本号无效。"));
    ASSIGN_OR_RETURN(auto output, validate_paper_export_path(request.output_path));
    // A folder that cannot be resolved is refused by the writer with its own text.
    if (auto folder = platform::canonical_path(std::filesystem::path(output.path).parent_path())) {
        // The resolved folder is checked, not the text the caller sent, so a path through a
        // symbolic link is judged by where it leads.
        RETURN_IF_ERROR(check_export_folder(database.paths, *folder));
        // Runs only after the folder check has passed, so a refused folder is not cleaned up.
        remove_stale_output_temporaries(*folder);
    }
    ASSIGN_OR_RETURN(const PaperExportContext context, read_stage(request, database, std::move(output)));
    // finish_run puts the version into the audit entry. Refusing a blank one here stops the export
    // while there is still neither a run row nor a file to undo.
    if (base::trim_unicode_white_space(app_version).empty())
        return std::unexpected(validation_error("应用版本号不能为空。"));

    db::ConnectionPool& pool = *database.pool;
    // Made before the insert because the later updates, the audit entry and the result all refer
    // to the run by this id.
    const std::string run_id = base::new_uuid_v7();
    {
        // The enclosing block ends this connection's use before the job starts; the steps that
        // close the run acquire their own.
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        const db::Blob digest(context.template_sha256.begin(), context.template_sha256.end());
        // The template's name and hash are copied into the row, so the record still tells which
        // template was used after the template itself is changed.
        RETURN_IF_ERROR(sql_run(*connection,
                                "INSERT INTO paper_export_runs (id, paper_id, template_id, template_name_snapshot, "
                                "template_sha256_snapshot, content_mode, output_path, output_filename, status, "
                                "started_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'running', ?)",
                                run_id, context.paper.id, context.template_row.id, context.template_row.name, digest,
                                context.paper.export_content_mode, context.output.path, context.output.filename,
                                db::now_unix_ms()));
    }

    auto outcome = run_job(build_paper_export_job(context, database));
    // Here the job could not give an outcome at all, which the caller sees as an error.
    if (!outcome) return std::unexpected(fail_run(pool, run_id, std::move(outcome.error())));
    // A refusal by the exporter is not an ApiError. The run is marked failed with the first error
    // diagnostic, yet the caller gets a normal result with exported false and the full list of
    // diagnostics.
    if (!outcome->exported) {
        const ApiError first = first_error_diagnostic(outcome->diagnostics);
        if (auto marked = mark_export_run_failed(pool, run_id, first.code, first.message); !marked)
            return std::unexpected(marked.error());
        return build_paper_export_result(context, run_id, std::move(*outcome));
    }
    // verify_exported_file needs a size to compare with, so an outcome without one cannot be
    // confirmed and counts as failed.
    if (!outcome->output_bytes) {
        discard_export_output(outcome->output_path, outcome->output_identity);
        return std::unexpected(fail_run(
            pool, run_id,
            api_error("PAPER_EXPORT_OUTPUT_METADATA_MISSING", "导出器报告成功，但没有返回文件大小。")));
    }
    // The file is opened again and hashed before success is recorded, so the run row describes
    // what is really on disk.
    auto verified = verify_exported_file(outcome->output_path, *outcome->output_bytes);
    if (!verified) {
        discard_export_output(outcome->output_path, outcome->output_identity);
        return std::unexpected(fail_run(pool, run_id, std::move(verified.error())));
    }
    // If success cannot be recorded, the file is discarded so that no output is left without a
    // matching record. Marking the run failed is then a best effort: its own result is ignored,
    // and the caller gets the error from finish_run.
    if (auto finished = finish_run(pool, context, run_id, outcome->output_path, *verified, app_version); !finished) {
        discard_export_output(outcome->output_path, outcome->output_identity);
        (void)mark_export_run_failed(pool, run_id, finished.error().code, finished.error().message);
        return std::unexpected(finished.error());
    }
    // The outcome is moved from only here, after verification and recording have finished with its
    // path and size.
    return build_paper_export_result(context, run_id, std::move(*outcome));
}

// access stays alive until the export returns, which keeps both the exclusive hold and the
// database reference passed on valid for the whole run.
ApiResult<PaperExportResultApi> export_paper_docx(const CommandEnv& env, ExportPaperDocxRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database_exclusive(*env.state));
    return run_paper_export(std::move(request), access.database, env.state->app_version);
}

std::span<const CommandEntry> paper_export_commands() {
    // Static storage keeps the table alive after the return, since the span only points at it.
    static const CommandEntry kCommands[] = {
        {"export_paper_docx", &run_command<&export_paper_docx, "request">},
    };
    return kCommands;
}

}  // namespace kevrano::api
