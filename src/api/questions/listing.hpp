#pragma once
// Listing the bank and the recycle bin with filters and paging. A keyword is looked up in the
// search index question_fts, which matches as LIKE does: without wildcards its hits are the
// answer and are counted there; with wildcards they narrow the rows and the LIKE conditions
// decide, so results equal the plain scan either way.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "api/records.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::size_t kListTagFilterLimit = 100;
inline constexpr std::uint32_t kListPageSizeLimit = 100;

struct QuestionFiltersApi {
    std::string keyword;
    std::optional<std::string> subject_id;
    std::optional<std::string> chapter_id;
    std::optional<std::string> type;
    std::vector<std::string> tag_ids;
    std::string tag_match_mode = "all";
    std::string usage = "all";
    bool deleted = false;
    std::uint32_t page = 1;
    std::uint32_t page_size = 20;

    static constexpr auto codec() {
        using T = QuestionFiltersApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>(
            "QuestionFiltersApi", codec::Strictness::lenient, codec::field("keyword", &T::keyword, defaulted),
            codec::field("subjectId", &T::subject_id), codec::field("chapterId", &T::chapter_id),
            codec::field("type", &T::type), codec::field("tagIds", &T::tag_ids, defaulted),
            codec::field("tagMatchMode", &T::tag_match_mode, defaulted), codec::field("usage", &T::usage, defaulted),
            codec::field("deleted", &T::deleted, defaulted), codec::field("page", &T::page, defaulted),
            codec::field("pageSize", &T::page_size, defaulted));
    }
};

// The search index's answer to a trimmed keyword: each run between the wildcards as a quoted
// phrase (a run of one or two characters as a prefix), joined by " AND "; none when the keyword is
// only wildcards. Exact when the keyword has no wildcard (nor NUL, nor more than LIKE accepts): the
// index then finds exactly the questions LIKE finds, otherwise it only narrows them.
struct KeywordIndexQuery {
    std::string match;
    bool exact = false;
    friend bool operator==(const KeywordIndexQuery&, const KeywordIndexQuery&) = default;
};
std::optional<KeywordIndexQuery> keyword_index_query(std::string_view trimmed_keyword);

// Appends the filter conditions to a statement whose text ends in "WHERE 1 = 1".
void build_question_list_filter(db::StatementBuilder& statement, const QuestionFiltersApi& filters,
                                std::optional<std::int64_t> usage_cutoff);

// The statements of one listing, over the same filtered set of questions. With the index
// pre-filter the page statement finds and checks the hits once and also counts them (column
// "listed_total" of every row), so `count` runs only when the page is empty.
struct QuestionListStatements {
    db::StatementBuilder count;
    db::StatementBuilder page;
    bool page_counts = false;
    // Set for an exact keyword: the command then plans from the number of hits instead (the
    // statements above stay the pre-filter with the LIKE check).
    std::optional<std::string> exact_match;
};
// `use_index` false: the keyword is matched by scanning the plain-text columns alone, as while
// the search index is damaged.
QuestionListStatements build_question_list_statements(const QuestionFiltersApi& filters, std::uint32_t page,
                                                      std::uint32_t page_size,
                                                      std::optional<std::int64_t> usage_cutoff,
                                                      bool use_index = true);

// How a keyword that the index answers exactly is planned. Tests lower the bounds so that a small
// bank takes every plan.
struct KeywordPlanLimits {
    std::int64_t sorted_hits = 20'000;  // up to this many hits: read, counted and sorted in one statement
    std::int64_t probe_cost = 8;        // a hit checked from a row, in rows reached from hits
};

// A page of the list; `search_index_rebuilding` while keyword search scans the questions because
// the search index waits for its rebuild (the same results, found more slowly).
struct QuestionPageApi {
    std::vector<QuestionApi> items;
    std::int64_t total = 0;
    std::uint32_t page = 1;
    std::uint32_t page_size = 0;
    bool search_index_rebuilding = false;

    static constexpr auto codec() {
        using T = QuestionPageApi;
        return codec::record<T>("QuestionPageApi", codec::Strictness::lenient, codec::field("items", &T::items),
                                codec::field("total", &T::total), codec::field("page", &T::page),
                                codec::field("pageSize", &T::page_size),
                                codec::field("searchIndexRebuilding", &T::search_index_rebuilding));
    }
};

ApiResult<QuestionPageApi> list_questions(const CommandEnv& env, QuestionFiltersApi filters);
ApiResult<QuestionPageApi> list_questions_within(const CommandEnv& env, QuestionFiltersApi filters,
                                                 const KeywordPlanLimits& limits);

}  // namespace kevrano::api
