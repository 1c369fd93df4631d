#include "api/random_draw.hpp"

#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/question_types.hpp"
#include "api/questions/reading.hpp"
#include "api/state.hpp"
#include "api/uuid.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kTagExists =
    "EXISTS (SELECT 1 FROM question_tags draw_qt WHERE draw_qt.question_id = q.id AND draw_qt.tag_id = ";

struct TypeCountRow {
    std::string question_type;
    std::int64_t question_count = 0;

    static constexpr auto columns() {
        using R = TypeCountRow;
        return std::tuple{db::column("question_type", &R::question_type),
                          db::column("question_count", &R::question_count)};
    }
};

ApiError total_out_of_range() {
    return validation_error("随机抽题总数必须是 1 到 " + std::to_string(kRandomDrawLimit) + "。");
}

// The requested total of a draw after the checks of its count mode.
ApiResult<void> check_counts(const RandomDrawRequestApi& request) {
    if (request.count_mode == "by_type") {
        if (request.total_count != 0) return std::unexpected(validation_error("按题型抽取时不能同时提交总题量。"));
        std::uint32_t sum = 0;
        for (const auto& [code, count] : request.question_type_counts) {
            if (count > std::numeric_limits<std::uint32_t>::max() - sum) {
                return std::unexpected(validation_error("随机抽题总数超过支持范围。"));
            }
            sum += count;
        }
        if (sum < 1 || sum > kRandomDrawLimit) return std::unexpected(total_out_of_range());
        return {};
    }
    if (request.count_mode == "total") {
        if (request.total_count < 1 || request.total_count > kRandomDrawLimit) {
            return std::unexpected(total_out_of_range());
        }
        for (const auto& [code, count] : request.question_type_counts) {
            if (count != 0) return std::unexpected(validation_error("按总题量抽取时不能同时提交分题型数量。"));
        }
        return {};
    }
    return std::unexpected(validation_error("随机抽题方式无效，请重新打开窗口。"));
}

ApiResult<std::vector<QuestionApi>> read_drawn(db::ConnectionPool& pool, std::span<const std::string> drawn) {
    db::StatementBuilder query("SELECT ");
    query.text(kQuestionDetailColumns)
        .text(
            " FROM questions q JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id "
            "WHERE q.id IN (")
        .values(drawn)
        .text(")");
    std::vector<QuestionDetailRow> rows;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        ASSIGN_OR_RETURN(rows, sql_all<QuestionDetailRow>(*connection, query));
    }
    return load_question_children(pool, std::move(rows));
}

}  // namespace

std::string write_random_draw_availability_api(const RandomDrawAvailabilityApi& availability) {
    return codec::to_json_text(availability);
}

