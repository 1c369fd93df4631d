#pragma once
// Reading questions back into QuestionApi values: one statement per child table, whatever the
// number of questions, each on a pooled connection of its own. Nothing is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

struct QuestionDetailRow {
    std::string id;
    std::string question_type;
    std::string subject_id;
    std::string chapter_id;
    std::string subject_name;
    std::string chapter_name;
    std::string stem_json;
    std::string answer_json;
    std::string explanation_json;
    std::int64_t content_version = 0;
    std::optional<std::int64_t> last_used_at_ms;
    std::optional<std::int64_t> deleted_at_ms;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    static constexpr auto columns() {
        using R = QuestionDetailRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("question_type", &R::question_type),
                          db::column("subject_id", &R::subject_id),
                          db::column("chapter_id", &R::chapter_id),
                          db::column("subject_name", &R::subject_name),
                          db::column("chapter_name", &R::chapter_name),
                          db::column("stem_json", &R::stem_json),
                          db::column("answer_json", &R::answer_json),
                          db::column("explanation_json", &R::explanation_json),
                          db::column("content_version", &R::content_version),
                          db::column("last_used_at_ms", &R::last_used_at_ms),
                          db::column("deleted_at_ms", &R::deleted_at_ms),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms)};
    }
};

// The columns of a QuestionDetailRow from `questions q`, `subjects s` and `chapters c`.
inline constexpr std::string_view kQuestionDetailColumns =
    "q.id, q.question_type, q.subject_id, q.chapter_id, s.name AS subject_name, c.name AS chapter_name, "
    "q.stem_json, q.answer_json, q.explanation_json, q.content_version, q.last_used_at_ms, q.deleted_at_ms, "
    "q.created_at_ms, q.updated_at_ms";

struct QuestionOptionContentRow {
    std::string question_id;
    std::string id;
    std::int64_t position = 0;
    std::string content_json;

    static constexpr auto columns() {
        using R = QuestionOptionContentRow;
        return std::tuple{db::column("question_id", &R::question_id), db::column("id", &R::id),
                          db::column("position", &R::position), db::column("content_json", &R::content_json)};
    }
};

struct QuestionTagSummaryRow {
    std::string question_id;
    std::string id;
    std::string name;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::int64_t question_count = 0;

    static constexpr auto columns() {
        using R = QuestionTagSummaryRow;
        return std::tuple{db::column("question_id", &R::question_id),
                          db::column("id", &R::id),
                          db::column("name", &R::name),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms),
                          db::column("question_count", &R::question_count)};
    }
};

struct QuestionResourceRefSlotRow {
    std::string question_id;
    std::string node_id;
    std::string resource_id;
    std::string content_slot;
    std::optional<std::string> option_id;

    static constexpr auto columns() {
        using R = QuestionResourceRefSlotRow;
        return std::tuple{db::column("question_id", &R::question_id), db::column("node_id", &R::node_id),
                          db::column("resource_id", &R::resource_id), db::column("content_slot", &R::content_slot),
                          db::column("option_id", &R::option_id)};
    }
};

// The questions of `rows` in row order, each with its children taken from the three lists
// (grouped by question id, list order kept).
ApiResult<std::vector<QuestionApi>> assemble_questions(std::vector<QuestionDetailRow> rows,
                                                       const std::vector<QuestionOptionContentRow>& option_rows,
                                                       const std::vector<QuestionTagSummaryRow>& tag_rows,
                                                       const std::vector<QuestionResourceRefSlotRow>& ref_rows);

// One QuestionApi per row, in row order; the rows must carry distinct ids. No rows, no statement.
ApiResult<std::vector<QuestionApi>> load_question_children(db::ConnectionPool& pool,
                                                           std::vector<QuestionDetailRow> rows);

// The question with this id, recycled or not; nothing when there is none.
ApiResult<std::optional<QuestionApi>> load_question_by_id(db::ConnectionPool& pool, std::string_view id);

ApiResult<std::optional<QuestionApi>> get_question(const CommandEnv& env, std::string id);

}  // namespace kevrano::api
