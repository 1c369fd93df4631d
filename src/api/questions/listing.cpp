#include "api/questions/listing.hpp"

#include <algorithm>
#include <tuple>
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

// A page row of the pre-filtered listing, which also carries the number of questions listed.
struct ListedQuestionRow : QuestionDetailRow {
    std::int64_t listed_total = 0;

    static constexpr auto columns() {
        return std::tuple_cat(QuestionDetailRow::columns(),
                              std::tuple{db::column("listed_total", &ListedQuestionRow::listed_total)});
    }
};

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
                                                      std::uint32_t page_size,
                                                      std::optional<std::int64_t> usage_cutoff, bool use_index) {
    const auto match =
        use_index ? keyword_match_text(base::trim_unicode_white_space(filters.keyword)) : std::nullopt;
    const std::string_view order_column = filters.deleted ? "deleted_at_ms" : "updated_at_ms";
    const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * page_size;
    QuestionListStatements statements{db::StatementBuilder("SELECT COUNT(*)"), db::StatementBuilder(),
                                      match.has_value()};
    db::StatementBuilder& count = statements.count;
    append_question_source(count, match);
    count.text(" WHERE 1 = 1");
    build_question_list_filter(count, filters, usage_cutoff);

    db::StatementBuilder& select = statements.page;
    if (!match) {
        select.text("SELECT ").text(kQuestionDetailColumns).text(" FROM questions q");
        select.text(" JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id WHERE 1 = 1");
        build_question_list_filter(select, filters, usage_cutoff);
        select.text(" ORDER BY q.").text(order_column).text(" DESC, q.id LIMIT ").value(std::int64_t{page_size});
        select.text(" OFFSET ").value(offset);
        return statements;
    }
    // The hits that pass every condition, once, with only what counting and ordering need; the
    // wide columns and the names are read for the page's rows alone.
    select.text("WITH listed_hits AS MATERIALIZED (SELECT q.local_id AS local_id, q.")
        .text(order_column)
        .text(" AS listed_at, q.id AS id");
    append_question_source(select, match);
    select.text(" WHERE 1 = 1");
    build_question_list_filter(select, filters, usage_cutoff);
    select.text(") SELECT (SELECT COUNT(*) FROM listed_hits) AS listed_total, ").text(kQuestionDetailColumns);
    select.text(" FROM (SELECT local_id FROM listed_hits ORDER BY listed_at DESC, id LIMIT ")
        .value(std::int64_t{page_size})
        .text(" OFFSET ")
        .value(offset);
    select.text(") AS listed CROSS JOIN questions q ON q.local_id = listed.local_id");
    select.text(" JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id");
    select.text(" ORDER BY q.").text(order_column).text(" DESC, q.id");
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
    std::int64_t total = 0;
    std::vector<QuestionDetailRow> rows;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        const auto run = [&](const QuestionListStatements& statements) -> db::SqlResult<void> {
            rows.clear();
            if (!statements.page_counts) {
                auto counted = connection->query_one<std::int64_t>(statements.count);
                if (!counted) return std::unexpected(counted.error());
                total = *counted;
                auto listed = connection->query_all<QuestionDetailRow>(statements.page);
                if (!listed) return std::unexpected(listed.error());
                rows = std::move(*listed);
                return {};
            }
            auto listed = connection->query_all<ListedQuestionRow>(statements.page);
            if (!listed) return std::unexpected(listed.error());
            if (listed->empty()) {
                auto counted = connection->query_one<std::int64_t>(statements.count);
                if (!counted) return std::unexpected(counted.error());
                total = *counted;
            } else {
                total = listed->front().listed_total;
            }
            rows.reserve(listed->size());
            for (auto& row : *listed) rows.push_back(std::move(static_cast<QuestionDetailRow&>(row)));
            return {};
        };
        const bool use_index = !env.state->search_index_damaged;
        auto ran = run(build_question_list_statements(filters, page, page_size, cutoff, use_index));
        // The index is derived data: while it is damaged the plain texts still answer.
        if (!ran && use_index && db::reports_damage(ran.error()))
            ran = run(build_question_list_statements(filters, page, page_size, cutoff, false));
        RETURN_IF_ERROR(checked(std::move(ran)));
    }
    ASSIGN_OR_RETURN(auto items, load_question_children(pool, std::move(rows)));
    return PageApi<QuestionApi>{std::move(items), total, page, page_size};
}

}  // namespace kevrano::api