ApiResult<void> validate_draw_id_list(std::span<const std::string> ids, std::string_view label, std::size_t limit) {
    if (ids.size() > limit) {
        return std::unexpected(
            validation_error(std::string(label) + "数量超过安全上限（" + std::to_string(limit) + "）。"));
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(ids.size());
    for (const auto& id : ids) {
        RETURN_IF_ERROR(parse_canonical_uuid(id, label));
        if (!seen.insert(id).second) return std::unexpected(validation_error(std::string(label) + "不能重复。"));
    }
    return {};
}

ApiResult<void> validate_random_draw_scope(const RandomDrawScopeApi& scope) {
    RETURN_IF_ERROR(validate_draw_id_list(scope.subject_ids, "学科标识", 1000));
    RETURN_IF_ERROR(validate_draw_id_list(scope.chapter_ids, "章节标识", 1000));
    RETURN_IF_ERROR(validate_draw_id_list(scope.tag_ids, "标签标识", 100));
    RETURN_IF_ERROR(validate_draw_id_list(scope.excluded_question_ids, "已选题目标识", 1000));
    if (scope.tag_match_mode != "any" && scope.tag_match_mode != "all") {
        return std::unexpected(validation_error("标签匹配方式无效。"));
    }
    return {};
}

void push_random_draw_filters(db::StatementBuilder& query, const RandomDrawScopeApi& scope) {
    query.text(" AND q.deleted_at_ms IS NULL");
    if (!scope.subject_ids.empty()) query.text(" AND q.subject_id IN (").values(scope.subject_ids).text(")");
    if (!scope.chapter_ids.empty()) query.text(" AND q.chapter_id IN (").values(scope.chapter_ids).text(")");
    if (scope.tag_match_mode == "any" && !scope.tag_ids.empty()) {
        query.text(" AND (");
        for (std::size_t i = 0; i < scope.tag_ids.size(); ++i) {
            if (i > 0) query.text(" OR ");
            query.text(kTagExists).value(scope.tag_ids[i]).text(")");
        }
        query.text(")");
    } else {
        for (const auto& tag : scope.tag_ids) query.text(" AND ").text(kTagExists).value(tag).text(")");
    }
    if (!scope.excluded_question_ids.empty()) {
        query.text(" AND q.id NOT IN (").values(scope.excluded_question_ids).text(")");
    }
}

ApiResult<std::vector<std::string>> draw_question_ids(db::ConnectionPool& pool, const RandomDrawScopeApi& scope,
                                                      std::optional<std::string_view> type, std::uint32_t limit) {
    if (limit == 0) return std::vector<std::string>{};
    db::StatementBuilder query("SELECT q.id FROM questions q WHERE 1 = 1");
    push_random_draw_filters(query, scope);
    if (type) query.text(" AND q.question_type = ").value(*type);
    query.text(" ORDER BY RANDOM() LIMIT ").value(static_cast<std::int64_t>(limit));
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    return sql_all<std::string>(*connection, query);
}

ApiResult<std::vector<QuestionApi>> order_drawn_questions(std::span<const std::string> drawn,
                                                          std::vector<QuestionApi> questions) {
    std::unordered_map<std::string, QuestionApi> by_id;
    by_id.reserve(questions.size());
    for (auto& question : questions) {
        std::string id = question.id;
        by_id.emplace(std::move(id), std::move(question));
    }
    std::vector<QuestionApi> ordered;
    ordered.reserve(drawn.size());
    for (const auto& id : drawn) {
        auto found = by_id.find(id);
        if (found == by_id.end()) return std::unexpected(database_error_from_text("随机抽中的题目无法重新读取。"));
        ordered.push_back(std::move(found->second));
        by_id.erase(found);
    }
    return ordered;
}

ApiResult<RandomDrawAvailabilityApi> analyze_random_draw(const CommandEnv& env, RandomDrawScopeApi scope) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(validate_random_draw_scope(scope));
    db::StatementBuilder query(
        "SELECT q.question_type AS question_type, COUNT(*) AS question_count FROM questions q "
        "WHERE 1 = 1");
    push_random_draw_filters(query, scope);
    query.text(" GROUP BY q.question_type ORDER BY q.question_type");
    std::vector<TypeCountRow> rows;
    {
        ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
        ASSIGN_OR_RETURN(rows, sql_all<TypeCountRow>(*connection, query));
    }
    constexpr std::int64_t kLargest = std::numeric_limits<std::uint32_t>::max();
    RandomDrawAvailabilityApi availability;
    for (auto& row : rows) {
        if (row.question_count < 0 || row.question_count > kLargest) {
            return std::unexpected(database_error_from_text("随机抽题候选数量超过支持范围。"));
        }
        const auto count = static_cast<std::uint32_t>(row.question_count);
        if (count > std::numeric_limits<std::uint32_t>::max() - availability.available_total) {
            return std::unexpected(database_error_from_text("随机抽题候选总数超过支持范围。"));
        }
        availability.available_total += count;
        availability.available_by_type.emplace(std::move(row.question_type), count);
    }
    return availability;
}

ApiResult<std::vector<QuestionApi>> draw_random_questions(const CommandEnv& env, RandomDrawRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    db::ConnectionPool& pool = *access.database.pool;
    RETURN_IF_ERROR(validate_random_draw_scope(request.scope));
    RETURN_IF_ERROR(check_counts(request));
    std::vector<std::string> drawn;
    if (request.count_mode == "by_type") {
        for (const auto& [code, count] : request.question_type_counts) {
            if (count == 0) continue;
            RETURN_IF_ERROR(load_enabled_question_type_behavior(pool, code));
            ASSIGN_OR_RETURN(auto ids, draw_question_ids(pool, request.scope, code, count));
            drawn.insert(drawn.end(), std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
        }
    } else {
        ASSIGN_OR_RETURN(drawn, draw_question_ids(pool, request.scope, std::nullopt, request.total_count));
    }
    if (drawn.empty()) return std::vector<QuestionApi>{};
    ASSIGN_OR_RETURN(auto questions, read_drawn(pool, drawn));
    return order_drawn_questions(drawn, std::move(questions));
}

namespace {

constexpr CommandEntry kRows[] = {
    {"analyze_random_draw", &run_command<&analyze_random_draw, "scope">},
    {"draw_random_questions", &run_command<&draw_random_questions, "request">},
};

}  // namespace

std::span<const CommandEntry> random_draw_commands() { return kRows; }

}  // namespace kevrano::api
