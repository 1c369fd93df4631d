/*
 * Checks the keyword index piece by piece: its structure and ends first, then one segment per
 * piece, then the questions in batches ordered by local_id. Each piece returns a complaint, or the
 * place where the next one starts, or neither once the check is done. Damage travels as a
 * complaint text and other failures as errors, so helpers that take a `complaint` argument may
 * succeed without a usable result, and callers must look at it first. The pieces share nothing but
 * the place handed on, so each reads what it needs again within its own transaction.
 */
#include "api/questions/search_index_check.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

#include "api/db_calls.hpp"
#include "api/questions/listing.hpp"
#include "base/result_macros.hpp"
#include "db/pool.hpp"
#include "db/search_index_blocks.hpp"
#include "db/search_tokenizer.hpp"

namespace kevrano::api {

namespace {

using Segment = db::IndexSegment;

// Leaves are numbered from 1, so a first page above 1 means the earlier ones are gone: first_page
// 5 gives 5. For a whole segment it gives 0, a page number no leaf has, so the exceptions in
// compare_tree apply to none.
std::int64_t trimmed_first_of(const Segment& segment) { return segment.first_page > 1 ? segment.first_page : 0; }

// A leaf on which some term starts. term_leaves leaves out those that merely continue the leaf
// before, since the term b-tree needs no entry for them.
struct Leaf {
    std::int64_t page = 0;
    bool begins_term = false;
    std::string first_term;
};

std::string leaf_name(const Segment& segment, std::int64_t page) {
    return "leaf " + std::to_string(page) + " of index segment " + std::to_string(segment.id);
}

// A statement the damage itself failed is a complaint; other failures stay errors.
template <class T>
ApiResult<std::optional<std::string>> complaint_of(const db::SqlResult<T>& result) {
    if (result) return std::nullopt;
    // The two ways out must stay apart: a complaint says the index is damaged, while an error says
    // the check could not be carried out and proves nothing about the index.
    if (db::reports_damage(result.error())) return result.error().message;
    return std::unexpected(database_error(result.error()));
}

// Leaves the calling function, so it fits functions that return a SearchIndexCheckStep. The step
// carries no next place, because the check ends at its first complaint.
#define RETURN_IF_COMPLAINT(result)                                             \
    do {                                                                        \
        ASSIGN_OR_RETURN(auto complaint_, complaint_of(result));                \
        if (complaint_) return SearchIndexCheckStep{std::move(complaint_), {}}; \
    } while (false)

// Has three outcomes: an error, a complaint with no segments, or the segments with no complaint.
// The returned optional may be dereferenced once `complaint` has been seen empty.
ApiResult<std::optional<std::vector<Segment>>> segments_of(db::Connection& c, std::optional<std::string>& complaint) {
    auto record = c.query_optional<db::Blob>("SELECT block FROM question_fts_data WHERE id = ?", db::kIndexStructureRow);
    ASSIGN_OR_RETURN(complaint, complaint_of(record));
    if (complaint) return std::nullopt;
    // The query itself succeeded here, so an empty optional means that the row is absent. Without
    // this test the next step would dereference nothing.
    if (!*record) {
        complaint = "the index has no structure record";
        return std::nullopt;
    }
    auto segments = db::read_index_structure(**record);
    if (!segments) complaint = "the index's structure record is malformed";
    return segments;
}

struct TreeEntry {
    db::Blob term;
    std::int64_t page = 0;
    static constexpr auto columns() {
        return std::tuple{db::column("term", &TreeEntry::term), db::column("page", &TreeEntry::page)};
    }
};

// The lowest bit of pgno is a flag and the page number sits above it, so pgno 14 and 15 both mean
// page 7. No order is asked for, because compare_tree looks each entry up by its page.
ApiResult<std::vector<TreeEntry>> tree_of(db::Connection& c, const Segment& segment, std::optional<std::string>& complaint) {
    auto entries =
        c.query_all<TreeEntry>("SELECT term, pgno >> 1 AS page FROM question_fts_idx WHERE segid = ?", segment.id);
    ASSIGN_OR_RETURN(complaint, complaint_of(entries));
    if (complaint) return std::vector<TreeEntry>{};
    return std::move(*entries);
}

// The leaves that begin a term, in page order, or the complaint about the first that is missing,
// malformed or out of order.
ApiResult<std::vector<Leaf>> term_leaves(db::Connection& c, const Segment& segment, std::optional<std::string>& complaint) {
    // A segment's leaves have consecutive row ids, so one range read in id order visits them in
    // page order, and a missing leaf shows as a jump in the ids.
    ASSIGN_OR_RETURN(auto statement, checked(c.prepare("SELECT id, block FROM question_fts_data WHERE id >= ? AND id "
                                                       "<= ? ORDER BY id")));
    RETURN_IF_ERROR(checked(statement.bind_all(db::index_leaf_row(segment.id, segment.first_page),
                                               db::index_leaf_row(segment.id, segment.last_page))));
    std::vector<Leaf> leaves;
    std::int64_t expected = segment.first_page;
    for (;;) {
        auto has_row = statement.step();
        ASSIGN_OR_RETURN(complaint, complaint_of(has_row));
        if (complaint || !*has_row) break;
        ASSIGN_OR_RETURN(const auto id, checked(statement.row().get<std::int64_t>(0)));
        ASSIGN_OR_RETURN(const auto block, checked(statement.row().get<db::Blob>(1)));
        const std::int64_t page = id - db::index_leaf_row(segment.id, 0);
        // Stops with `expected` still at the missing page, which the test after the loop then
        // names. With pages 1 to 4 and rows for 1, 2 and 4, the loop ends at page 4 with
        // `expected` at 3, and leaf 3 is reported missing.
        if (page != expected) break;
        ++expected;
        auto read = db::read_index_leaf(block);
        if (!read) {
            complaint = leaf_name(segment, page) + " is malformed";
            break;
        }
        // A leaf without a term start still counts for the gap test above, but has no first term
        // to compare or to be reached by.
        if (!read->begins_term) continue;
        Leaf leaf{page, true, std::move(read->first_term)};
        // Terms compare as unsigned bytes and must rise strictly, so a first term equal to the one
        // before is a complaint too.
        if (!leaves.empty() && leaf.first_term <= leaves.back().first_term) {
            complaint = leaf_name(segment, page) + " is out of order";
            break;
        }
        leaves.push_back(std::move(leaf));
    }
    // Catches a gap as well as rows that end early or are absent altogether. An earlier complaint
    // is kept, since it names the leaf where reading stopped.
    if (!complaint && expected != segment.last_page + 1) complaint = leaf_name(segment, expected) + " is missing";
    return leaves;
}

// `trimmed_first`: the segment's first leaf when a merge consumed the ones before it, else 0.
std::optional<std::string> compare_tree(const Segment& segment, std::int64_t trimmed_first,
                                        const std::vector<Leaf>& leaves, const std::vector<TreeEntry>& tree) {
    // Runs parallel to `leaves`. The first loop marks what the entries lead to, the second looks
    // for leaves left unmarked, so both a wrong entry and a missing one are found.
    std::vector<bool> reached(leaves.size(), false);
    for (const TreeEntry& entry : tree) {
        // A merge that consumed the segment's first leaves leaves their entries behind.
        if (entry.page < segment.first_page) continue;
        // Relies on the page order term_leaves gives. The search yields the first leaf at or after
        // the entry's page, which may be a later one, so the page is compared again below.
        const auto leaf = std::lower_bound(leaves.begin(), leaves.end(), entry.page,
                                           [](const Leaf& l, std::int64_t page) { return l.page < page; });
        const std::string_view term(reinterpret_cast<const char*>(entry.term.data()), entry.term.size());
        // A merge rewrites the first leaf it leaves: its entry may stand for an earlier term.
        const bool leads = leaf != leaves.end() && leaf->page == entry.page &&
                           (leaf->page == trimmed_first ? term <= leaf->first_term : leaf->first_term.starts_with(term));
        // An entry need hold just enough of a term to tell it from the leaf before, so a prefix is
        // accepted: "0ab" may lead to a leaf beginning "0abc", but "0ac" may not. On a trimmed
        // first leaf any term not above the leaf's first one passes.
        if (!leads)
            return "the term b-tree of index segment " + std::to_string(segment.id) + " leads to leaf " +
                   std::to_string(entry.page) + ", which does not begin its term";
        const auto index = static_cast<std::size_t>(leaf - leaves.begin());
        if (reached[index]) return "the term b-tree of " + leaf_name(segment, leaf->page) + " is doubled";
        reached[index] = true;
    }
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        // Such a first leaf, left by a merge, is reached through an entry before it.
        if (reached[i] || leaves[i].page == trimmed_first) continue;
        return leaf_name(segment, leaves[i].page) + " is not reached by the term b-tree";
    }
    return std::nullopt;
}

// Leaves are read before the tree, and each complaint ends the work at once, so compare_tree gets
// complete leaves whose terms are known to rise.
ApiResult<std::optional<std::string>> check_segment(db::Connection& c, const Segment& segment) {
    std::optional<std::string> complaint;
    ASSIGN_OR_RETURN(const auto leaves, term_leaves(c, segment, complaint));
    if (complaint) return complaint;
    ASSIGN_OR_RETURN(const auto tree, tree_of(c, segment, complaint));
    if (complaint) return complaint;
    return compare_tree(segment, trimmed_first_of(segment), leaves, tree);
}

// ---- the questions against the index ----

constexpr int kIndexedColumns = 5;

// One row of the join in check_questions. `sizes` is empty when the index has no row of token
// counts for the question, which the left join keeps visible instead of dropping the question.
struct ComparedQuestion {
    std::int64_t local_id = 0;
    std::string stem, options, answer, explanation, tags;
    std::optional<db::Blob> sizes;

