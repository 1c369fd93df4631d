#include "api/questions/listing.hpp"

#include <algorithm>
#include <functional>
#include <tuple>
#include <unordered_set>

#include "api/db_calls.hpp"
#include "api/questions/reading.hpp"
#include "api/questions/search_index.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"
#include "db/search_tokenizer.hpp"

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

// SQLite's default bound of a LIKE pattern; a longer one fails, with or without the index.
constexpr std::size_t kLikePatternLimit = 50'000;

// Conditions besides the keyword and the deleted flag.
bool narrows_beyond_deleted(const QuestionFiltersApi& filters) {
    return filters.subject_id || filters.chapter_id || filters.type || filters.usage == "recently_unused" ||
           filters.usage == "never" || !filters.tag_ids.empty();
}

void append_hit_check(db::StatementBuilder& statement, const std::string& match) {
    statement.text(" AND EXISTS (SELECT 1 FROM question_fts WHERE question_fts MATCH ")
        .value(match)
        .text(" AND question_fts.rowid = q.local_id)");
}

struct HitCounts {
    std::int64_t hits = 0;
    std::int64_t recycled_hits = 0;  // counted only past `few` hits
};

// The keyword's hits read once in row order. Past `few` of them the recycled questions' local ids
// are read and sorted, and the hits among them counted on the same pass: checking each recycled
// question against the index instead looks up the keyword's whole hit list per row.
db::SqlResult<HitCounts> count_hits_in_order(db::Connection& connection, const std::string& match, std::int64_t few) {
    db::StatementBuilder listed("SELECT rowid FROM question_fts WHERE question_fts MATCH ");
    listed.value(match).text(" ORDER BY rowid");
    auto statement = connection.prepare(listed);
    if (!statement) return std::unexpected(statement.error());
    HitCounts counts;
    std::vector<std::int64_t> first_hits;
    std::vector<std::int64_t> recycled;
    bool merging = false;
    auto next = recycled.begin();
    // Both lists ascend, so one pass over each merges them.
    const auto count_recycled = [&](std::int64_t hit) {
        while (next != recycled.end() && *next < hit) ++next;
        if (next != recycled.end() && *next == hit) ++counts.recycled_hits;
    };
    for (;;) {
        auto stepped = statement->step();
        if (!stepped) return std::unexpected(stepped.error());
        if (!*stepped) break;
        auto hit = statement->row().get<std::int64_t>(0);
        if (!hit) return std::unexpected(hit.error());
        ++counts.hits;
        if (merging) {
            count_recycled(*hit);
            continue;
        }
        first_hits.push_back(*hit);
        if (counts.hits <= few) continue;
        auto ids = connection.query_all<std::int64_t>("SELECT local_id FROM questions WHERE deleted_at_ms IS NOT NULL");
        if (!ids) return std::unexpected(ids.error());
        recycled = std::move(*ids);
        std::ranges::sort(recycled);
        next = recycled.begin();
        merging = true;
        for (const std::int64_t earlier : first_hits) count_recycled(earlier);
    }
    return counts;
}

// The page's wide columns and names for the local ids the inner statement lists in order.
db::StatementBuilder page_of_listed(std::string_view order_column, const std::function<void(db::StatementBuilder&)>& listed) {
    db::StatementBuilder select("SELECT ");
    select.text(kQuestionDetailColumns).text(" FROM (SELECT q.local_id AS local_id");
    listed(select);
    select.text(") AS listed CROSS JOIN questions q ON q.local_id = listed.local_id");
    select.text(" JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = q.chapter_id");
    select.text(" ORDER BY q.").text(order_column).text(" DESC, q.id");
    return select;
}

