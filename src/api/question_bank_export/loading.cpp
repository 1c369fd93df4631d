/*
 * Reads the bank in bulk and joins it in memory, instead of querying once per question. Questions,
 * options, tags and image references are fetched by separate statements with the same recycle-bin
 * filter, so the child rows belong to questions that were also read. assemble_questions puts them
 * together, and the type names read at the start are filled in last. The caller must keep one
 * transaction open, or the lists could come from different states of the bank.
 */
#include "api/question_bank_export/loading.hpp"

#include <unordered_map>

#include "api/db_calls.hpp"
#include "api/questions/reading.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {
namespace {

// Maps a result row to fields by column name, so the names in columns() must match those in the
// SELECT.
struct QuestionTypeNameRow {
    std::string code;
    std::string name;

    static constexpr auto columns() {
        return std::tuple{db::column("code", &QuestionTypeNameRow::code),
                          db::column("name", &QuestionTypeNameRow::name)};
    }
};

}  // namespace

ApiResult<std::vector<QuestionApi>> load_bank_questions(db::Connection& connection) {
    ASSIGN_OR_RETURN(const auto types,
                     sql_all<QuestionTypeNameRow>(connection, "SELECT code, name FROM question_types"));
    std::unordered_map<std::string, std::string> type_names;
    for (const auto& row : types) type_names.emplace(row.code, row.name);
    // The inner joins leave out a question whose subject, chapter or type row is absent. Ordering
    // ends with the question id, so rows equal in every other key still come out in the same order
    // each time.
    ASSIGN_OR_RETURN(
        auto rows,
        sql_all<QuestionDetailRow>(
            connection, "SELECT " + std::string(kQuestionDetailColumns) +
                            " FROM questions q JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = "
                            "q.chapter_id JOIN question_types qt ON qt.code = q.question_type WHERE q.deleted_at_ms "
                            "IS NULL ORDER BY s.sort_order, s.id, c.sort_order, c.id, qt.sort_order, qt.code, "
                            "q.created_at_ms, q.id"));
    // Rows are grouped by question, then follow the option position, with the id settling equal
    // positions.
    ASSIGN_OR_RETURN(const auto options,
                     sql_all<QuestionOptionContentRow>(
                         connection,
                         "SELECT qo.question_id, qo.id, qo.position, qo.content_json FROM question_options qo JOIN "
                         "questions q ON q.id = qo.question_id WHERE q.deleted_at_ms IS NULL ORDER BY qo.question_id, "
                         "qo.position, qo.id"));
    // The first part counts, for each tag, the questions outside the recycle bin: a tag on five
    // questions, two of them deleted, gets 3. Here `qt` stands for question_tags, while in the
    // question query it stands for question_types.
    ASSIGN_OR_RETURN(
        const auto tags,
        sql_all<QuestionTagSummaryRow>(
            connection,
            "WITH active_tag_counts AS ( SELECT qt.tag_id, COUNT(*) AS question_count FROM question_tags qt JOIN "
            "questions q ON q.id = qt.question_id WHERE q.deleted_at_ms IS NULL GROUP BY qt.tag_id ) SELECT "
            "qt.question_id, t.id, t.name, t.created_at_ms, t.updated_at_ms, COALESCE(atc.question_count, 0) AS "
            "question_count FROM question_tags qt JOIN questions q ON q.id = qt.question_id JOIN tags t ON t.id = "
            "qt.tag_id LEFT JOIN active_tag_counts atc ON atc.tag_id = t.id WHERE q.deleted_at_ms IS NULL ORDER BY "
            "qt.question_id, t.name, t.id"));
    ASSIGN_OR_RETURN(const auto refs,
                     sql_all<QuestionResourceRefSlotRow>(
                         connection,
                         "SELECT qrr.question_id, qrr.node_id, qrr.resource_id, qrr.content_slot, qrr.option_id "
                         "FROM question_resource_refs qrr JOIN questions q ON q.id = qrr.question_id WHERE "
                         "q.deleted_at_ms IS NULL ORDER BY qrr.question_id, qrr.created_at_ms, qrr.id"));
    // The question rows are moved into the result and must not be used afterwards.
    ASSIGN_OR_RETURN(auto questions, assemble_questions(std::move(rows), options, tags, refs));
    for (QuestionApi& question : questions) {
        // A code without a match leaves the name as assembly set it.
        const auto found = type_names.find(question.type);
        if (found != type_names.end()) question.question_type_name = found->second;
    }
    return questions;
}

}  // namespace kevrano::api
