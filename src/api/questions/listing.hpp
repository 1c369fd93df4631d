#pragma once
// Listing the bank and the recycle bin with filters and paging. A keyword with a run of three or
// more characters between wildcards first narrows the rows through the trigram index
// question_fts; the LIKE conditions stay as the exact check, so results equal the plain scan.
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

// The MATCH text of the index pre-filter: the runs of at least three code points between the
// wildcards of the trimmed keyword, each as a quoted phrase, joined by " AND "; none when the
// keyword has no such run (a shorter phrase matches nothing in a trigram index).
std::optional<std::string> keyword_match_text(std::string_view trimmed_keyword);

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
};
// `use_index` false: the keyword is matched by scanning the plain-text columns alone, as while
// the search index is damaged.
QuestionListStatements build_question_list_statements(const QuestionFiltersApi& filters, std::uint32_t page,
                                                      std::uint32_t page_size,
                                                      std::optional<std::int64_t> usage_cutoff,
                                                      bool use_index = true);

ApiResult<PageApi<QuestionApi>> list_questions(const CommandEnv& env, QuestionFiltersApi filters);

}  // namespace kevrano::api