// The count and page statements over the rows that pass `filters`, or, with `match`, over the index
// hits that pass them.
QuestionListStatements listing_statements(const QuestionFiltersApi& filters, const std::optional<std::string>& match,
                                          std::uint32_t page, std::uint32_t page_size,
                                          std::optional<std::int64_t> usage_cutoff) {
    const std::string_view order_column = filters.deleted ? "deleted_at_ms" : "updated_at_ms";
    const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * page_size;
    QuestionListStatements statements{db::StatementBuilder("SELECT COUNT(*)"), db::StatementBuilder(),
                                      match.has_value(), std::nullopt};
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

// The total, with the page's rows in `rows`.
db::SqlResult<std::int64_t> run_statements(db::Connection& connection, const QuestionListStatements& statements,
                                           std::vector<QuestionDetailRow>& rows) {
    rows.clear();
    if (!statements.page_counts) {
        auto counted = connection.query_one<std::int64_t>(statements.count);
        if (!counted) return counted;
        auto listed = connection.query_all<QuestionDetailRow>(statements.page);
        if (!listed) return std::unexpected(listed.error());
        rows = std::move(*listed);
        return counted;
    }
    auto listed = connection.query_all<ListedQuestionRow>(statements.page);
    if (!listed) return std::unexpected(listed.error());
    if (listed->empty()) return connection.query_one<std::int64_t>(statements.count);
    const std::int64_t total = listed->front().listed_total;
    rows.reserve(listed->size());
    for (auto& row : *listed) rows.push_back(std::move(static_cast<QuestionDetailRow&>(row)));
    return total;
}

// A keyword whose index hits are exactly its LIKE matches. The total comes from the index (less
// the recycled or active hits, found on the same pass over the hits); the page's rows are the
// hits sorted, or, when the hits are most of the bank, the list's own order walked with each row
// checked against the index until the page is full.
db::SqlResult<std::int64_t> list_exact_hits(db::Connection& connection, const QuestionFiltersApi& filters,
                                            const std::string& match, std::uint32_t page, std::uint32_t page_size,
                                            std::optional<std::int64_t> cutoff, const KeywordPlanLimits& limits,
                                            std::vector<QuestionDetailRow>& rows) {
    rows.clear();
    QuestionFiltersApi rest = filters;
    rest.keyword.clear();
    const bool narrowed = narrows_beyond_deleted(filters);
    const std::string_view order_column = filters.deleted ? "deleted_at_ms" : "updated_at_ms";

    std::optional<std::int64_t> recycled;
    if (!narrowed) {
        auto counted = connection.query_one<std::int64_t>("SELECT COUNT(*) FROM questions WHERE deleted_at_ms IS NOT NULL");
        if (!counted) return counted;
        recycled = *counted;
    }
    HitCounts counts;
    if (recycled.value_or(0) > 0) {
        auto counted = count_hits_in_order(connection, match, limits.sorted_hits);
        if (!counted) return std::unexpected(counted.error());
        counts = *counted;
    } else {
        db::StatementBuilder hits("SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH ");
        hits.value(match);
        auto counted = connection.query_one<std::int64_t>(hits);
        if (!counted) return counted;
        counts.hits = *counted;
    }
    const std::int64_t hit_count = counts.hits;
    if (hit_count == 0) return 0;
    // Few hits: each is read once, counted and sorted in one statement.
    if (hit_count <= limits.sorted_hits)
        return run_statements(connection, listing_statements(rest, match, page, page_size, cutoff), rows);

    std::optional<std::int64_t> total;
    if (recycled) total = filters.deleted ? counts.recycled_hits : hit_count - counts.recycled_hits;
    const auto from_hits = [&](db::StatementBuilder& statement) {
        statement.text(" FROM (SELECT rowid AS hit FROM question_fts WHERE question_fts MATCH ")
            .value(match)
            .text(") AS fts CROSS JOIN questions q ON q.local_id = fts.hit WHERE 1 = 1");
        build_question_list_filter(statement, rest, cutoff);
    };
    if (!total) {
        db::StatementBuilder count("SELECT COUNT(*)");
        from_hits(count);
        auto counted = connection.query_one<std::int64_t>(count);
        if (!counted) return counted;
        total = *counted;
    }

    rows.clear();
    const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * page_size;
    if (offset >= *total) return *total;
    bool walk = false;
    if (!narrowed) {
        std::int64_t listed = filters.deleted ? *recycled : 0;
        if (!filters.deleted) {
            auto highest = connection.query_one<std::int64_t>("SELECT COALESCE(MAX(local_id), 0) FROM questions");
            if (!highest) return highest;
            listed = *highest;
        }
        // Rows the walk reads before the page is full, against the hits a sort reads.
        const double walked = static_cast<double>(offset + page_size) * static_cast<double>(listed) /
                              static_cast<double>(*total);
        walk = walked * static_cast<double>(limits.probe_cost) < static_cast<double>(hit_count);
    }
    const auto order_and_page = [&](db::StatementBuilder& statement) {
        statement.text(" ORDER BY q.").text(order_column).text(" DESC, q.id LIMIT ").value(std::int64_t{page_size});
        statement.text(" OFFSET ").value(offset);
    };
    auto select = page_of_listed(order_column, [&](db::StatementBuilder& statement) {
        if (walk) {
            statement.text(" FROM questions q WHERE 1 = 1");
            build_question_list_filter(statement, rest, cutoff);
            append_hit_check(statement, match);
        } else {
            from_hits(statement);
        }
        order_and_page(statement);
    });
    auto listed = connection.query_all<QuestionDetailRow>(select);
    if (!listed) return std::unexpected(listed.error());
    rows = std::move(*listed);
    return *total;
}

}  // namespace

