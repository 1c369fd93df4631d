/*
 * Takes an export from its raw arguments to a finished file and a result record. Format, path and
 * folder are settled before a connection is taken. Questions, and for Word their images, are then
 * read in one transaction, which is committed before the file is written as a blocking job. Both
 * formats share the checks and the result and differ only in what is loaded and which writer runs.
 */
#include "api/question_bank_export/command.hpp"

#include <exception>
#include <limits>

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/output_folder.hpp"
#include "api/paper_export/images.hpp"
#include "api/path_text.hpp"
#include "api/question_bank_export/format_path.hpp"
#include "api/question_bank_export/loading.hpp"
#include "api/question_bank_export/word.hpp"
#include "api/question_bank_export/xlsx.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

// One less than the 1,048,576 rows an Excel sheet can hold.
constexpr std::size_t kMaxSheetQuestions = 1'048'575;

// A blocking job's result; one that ends without a result becomes `code` with `prefix` and the
// runtime's text.
template <class Job>
ApiResult<std::uint64_t> await_job(Job job, std::string_view code, std::string_view prefix) {
    // An error the job returns passes through unchanged; only an exception is turned into `code`
    // here.
    try {
        return base::run_blocking(std::move(job));
    } catch (const std::exception& e) {
        return std::unexpected(api_error(code, std::string(prefix) + e.what()));
    } catch (...) {
        return std::unexpected(api_error(code, std::string(prefix) + "unknown failure"));
    }
}

// The sheet limit is the smaller one, so the last check can only fire for Word. A bank of
// 1,048,576 questions is refused for Excel and passes here for Word.
ApiResult<void> check_count(std::size_t count, QuestionBankFormat format) {
    if (count == 0)
        return std::unexpected(validation_error("当前题库没有可导出的题目；回收站中的题目不会导出。"));
    if (format == QuestionBankFormat::Excel && count > kMaxSheetQuestions)
        return std::unexpected(
            api_error("QUESTION_BANK_EXPORT_TOO_MANY_ROWS", "题目数量超过单个 Excel 工作表的行数上限。"));
    if (count > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(
            api_error("QUESTION_BANK_EXPORT_COUNT_OVERFLOW", "题目数量超过导出结果能够准确记录的上限。"));
    return {};
}

}  // namespace

ApiResult<QuestionBankExportResultApi> run_question_bank_export(std::string_view format_text,
                                                                std::string_view output_path,
                                                                const OpenDatabase& database,
                                                                std::uint64_t word_part_limit) {
    // The format comes first because the path check compares the file's extension with it.
    ASSIGN_OR_RETURN(const QuestionBankFormat format, parse_bank_export_format(format_text));
    ASSIGN_OR_RETURN(const std::filesystem::path target, validate_bank_export_path(output_path, format));
    RETURN_IF_ERROR(check_export_folder(database.paths, target.parent_path()));
    // Runs only once the folder has been accepted, so nothing is removed from a refused one.
    remove_stale_output_temporaries(target.parent_path());
    // The name goes back to the page as text in the result, so its bytes must be valid UTF-8.
    const std::string file_name = target.filename().string();
    if (file_name.empty() || !base::is_valid_utf8(file_name))
        return std::unexpected(validation_error("导出文件名包含无法处理的字符。"));

    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // One transaction spans all the reads, so questions, options, tags and images come from the
    // same state of the bank.
    ASSIGN_OR_RETURN(auto transaction, checked(db::Transaction::begin(*connection)));
    ASSIGN_OR_RETURN(auto questions, load_bank_questions(*connection));
    RETURN_IF_ERROR(check_count(questions.size(), format));
    // The estimate needs only the loaded text, so an oversized bank is refused before any image is
    // loaded.
    if (format == QuestionBankFormat::Word) RETURN_IF_ERROR(check_bank_document_size(questions, word_part_limit));
    // The cast loses nothing because check_count has bounded the size. It is taken now because the
    // Word branch later moves the questions away.
    const auto count = static_cast<std::uint32_t>(questions.size());

    std::uint64_t bytes = 0;
    if (format == QuestionBankFormat::Excel) {
        // Ends the read before the slow file work, so the transaction does not stay open during
        // it.
        RETURN_IF_ERROR(checked(transaction.commit()));
        // Capturing by reference works because await_job returns only when the job has ended.
        ASSIGN_OR_RETURN(bytes, await_job([&target, &questions] { return write_question_bank_xlsx(target, questions); },
                                          "QUESTION_BANK_XLSX_TASK_FAILED", "Excel 导出任务未能正常完成："));
    } else {
        // Images are read before the commit, while the rows that name them still belong to the
        // same transaction.
        ASSIGN_OR_RETURN(auto loaded, load_export_image_resources(*connection, database.paths, questions,
                                                                  ExportContentMode::PaperAnswersExplanations));
        RETURN_IF_ERROR(checked(transaction.commit()));
        // Rewrites the loaded copies in memory; the stored questions keep their own text.
        for (QuestionApi& question : questions) prepare_bank_word_question(question);
        QuestionBankDocxJob job{std::move(questions), std::move(loaded.images), target.string(), word_part_limit};
        // The job owns its questions and images, and the lambda is mutable so that it can move
        // them on to the writer. It can therefore run only once.
        ASSIGN_OR_RETURN(bytes, await_job([job = std::move(job)]() mutable { return write_question_bank_docx(std::move(job)); },
                                          "QUESTION_BANK_DOCX_TASK_FAILED", "Word 题库导出任务未能正常完成："));
    }
    return QuestionBankExportResultApi{std::string(bank_format_text(format)), path_text_lossy(target), file_name,
                                       bytes, count};
}

ApiResult<QuestionBankExportResultApi> export_question_bank(const CommandEnv& env, std::string format,
                                                            std::string output_path) {
    // `access` lives until the export returns, so the database stays held for the whole run.
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return run_question_bank_export(format, output_path, access.database);
}

// The table is static, so the returned span stays valid after the call.
std::span<const CommandEntry> question_bank_export_commands() {
    static const CommandEntry kCommands[] = {
        {"export_question_bank", &run_command<&export_question_bank, "format", "outputPath">},
    };
    return kCommands;
}

}  // namespace kevrano::api
