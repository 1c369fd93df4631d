/*
 * Reads questions that are not marked deleted, in two shapes: light rows from one pass over the
 * table, and the longer plain texts of chosen ids. The light rows carry a length computed in SQL
 * under the same cut as the texts, so a caller can rank questions by size before loading what they
 * say. A database error ends either loader with that error, not with a partial result.
 */
#include "api/questions/duplicate_rows.hpp"

#include <cstdint>
#include <string_view>

#include "api/db_calls.hpp"
#include "api/questions/similarity.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

// Serves both the length sum and the text cut, so similarity_length measures the same text that
// load_plain_texts_by_ids returns. Changing one use alone would break that match.
constexpr std::int64_t kCut = static_cast<std::int64_t>(kSimilarityPartMaxChars);

// NOT INDEXED reads the table in its own order: through the partial fingerprint index the planner
// prefers, every row is fetched out of order, three to four times slower on a large bank.
constexpr std::string_view kScanRowColumns =
    "SELECT q.id, q.question_type, q.subject_id, q.chapter_id, substr(q.stem_plain, 1, ?) AS stem_preview, s.name AS "
    "subject_name, c.name AS chapter_name, q.exact_fingerprint, q.content_version, q.created_at_ms, "
    "q.updated_at_ms, min(length(q.stem_plain), ?) + min(length(q.options_plain), ?) + min(length(q.answer_plain), "
    "?) AS similarity_length FROM questions q NOT INDEXED JOIN subjects s ON s.id = q.subject_id JOIN chapters c "
    "ON c.id = q.chapter_id WHERE q.deleted_at_ms IS NULL";
// The id as last key makes the order repeatable when length and update time are equal.
constexpr std::string_view kLengthOrder = " ORDER BY similarity_length ASC, q.updated_at_ms DESC, q.id";

}  // namespace

// The inner joins leave out a question whose subject or chapter row does not exist.
ApiResult<std::vector<DuplicateScanRow>> load_duplicate_scan_rows(db::Connection& connection, bool length_ordered) {
    std::string sql(kScanRowColumns);
    if (length_ordered) sql.append(kLengthOrder);
    ASSIGN_OR_RETURN(auto statement, checked(connection.prepare(sql)));
    // Placeholders fill in text order: 160 characters of preview, then the cut for stem, options
    // and answer.
    RETURN_IF_ERROR(checked(statement.bind_all(std::int64_t{160}, kCut, kCut, kCut)));
    std::vector<DuplicateScanRow> rows;
    for (;;) {
        ASSIGN_OR_RETURN(const bool more, checked(statement.step()));
        if (!more) break;
        const db::Row row = statement.row();
        DuplicateScanRow& out = rows.emplace_back();
        // Indexes follow the select list of kScanRowColumns, so a column added in the middle
        // shifts those after it.
        ASSIGN_OR_RETURN(out.id, checked(row.get<std::string>(0)));
        ASSIGN_OR_RETURN(out.question_type, checked(row.get<std::string>(1)));
        ASSIGN_OR_RETURN(out.subject_id, checked(row.get<std::string>(2)));
        ASSIGN_OR_RETURN(out.chapter_id, checked(row.get<std::string>(3)));
        ASSIGN_OR_RETURN(out.stem_preview, checked(row.get<std::string>(4)));
        ASSIGN_OR_RETURN(out.subject_name, checked(row.get<std::string>(5)));
        ASSIGN_OR_RETURN(out.chapter_name, checked(row.get<std::string>(6)));
        ASSIGN_OR_RETURN(out.exact_fingerprint, checked(row.get<db::Blob>(7)));
        ASSIGN_OR_RETURN(out.content_version, checked(row.get<std::int64_t>(8)));
        ASSIGN_OR_RETURN(out.created_at_ms, checked(row.get<std::int64_t>(9)));
        ASSIGN_OR_RETURN(out.updated_at_ms, checked(row.get<std::int64_t>(10)));
        ASSIGN_OR_RETURN(out.similarity_length, checked(row.get<std::int64_t>(11)));
    }
    return rows;
}

ApiResult<std::unordered_map<std::string, QuestionPlainTextRow>> load_plain_texts_by_ids(
    db::ConnectionPool& pool, std::span<const std::string> ids) {
    std::unordered_map<std::string, QuestionPlainTextRow> texts;
    if (ids.empty()) return texts;
    db::StatementBuilder query("SELECT id, substr(stem_plain, 1, ");
    query.value(kCut).text(") AS stem_plain, substr(options_plain, 1, ").value(kCut);
    query.text(") AS options_plain, substr(answer_plain, 1, ").value(kCut);
    query.text(") AS answer_plain FROM questions WHERE deleted_at_ms IS NULL AND id IN (").values(ids).text(")");
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    ASSIGN_OR_RETURN(auto rows, sql_all<QuestionPlainTextRow>(*connection, query));
    for (auto& row : rows) {
        // The key needs its own copy because the row, id included, is moved in as the value. Ids
        // that are deleted or unknown have no entry in the map.
        std::string id = row.id;
        texts.insert_or_assign(std::move(id), std::move(row));
    }
    return texts;
}

}  // namespace kevrano::api
