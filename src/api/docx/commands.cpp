/*
 * Carries out the start of a Word import and lists the two commands of this area.
 * begin_word_import takes exclusive database access, prepares the document in a blocking job,
 * passes the outcome to start_import_draft and builds the reply from both the prepared and the
 * stored data. The helpers convert between the docx, storage and API forms of pictures and
 * formulas. Picture records can be built only after the draft step, since their node and resource
 * ids come from it.
 */
#include "api/docx/commands.hpp"

#include "api/blocking_job.hpp"
#include "api/command_runner.hpp"
#include "api/docx/analysis.hpp"
#include "api/docx/preparation.hpp"
#include "api/drafts/word_import_start.hpp"

namespace kevrano::api {
namespace {

// Consumes its input: strings are moved, and the picture bytes are copied into a string before the
// source buffer is emptied. Shown width and height come from one optional size, so they are either
// both present or both absent, while width and height are passed on as they are.
std::vector<ImageOccurrence> image_occurrences(std::vector<docx::DocxImageOccurrence> images) {
    std::vector<ImageOccurrence> out;
    out.reserve(images.size());
    for (auto& image : images) {
        out.push_back(ImageOccurrence{std::move(image.mime_type),
                                      std::string(base::as_text(image.bytes)),
                                      std::move(image.original_filename),
                                      image.paragraph_index,
                                      image.text_char_offset,
                                      image.byte_size,
                                      image.width,
                                      image.height,
                                      image.shown.transform([](const auto& size) { return size.width; }),
                                      image.shown.transform([](const auto& size) { return size.height; })});
        image.bytes = {};
    }
    return out;
}

// Positions are narrowed with saturation, so one beyond 32 bits becomes the largest value and does
// not wrap to an early place in the document.
std::vector<DocxImageOccurrenceApi> image_records(const std::vector<StoredImageOccurrence>& stored) {
    std::vector<DocxImageOccurrenceApi> out;
    out.reserve(stored.size());
    for (const auto& image : stored)
        out.push_back(DocxImageOccurrenceApi{image.node_id, image.resource_id, saturate_u32(image.paragraph_index),
                                             saturate_u32(image.text_offset), image.original_filename, image.mime_type,
                                             image.byte_size, image.width, image.height, image.shown_width,
                                             image.shown_height});
    return out;
}

// Makes a fresh id for each formula on every call, so calling it twice for one list gives records
// that do not match. The order of the list is kept.
std::vector<DocxFormulaOccurrenceApi> formula_records(const std::vector<DocxFormulaOccurrence>& formulas) {
    std::vector<DocxFormulaOccurrenceApi> out;
    out.reserve(formulas.size());
    for (const auto& formula : formulas)
        out.push_back(DocxFormulaOccurrenceApi{base::new_uuid_v7(), saturate_u32(formula.paragraph_index),
                                               saturate_u32(formula.text_char_offset), formula.latex,
                                               formula.source_kind, formula.product_version,
                                               formula.product_subversion});
    return out;
}

// Has static storage, which keeps the span returned by docx_import_commands valid for the whole
// run.
constexpr CommandEntry kRows[] = {
    {"analyze_docx", &run_command<&analyze_docx, "request">},
    {"begin_word_import", &run_command<&begin_word_import, "request">},
};

}  // namespace

ApiResult<WordImportStartApi> begin_word_import(const CommandEnv& env, AnalyzeDocxRequestApi request) {
    // Taken before the slow preparation and kept until the reply is built, so the access that
    // start_import_draft uses is the one acquired here. A failure to get it returns before any of
    // the document is read.
    ASSIGN_OR_RETURN(auto access, acquire_database_exclusive(*env.state));
    ASSIGN_OR_RETURN(PreparedWordImport prepared,
                     run_blocking_job("WORD_IMPORT_TASK_FAILED", "Word 导入准备任务未能正常完成：",
                                      [request = std::move(request)] { return prepare_word_import(request); }));
    // An invalid analysis does not return here. The rejection travels into start_import_draft
    // together with the diagnostics, so that step sees both the document and the reason it was
    // refused.
    std::optional<ApiError> rejection;
    if (!prepared.analysis.is_valid)
        rejection = api_error("DOCX_IMPORT_ANALYSIS_REJECTED", "Word 文档未通过安全分析，不能创建导入草稿。");
    // The request views prepared.source_bytes without owning them, so `prepared` must stay alive
    // and unchanged through the call. The file name and pictures are moved out, but the
    // diagnostics are only serialised, because the analysis is still needed for the reply.
    ASSIGN_OR_RETURN(auto started,
                     start_import_draft(access.database,
                                        ImportStartRequest{std::move(prepared.source_file_name),
                                                           base::as_text(prepared.source_bytes),
                                                           kWordImportParserVersion,
                                                           std::nullopt,
                                                           0,
                                                           codec::to_json_text(prepared.analysis.diagnostics),
                                                           "已有一份未完成的 Word 导入草稿，请先恢复或放弃旧草稿。",
                                                           std::move(rejection),
                                                           image_occurrences(std::move(prepared.images))}));
    // Only started.draft is moved from `started`, which leaves started.images intact for the
    // picture records.
    return WordImportStartApi{std::move(prepared.analysis), std::move(started.draft), image_records(started.images),
                              formula_records(prepared.formulas), std::move(prepared.tables)};
}

std::span<const CommandEntry> docx_import_commands() { return kRows; }

}  // namespace kevrano::api
