#include "api/questions/listing.hpp"

#include <algorithm>
#include <unordered_set>

#include "api/db_calls.hpp"
#include "api/questions/reading.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::int64_t kDefaultRecentUnusedDays = 90;

ApiResult<void> validate_tag_filter(const QuestionFiltersApi& filters) {
    if (filters.tag_ids.size() > kListTagFilterLimit) {
        return std::unexpected(validation_error("一次最多筛选 " + std::to_string(kListTagFilterLimit) + " 个标签。"));
    }
    if (filters.tag_match_mode != "any" && filters.tag_match_mode != "all") {
        return std::unexpected(validation_error("标签匹配方式无效。"));
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& tag_id : filters.tag_ids) {
        if (!seen.insert(tag_id).second) return std::unexpected(validation_error("筛选标签不能重复。"));
    }
    return {};
}

ApiResult<std::int64_t> recently_unused_cutoff(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(const auto setting,
                     sql_optional<std::optional<std::int64_t>>(
                         *connection, "SELECT recent_unused_days FROM app_settings WHERE singleton_id = 1"));
    const std::int64_t days =
        setting && *setting ? std::clamp<std::int64_t>(**setting, 1, 3650) : kDefaultRecentUnusedDays;
    return db::now_unix_ms() - days * kDayMs;
}

// "FROM questions q" or, with a pre-filter, the index hits joined to their rows. CROSS JOIN keeps
// the planner from starting at a subject's index and checking every question of the subject.
void append_question_source(db::StatementBuilder& statement, const std::optional<std::string>& match) {
    if (!match) {
        statement.text(" FROM questions q");
        return;
    }
    statement.text(" FROM (SELECT rowid AS hit FROM question_fts WHERE question_fts MATCH ")
        .value(*match)
        .text(") AS fts CROSS JOIN questions q ON q.local_id = fts.hit");
}

}  // namespace

std::optional<std::string> keyword_match_text(std::string_view trimmed_keyword) {
    std::string match;
    std::size_t start = 0;
    while (start <= trimmed_keyword.size()) {
        std::size_t end = trimmed_keyword.find_first_of("%_", start);
        if (end == std::string_view::npos) end = trimmed_keyword.size();
        const std::string_view run = trimmed_keyword.substr(start, end - start);
        if (base::code_point_count(run) >= 3) {
            if (!match.empty()) match.append(" AND ");
            match.push_back('"');
            for (char ch : run) {
                if (ch == '"') match.push_back('"');
                match.push_back(ch);
            }
            match.push_back('"');
        }
        start = end + 1;
    }
    if (match.empty()) return std::nullopt;
    return match;
}

void build_question_list_filter(db::StatementBuilder& statement, const QuestionFiltersApi& filters,
                                std::optional<std::int64_t> usage_cutoff) {
    statement.text(filters.deleted ? " AND q.deleted_at_ms IS NOT NULL" : " AND q.deleted_at_ms IS NULL");
    const std::string_view keyword = base::trim_unicode_white_space(filters.keyword);
    if (!keyword.empty()) {
        const std::string pattern = "%" + std::string(keyword) + "%";
        statement.text(" AND (q.stem_plain LIKE ").value(pattern);
        statement.text(" OR q.options_plain LIKE ").value(pattern);
        statement.text(" OR q.answer_plain LIKE ").value(pattern);
        statement.text(" OR q.explanation_plain LIKE ").value(pattern);
        statement.text(" OR q.tags_plain LIKE ").value(pattern).text(")");
    }
    if (filters.subject_id) statement.text(" AND q.subject_id = ").value(*filters.subject_id);
    if (filters.chapter_id) statement.text(" AND q.chapter_id = ").value(*filters.chapter_id);
    if (filters.type) statement.text(" AND q.question_type = ").value(*filters.type);
    if (filters.usage == "recently_unused") {
        const std::int64_t cutoff = usage_cutoff.value_or(db::now_unix_ms() - kDefaultRecentUnusedDays * kDayMs);
        statement.text(" AND (q.last_used_at_ms IS NULL OR q.last_used_at_ms < ").value(cutoff).text(")");
    } else if (filters.usage == "never") {
        statement.text(" AND q.last_used_at_ms IS NULL");
    }
    constexpr std::string_view kTagExists =
        "EXISTS (SELECT 1 FROM question_tags filter_qt WHERE filter_qt.question_id = q.id AND filter_qt.tag_id = ";
    if (filters.tag_match_mode == "any" && !filters.tag_ids.empty()) {
        statement.text(" AND (");
        for (std::size_t i = 0; i < filters.tag_ids.size(); ++i) {
            if (i > 0) statement.text(" OR ");
            statement.text(kTagExists).value(filters.tag_ids[i]).text(")");
        }
        statement.text(")");
    } else {
        for (const auto& tag_id : filters.tag_ids) statement.text(" AND ").text(kTagExists).value(tag_id).text(")");
    }
}

QuestionListStatements build_question_list_statements(const QuestionFiltersApi& filters, std::uint32_t page,
                                                      std::uint32_t page_size, std::optional<std::int64_t> usage_cutoff) {
    const auto match = keyword_match_text(base::trim_unicode_white_space(filters.keyword));
    QuestionListStatements statements{db::StatementBuilder("SELECT COUNT(*)"), db::StatementBuilder("SELECT ")};
    db::StatementBuilder& count = statements.count;
    append_question_source(count, match);
    count.text(" WHERE 1 = 1");
    build_question_list_filter(count, filters, usage_cutoff);

    db::StatementBuilder& select = statements.page;
    select.text(kQuestionDetailColumns);
    append_question_source(select, match);
    select.text(" JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id WHERE 1 = 1");
    build_question_list_filter(select, filters, usage_cutoff);
    select.text(" ORDER BY ").text(filters.deleted ? "q.deleted_at_ms DESC" : "q.updated_at_ms DESC");
    const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * page_size;
    select.text(", q.id LIMIT ").value(std::int64_t{page_size}).text(" OFFSET ").value(offset);
    return statements;
}

ApiResult<PageApi<QuestionApi>> list_questions(const CommandEnv& env, QuestionFiltersApi filters) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    db::ConnectionPool& pool = *access.database.pool;
    RETURN_IF_ERROR(validate_tag_filter(filters));
    const std::uint32_t page = std::max<std::uint32_t>(filters.page, 1);
    const std::uint32_t page_size = std::clamp<std::uint32_t>(filters.page_size, 1, kListPageSizeLimit);
    std::optional<std::int64_t> cutoff;
    if (filters.usage == "recently_unused") {
        ASSIGN_OR_RETURN(cutoff, recently_unused_cutoff(pool));
    }
    const auto statements = build_question_list_statements(filters, page, page_size, cutoff);

    std::int64_t total = 0;
    std::vector<QuestionDetailRow> rows;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        ASSIGN_OR_RETURN(total, sql_one<std::int64_t>(*connection, statements.count));
        ASSIGN_OR_RETURN(rows, sql_all<QuestionDetailRow>(*connection, statements.page));
    }
    ASSIGN_OR_RETURN(auto items, load_question_children(pool, std::move(rows)));
    return PageApi<QuestionApi>{std::move(items), total, page, page_size};
}

}  // namespace kevrano::api