    static constexpr auto columns() {
        return std::tuple{db::column("local_id", &ComparedQuestion::local_id),
                          db::column("stem_plain", &ComparedQuestion::stem),
                          db::column("options_plain", &ComparedQuestion::options),
                          db::column("answer_plain", &ComparedQuestion::answer),
                          db::column("explanation_plain", &ComparedQuestion::explanation),
                          db::column("tags_plain", &ComparedQuestion::tags), db::column("sz", &ComparedQuestion::sizes)};
    }
    // The order matters: expected_sizes writes one count per text in this order and the result is
    // compared byte by byte with the index's row, so it must follow the index's columns.
    std::array<const std::string*, kIndexedColumns> texts() const {
        return {&stem, &options, &answer, &explanation, &tags};
    }
};

// The row of token counts the tokenizer gives the question's texts: one per character.
db::Blob expected_sizes(const ComparedQuestion& q) {
    db::Blob out;
    for (const std::string* text : q.texts()) {
        std::uint64_t count = db::search_character_count(*text);
        std::uint8_t groups[10];
        int n = 0;
        // Writes each count as a SQLite varint: groups of seven bits, highest first, with the top
        // bit set on all but the last. A count of 300 splits into 44 and 2 and is written as 0x82
        // 0x2C. The loop runs at least once, so an empty text still gives its one byte, 0x00.
        do {
            groups[n++] = static_cast<std::uint8_t>(count & 0x7f);
            count >>= 7;
        } while (count != 0);
        while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
        out.push_back(groups[0]);
    }
    return out;
}

// Up to `count` characters from the middle of a text, cut where a character begins.
std::string middle_of(const std::string& text, std::size_t count) {
    // Collects the offsets of bytes that are not UTF-8 continuation bytes, so a cut never splits a
    // character. For 10 characters and a count of 4, `from` is 3 and the piece covers the
    // characters at positions 3 to 6.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() <= count) return text;
    const std::size_t from = (starts.size() - count) / 2;
    const std::size_t to = from + count < starts.size() ? starts[from + count] : text.size();
    return text.substr(starts[from], to - starts[from]);
}

// The text a question is looked up by: from its first text that holds any (and no NUL, where the
// index stops reading).
std::string looked_up_text(const ComparedQuestion& q) {
    constexpr std::size_t kPhrase = 4;
    // The first text that is not empty decides. If it holds a NUL the result is empty, and the
    // later texts are not tried.
    for (const std::string* text : q.texts())
        if (!text->empty()) return text->find('\0') == std::string::npos ? middle_of(*text, kPhrase) : std::string();
    return {};
}

ApiResult<std::optional<std::string>> compare_sizes(db::Connection& c, const std::vector<ComparedQuestion>& rows,
                                                    std::int64_t after, std::int64_t through) {
    for (const ComparedQuestion& q : rows) {
        // Tested before the sizes are dereferenced below. Once this loop has passed, each question
        // of the piece is known to have its row, and the count that follows can look for surplus
        // ones.
        if (!q.sizes) return "the index has no row for question " + std::to_string(q.local_id);
        if (*q.sizes != expected_sizes(q))
            return "the index counts other texts for question " + std::to_string(q.local_id);
    }
    // Covers the other direction, which the join cannot show: rows of the index that belong to no
    // question. The range is the piece's own, open at `after` and closed at `through`, so
    // neighbouring pieces do not count a row twice.
    auto indexed = c.query_one<std::int64_t>("SELECT COUNT(*) FROM question_fts_docsize WHERE id > ? AND id <= ?",
                                             after, through);
    ASSIGN_OR_RETURN(auto complaint, complaint_of(indexed));
    if (complaint) return complaint;
    if (*indexed != static_cast<std::int64_t>(rows.size()))
        return "the index holds rows for questions there are not after question " + std::to_string(after);
    return std::nullopt;
}

ApiResult<std::optional<std::string>> look_up_each(db::Connection& c, const std::vector<ComparedQuestion>& rows) {
    for (const ComparedQuestion& q : rows) {
        const auto query = keyword_index_query(looked_up_text(q));
        // Some texts yield no index query; such a question is passed over here and rests on the
        // comparison of its token counts.
        if (!query) continue;
        // Binding the rowid asks whether this very question is found, so other questions that hold
        // the same phrase cannot hide a missing one.
        auto found = c.query_one<std::int64_t>(
            "SELECT EXISTS (SELECT 1 FROM question_fts WHERE question_fts MATCH ? AND rowid = ?)", query->match,
            q.local_id);
        ASSIGN_OR_RETURN(auto complaint, complaint_of(found));
        if (complaint) return complaint;
        if (*found == 0) return "the index does not find question " + std::to_string(q.local_id) + " by " + query->match;
    }
    return std::nullopt;
}

// A few trigrams of the piece: the index's hits among its questions against the questions whose
// texts hold them, by the LIKE the tokenizer follows.
ApiResult<std::optional<std::string>> compare_hits(db::Connection& c, const std::vector<ComparedQuestion>& rows,
                                                   std::int64_t after, std::int64_t through) {
    constexpr std::size_t kSampled = 4;
    // Spreads the samples over the piece: 500 rows give a step of 125 and the rows 0, 125, 250 and
    // 375. Small pieces may take a few more, as 7 rows give a step of 1 and all 7 are sampled. The
    // lower limit of 1 keeps the loop moving when there are fewer than 4.
    const std::size_t step = std::max<std::size_t>(1, rows.size() / kSampled);
    for (std::size_t i = 0; i < rows.size(); i += step) {
        const std::string trigram = middle_of(looked_up_text(rows[i]), 3);
        // A percent sign or underscore would be a wildcard in the LIKE below, and a backslash its
        // escape character, so trigrams with them are skipped. Shorter texts are skipped because
        // they make no trigram.
        if (db::search_character_count(trigram) != 3 || trigram.find_first_of("%_\\") != std::string::npos) continue;
        const auto query = keyword_index_query(trigram);
        if (!query) continue;
        auto hits = c.query_one<std::int64_t>(
            "SELECT COUNT(*) FROM question_fts WHERE question_fts MATCH ? AND rowid > ? AND rowid <= ?", query->match,
            after, through);
        ASSIGN_OR_RETURN(auto complaint, complaint_of(hits));
        if (complaint) return complaint;
        // Counts a question once however many of its texts hold the trigram, just as the index
        // returns one row per question. This reads the questions, not the index, so a failure is
        // passed on as an error and not as a complaint.
        ASSIGN_OR_RETURN(const auto held, sql_one<std::int64_t>(
                                              c,
                                              "SELECT COUNT(*) FROM questions WHERE local_id > ?1 AND local_id <= ?2 "
                                              "AND (stem_plain LIKE ?3 ESCAPE '\\' OR options_plain LIKE ?3 ESCAPE '\\' "
                                              "OR answer_plain LIKE ?3 ESCAPE '\\' OR explanation_plain LIKE ?3 "
                                              "ESCAPE '\\' OR tags_plain LIKE ?3 ESCAPE '\\')",
                                              after, through, "%" + trigram + "%"));
        if (*hits != held)
            return "the index finds " + std::to_string(*hits) + " questions by " + query->match + " where " +
                   std::to_string(held) + " hold it, after question " + std::to_string(after);
    }
    return std::nullopt;
}

ApiResult<SearchIndexCheckStep> check_questions(db::Connection& c, std::int64_t after) {
    auto rows = c.query_all<ComparedQuestion>(
        "SELECT q.local_id, q.stem_plain, q.options_plain, q.answer_plain, q.explanation_plain, q.tags_plain, d.sz "
        "FROM questions q LEFT JOIN question_fts_docsize d ON d.id = q.local_id WHERE q.local_id > ? "
        "ORDER BY q.local_id LIMIT ?",
        after, kSearchIndexCheckPiece);
    RETURN_IF_COMPLAINT(rows);
    // A full batch may have more behind it. With exactly 1000 questions two full pieces are
    // followed by a third with no rows, which still runs the count of surplus index rows before
    // the check ends.
    const bool last = static_cast<std::int64_t>(rows->size()) < kSearchIndexCheckPiece;
    // The last piece reaches to the largest possible id, so index rows beyond the newest question
    // are counted too; ending at the last question would leave them unseen.
    const std::int64_t through = last ? std::numeric_limits<std::int64_t>::max() : rows->back().local_id;
    for (auto compare : {&compare_sizes, &compare_hits}) {
        ASSIGN_OR_RETURN(auto complaint, compare(c, *rows, after, through));
        if (complaint) return SearchIndexCheckStep{std::move(complaint), {}};
    }
    ASSIGN_OR_RETURN(auto complaint, look_up_each(c, *rows));
    if (complaint) return SearchIndexCheckStep{std::move(complaint), {}};
    if (last) return SearchIndexCheckStep{};
    return SearchIndexCheckStep{std::nullopt, SearchIndexCheckPlace{SearchIndexCheckPlace::kQuestions, through}};
}

ApiResult<SearchIndexCheckStep> check_next_segment(db::Connection& c, std::int64_t after) {
    std::optional<std::string> complaint;
    // The structure is read again for each piece, because saves and merges between two pieces may
    // have replaced the segments seen before.
    ASSIGN_OR_RETURN(const auto segments, segments_of(c, complaint));
    if (complaint) return SearchIndexCheckStep{std::move(complaint), {}};
    for (const Segment& segment : *segments) {
        // Passes over segments up to the one checked last, and those without leaves, whose first
        // page is 0.
        if (segment.id <= after || segment.first_page == 0) continue;
        ASSIGN_OR_RETURN(complaint, check_segment(c, segment));
        if (complaint) return SearchIndexCheckStep{std::move(complaint), {}};
        return SearchIndexCheckStep{std::nullopt, SearchIndexCheckPlace{SearchIndexCheckPlace::kSegments, segment.id}};
    }
    return SearchIndexCheckStep{std::nullopt, SearchIndexCheckPlace{SearchIndexCheckPlace::kQuestions, 0}};
}

// Looks at the totals and the end of each segment without walking all leaves, which keeps it cheap
// enough to run at every start and as part of the structure stage.
ApiResult<std::optional<std::string>> check_ends(db::Connection& c) {
    auto totals = c.query_optional<db::Blob>("SELECT block FROM question_fts_data WHERE id = ?", db::kIndexTotalsRow);
    ASSIGN_OR_RETURN(auto complaint, complaint_of(totals));
    if (complaint) return complaint;
    std::uint64_t counted = 0;
    // A missing totals row counts as zero rows, so it is accepted when the index holds no token
    // counts either and is otherwise reported by the comparison below.
    if (*totals) {
        const auto rows = db::read_index_row_count(**totals);
        if (!rows) return "the index's totals are malformed";
        counted = *rows;
    }
    ASSIGN_OR_RETURN(const auto rows, sql_one<std::int64_t>(c, "SELECT COUNT(*) FROM question_fts_docsize"));
    if (static_cast<std::uint64_t>(rows) != counted)
        return "the index counts " + std::to_string(counted) + " rows and holds " + std::to_string(rows);
    ASSIGN_OR_RETURN(const auto segments, segments_of(c, complaint));
    if (complaint) return complaint;
    for (const Segment& segment : *segments) {
        if (segment.first_page == 0) continue;
        // The entry that reaches furthest: from its leaf on, no leaf begins a term.
        auto top = c.query_optional<TreeEntry>(
            "SELECT term, pgno >> 1 AS page FROM question_fts_idx WHERE segid = ? ORDER BY pgno DESC LIMIT 1",
            segment.id);
        ASSIGN_OR_RETURN(complaint, complaint_of(top));
        if (complaint) return complaint;
        if (!*top) return "index segment " + std::to_string(segment.id) + " has no term b-tree";
        // Even the furthest entry leads to a leaf that a merge has consumed, so there is no leaf
        // here to compare it with.
        if ((*top)->page < segment.first_page) continue;
        // Narrows the walk to the leaves from the furthest entry on. With pages 1 to 9 and that
        // entry at 8, leaves 8 and 9 are read: 8 must begin the entry's term, and if 9 began one
        // too it would be reported as not reached.
        Segment tail = segment;
        tail.first_page = (*top)->page;
        ASSIGN_OR_RETURN(const auto leaves, term_leaves(c, tail, complaint));
        if (complaint) return complaint;
        // The trimmed leaf is worked out from the whole segment. Taken from `tail`, whose first
        // page is usually above 1, an ordinary leaf would pass for a trimmed one and get the
        // looser comparison.
        if (auto wrong = compare_tree(tail, trimmed_first_of(segment), leaves, {**top})) return wrong;
    }
    return std::nullopt;
}

ApiResult<SearchIndexCheckStep> check_structure(db::Connection& c) {
    // Its pages pass through the cache once.
    const db::OnePassCache one_pass(c);
    auto first = c.query_one<std::string>("PRAGMA quick_check(question_fts)");
    RETURN_IF_COMPLAINT(first);
    if (*first != "ok") return SearchIndexCheckStep{std::move(*first), {}};
    ASSIGN_OR_RETURN(auto ends, check_ends(c));
    if (ends) return SearchIndexCheckStep{std::move(ends), {}};
    // Starts below the lowest segment id, since check_next_segment takes ids above the position.
    return SearchIndexCheckStep{std::nullopt, SearchIndexCheckPlace{SearchIndexCheckPlace::kSegments, -1}};
}

}  // namespace

ApiResult<SearchIndexCheckStep> check_search_index_piece(db::Connection& c, SearchIndexCheckPlace place) {
    // One moment for the whole piece: a save between two of its reads would look like damage.
    ASSIGN_OR_RETURN(auto reading, checked(db::Transaction::begin(c)));
    // `reading` stays alive until the function returns, so the stage's reads all fall within it. A
    // stage that is neither of the first two is treated as the questions stage.
    switch (place.stage) {
        case SearchIndexCheckPlace::kStructure:
            return check_structure(c);
        case SearchIndexCheckPlace::kSegments:
            return check_next_segment(c, place.position);
        default:
            return check_questions(c, place.position);
    }
}

ApiResult<std::optional<std::string>> check_search_index_ends(db::Connection& c) {
    // The totals, the token count rows and the segments are read by separate statements; without a
    // common transaction a save between them could make sound counts disagree.
    ASSIGN_OR_RETURN(auto reading, checked(db::Transaction::begin(c)));
    return check_ends(c);
}

}  // namespace kevrano::api