std::optional<KeywordIndexQuery> keyword_index_query(std::string_view trimmed_keyword) {
    // LIKE reads its pattern up to a NUL; what follows one narrows nothing.
    const std::string_view keyword = trimmed_keyword.substr(0, trimmed_keyword.find('\0'));
    KeywordIndexQuery query;
    query.exact = keyword.size() == trimmed_keyword.size() && keyword.find_first_of("%_") == std::string_view::npos &&
                  keyword.size() + 2 <= kLikePatternLimit;
    std::size_t start = 0;
    while (start <= keyword.size()) {
        std::size_t end = keyword.find_first_of("%_", start);
        if (end == std::string_view::npos) end = keyword.size();
        const std::string_view run = keyword.substr(start, end - start);
        start = end + 1;
        if (run.empty()) continue;
        if (!query.match.empty()) query.match.append(" AND ");
        query.match.push_back('"');
        for (char ch : run) {
            if (ch == '"') query.match.push_back('"');
            query.match.push_back(ch);
        }
        query.match.push_back('"');
        // Shorter than a trigram: the start of any token, a text's last two or last character included.
        if (db::search_character_count(run) < 3) query.match.append(" *");
    }
    if (query.match.empty()) return std::nullopt;
    return query;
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
    const auto query = use_index ? keyword_index_query(base::trim_unicode_white_space(filters.keyword)) : std::nullopt;
    auto statements = listing_statements(filters, query ? std::optional<std::string>(query->match) : std::nullopt,
                                         page, page_size, usage_cutoff);
    if (query && query->exact) statements.exact_match = query->match;
    return statements;
}

ApiResult<QuestionPageApi> list_questions(const CommandEnv& env, QuestionFiltersApi filters) {
    return list_questions_within(env, std::move(filters), KeywordPlanLimits{});
}

ApiResult<QuestionPageApi> list_questions_within(const CommandEnv& env, QuestionFiltersApi filters,
                                                 const KeywordPlanLimits& limits) {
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
    const bool by_keyword = !base::trim_unicode_white_space(filters.keyword).empty();
    bool use_index = !by_keyword || search_index_usable(*env.state, access.database);
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        const auto run = [&](const QuestionListStatements& statements) -> db::SqlResult<void> {
            auto counted = statements.exact_match ? list_exact_hits(*connection, filters, *statements.exact_match, page,
                                                                    page_size, cutoff, limits, rows)
                                                  : run_statements(*connection, statements, rows);
            if (!counted) return std::unexpected(counted.error());
            total = *counted;
            return {};
        };
        // The rebuild mark and the index are read in one snapshot: a rebuild begun after the choice
        // above must not answer with the index it has just emptied. False: the plain texts answer.
        const auto run_on_index = [&]() -> db::SqlResult<bool> {
            ASSIGN_OR_RETURN(auto snapshot, db::Transaction::begin(*connection));
            auto marked = connection->query_one<std::int64_t>("SELECT COUNT(*) FROM search_index_rebuild");
            if (!marked || *marked != 0) return false;
            RETURN_IF_ERROR(run(build_question_list_statements(filters, page, page_size, cutoff, true)));
            return true;
        };
        db::SqlResult<void> ran;
        if (by_keyword && use_index) {
            auto indexed = run_on_index();
            if (!indexed || !*indexed) {
                use_index = false;
                // The index is derived data: while it is damaged the plain texts still answer, and it is rebuilt.
                if (!indexed && db::reports_damage(indexed.error()))
                    note_search_index_failure(*env.state, access.database, indexed.error());
                else if (!indexed)
                    ran = std::unexpected(indexed.error());
                if (ran) {
                    rows.clear();
                    ran = run(build_question_list_statements(filters, page, page_size, cutoff, false));
                }
            }
        } else {
            ran = run(build_question_list_statements(filters, page, page_size, cutoff, use_index));
        }
        RETURN_IF_ERROR(checked(std::move(ran)));
    }
    ASSIGN_OR_RETURN(auto items, load_question_children(pool, std::move(rows)));
    return QuestionPageApi{std::move(items), total, page, page_size, !use_index};
}

}  // namespace kevrano::api
