#include "api/questions/reading.hpp"

#include <limits>
#include <unordered_map>

#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "api/taxonomy.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

// A child statement: `head`, one "?" per question id, `tail`.
template <class Row>
ApiResult<std::vector<Row>> load_children(db::Connection& connection, std::string_view head,
                                          const std::vector<std::string>& ids, std::string_view tail) {
    db::StatementBuilder statement(head);
    statement.values(ids).text(tail);
    return sql_all<Row>(connection, statement);
}

template <class Item>
using ByQuestion = std::unordered_map<std::string, std::vector<Item>>;

template <class Item>
std::vector<Item> take(ByQuestion<Item>& grouped, const std::string& id) {
    const auto found = grouped.find(id);
    if (found == grouped.end()) return {};
    return std::move(found->second);
}

// The tags of the listed questions with their active question counts, up to the list of ids.
const std::string& question_tags_head() {
    static const std::string head = "WITH " + std::string(kRecycledTagLinksTable) +
                                    " SELECT qt.question_id, t.id, t.name, t.created_at_ms, t.updated_at_ms, " +
                                    std::string(kActiveTagQuestionCount) +
                                    " AS question_count FROM question_tags qt JOIN tags t ON t.id = qt.tag_id "
                                    "WHERE qt.question_id IN (";
    return head;
}

// The recycled questions' links are looked up all over the tag-link index: as fast with SQLite's
// default cache as with the pool's, which they would fill and keep filled.
ApiResult<std::vector<QuestionTagSummaryRow>> load_tag_rows(db::Connection& connection,
                                                            const std::vector<std::string>& ids) {
    const db::OnePassCache one_pass(connection);
    return load_children<QuestionTagSummaryRow>(connection, question_tags_head(), ids,
                                                ") ORDER BY qt.question_id, t.name, t.id");
}

std::uint32_t option_position(std::int64_t stored) {
    return stored >= 0 && stored <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(stored) : 0;
}

}  // namespace

ApiResult<std::vector<QuestionApi>> load_question_children(db::ConnectionPool& pool,
                                                           std::vector<QuestionDetailRow> rows) {
    if (rows.empty()) return std::vector<QuestionApi>{};
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(row.id);

    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(const auto option_rows,
                     load_children<QuestionOptionContentRow>(
                         *connection,
                         "SELECT qo.question_id, qo.id, qo.position, qo.content_json FROM question_options qo "
                         "WHERE qo.question_id IN (",
                         ids, ") ORDER BY qo.question_id, qo.position, qo.id"));
    ASSIGN_OR_RETURN(const auto tag_rows, load_tag_rows(*connection, ids));
    ASSIGN_OR_RETURN(const auto ref_rows,
                     load_children<QuestionResourceRefSlotRow>(
                         *connection,
                         "SELECT qrr.question_id, qrr.node_id, qrr.resource_id, qrr.content_slot, qrr.option_id "
                         "FROM question_resource_refs qrr WHERE qrr.question_id IN (",
                         ids, ") ORDER BY qrr.question_id, qrr.created_at_ms, qrr.id"));

    return assemble_questions(std::move(rows), option_rows, tag_rows, ref_rows);
}

ApiResult<std::vector<QuestionApi>> assemble_questions(std::vector<QuestionDetailRow> rows,
                                                       const std::vector<QuestionOptionContentRow>& option_rows,
                                                       const std::vector<QuestionTagSummaryRow>& tag_rows,
                                                       const std::vector<QuestionResourceRefSlotRow>& ref_rows) {
    ByQuestion<QuestionOptionApi> options;
    for (const auto& row : option_rows) {
        ASSIGN_OR_RETURN(auto content, parse_stored_rich_content(row.content_json));
        options[row.question_id].push_back(
            QuestionOptionApi{row.id, option_position(row.position), std::move(content)});
    }
    ByQuestion<TagApi> tags;
    for (const auto& row : tag_rows) {
        tags[row.question_id].push_back(
            TagApi{row.id, row.name, row.question_count, row.created_at_ms, row.updated_at_ms});
    }
    ByQuestion<QuestionResourceRefApi> refs;
    for (const auto& row : ref_rows) {
        refs[row.question_id].push_back(
            QuestionResourceRefApi{row.node_id, row.resource_id, row.content_slot, row.option_id});
    }

    std::vector<QuestionApi> questions;
    questions.reserve(rows.size());
    for (auto& row : rows) {
        QuestionApi question;
        ASSIGN_OR_RETURN(question.stem, parse_stored_rich_content(row.stem_json));
        question.options = take(options, row.id);
        ASSIGN_OR_RETURN(question.answer, parse_stored_rich_content(row.answer_json));
        ASSIGN_OR_RETURN(question.explanation, parse_stored_rich_content(row.explanation_json));
        question.tags = take(tags, row.id);
        question.resource_refs = take(refs, row.id);
        question.id = std::move(row.id);
        question.type = std::move(row.question_type);
        question.subject_id = std::move(row.subject_id);
        question.chapter_id = std::move(row.chapter_id);
        question.subject_name = std::move(row.subject_name);
        question.chapter_name = std::move(row.chapter_name);
        question.last_used_at = row.last_used_at_ms;
        question.deleted_at = row.deleted_at_ms;
        question.created_at = row.created_at_ms;
        question.updated_at = row.updated_at_ms;
        question.content_version = row.content_version;
        questions.push_back(std::move(question));
    }
    return questions;
}

ApiResult<std::optional<QuestionApi>> load_question_by_id(db::ConnectionPool& pool, std::string_view id) {
    std::optional<QuestionDetailRow> row;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        ASSIGN_OR_RETURN(row,
                         sql_optional<QuestionDetailRow>(*connection,
                                                         "SELECT " + std::string(kQuestionDetailColumns) +
                                                             " FROM questions q JOIN subjects s ON s.id = q.subject_id "
                                                             "JOIN chapters c ON c.id = q.chapter_id WHERE q.id = ?",
                                                         id));
    }
    if (!row) return std::optional<QuestionApi>{};
    std::vector<QuestionDetailRow> rows;
    rows.push_back(std::move(*row));
    ASSIGN_OR_RETURN(auto questions, load_question_children(pool, std::move(rows)));
    if (questions.empty()) return std::unexpected(database_error_from_text("题目批量读取结果为空。"));
    return std::optional<QuestionApi>{std::move(questions.front())};
}

ApiResult<std::optional<QuestionApi>> get_question(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return load_question_by_id(*access.database.pool, id);
}

}  // namespace kevrano::api
