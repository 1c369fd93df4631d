#pragma once
// The keyword index compared with what it should hold, in pieces that each read in a transaction
// of their own, so saves go on between and beside them and a check cut short goes on from its
// last piece. SQLite's own check of the index's structure first (it does not look at the
// questions, nor at whether the term b-tree reaches every leaf); then every segment's leaves
// against its term b-tree (`%_idx`): each leaf that begins a term has exactly one entry, which
// leads to it, and the leaves' first terms rise; then the questions, a few hundred at a time:
// each one's row of token counts, a phrase of its own text looked up in the index, and a few
// trigrams whose hits in the index must be the questions whose texts hold them.
#include <cstdint>
#include <optional>
#include <string>

#include "api/error.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// Where the check stands: its stage and, within it, the segment or question reached.
struct SearchIndexCheckPlace {
    static constexpr std::int64_t kStructure = 0;
    static constexpr std::int64_t kSegments = 1;
    static constexpr std::int64_t kQuestions = 2;

    std::int64_t stage = kStructure;
    std::int64_t position = 0;  // the last segment id or question local_id checked

    friend bool operator==(const SearchIndexCheckPlace&, const SearchIndexCheckPlace&) = default;
};

struct SearchIndexCheckStep {
    std::optional<std::string> complaint;
    std::optional<SearchIndexCheckPlace> next;  // none once the check is complete
};

// Questions compared per piece.
inline constexpr std::int64_t kSearchIndexCheckPiece = 500;

// One piece from `place`, in one read transaction of its own.
ApiResult<SearchIndexCheckStep> check_search_index_piece(db::Connection& c, SearchIndexCheckPlace place);

// The cheap part, for the probe of every start: the index's own row count against its rows of
// token counts, and each segment's first and last leaf that begins a term against its term
// b-tree (an emptied or shortened `%_idx`).
ApiResult<std::optional<std::string>> check_search_index_ends(db::Connection& c);

}  // namespace kevrano::api
