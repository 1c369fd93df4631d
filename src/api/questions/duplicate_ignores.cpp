/*
 * Stores the user's verdict that two questions are distinct, as one row keyed by the ordered pair
 * of ids and carrying the content version of each. A request passes through fingerprint refresh,
 * id parsing, ordering and a comparison with the live rows before the single write. An error at
 * any of these steps returns early and leaves the table of verdicts untouched.
 */
#include "api/questions/duplicate_ignores.hpp"

#include <unordered_map>

#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "api/uuid.hpp"
#include "api/questions/fingerprint_refresh.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

struct PairQuestionRow {
    std::string id;
    std::int64_t content_version = 0;
    db::Blob exact_fingerprint;

    static constexpr auto columns() {
        using R = PairQuestionRow;
        return std::tuple{db::column("id", &R::id), db::column("content_version", &R::content_version),
                          db::column("exact_fingerprint", &R::exact_fingerprint)};
    }
};

}  // namespace

ApiResult<void> ignore_question_duplicate(const CommandEnv& env, IgnoreQuestionDuplicateRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    // Exact groups are known only once stored fingerprints count formulas and pictures.
    RETURN_IF_ERROR(ensure_exact_fingerprints_current(*env.state, access.database));
    ASSIGN_OR_RETURN(std::string first, parse_canonical_uuid(request.first_question_id, "第一道题标识"));
    ASSIGN_OR_RETURN(std::string second, parse_canonical_uuid(request.second_question_id, "第二道题标识"));
    if (first == second) return std::unexpected(validation_error("不能把同一道题标记为非重复。"));
    if (request.first_content_version <= 0 || request.second_content_version <= 0)
        return std::unexpected(validation_error("题目内容版本无效，请刷新后重试。"));
    std::int64_t first_version = request.first_content_version, second_version = request.second_content_version;
    // The smaller id goes first so that (A, B) and (B, A) meet in one row. Versions swap with
    // their ids: B at 3 and A at 5 becomes A at 5 and B at 3.
    if (second < first) std::swap(first, second), std::swap(first_version, second_version);

    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    ASSIGN_OR_RETURN(const auto rows, sql_all<PairQuestionRow>(*connection,
                                                               "SELECT id, content_version, exact_fingerprint FROM "
                                                               "questions WHERE deleted_at_ms IS NULL AND id IN (?, ?)",
                                                               first, second));
    std::unordered_map<std::string, const PairQuestionRow*> by_id;
    // The map points into `rows`, which has to outlive it unchanged.
    for (const auto& row : rows) by_id.emplace(row.id, &row);
    const auto low = by_id.find(first), high = by_id.find(second);
    // Deleted and unknown ids are absent from the result, so they give the same stale error as a
    // changed version.
    if (low == by_id.end() || low->second->content_version != first_version || high == by_id.end() ||
        high->second->content_version != second_version)
        return std::unexpected(api_error("DUPLICATE_PAIR_STALE", "其中一道题已被修改，请重新查重后再判断。"));
    // Compared after the versions, so the fingerprints belong to the contents the user judged.
    if (low->second->exact_fingerprint == high->second->exact_fingerprint)
        return std::unexpected(api_error("DUPLICATE_PAIR_EXACT",
                                         "内容完全相同的题目不能标记为非重复；请选择保留题目或返回题库修改内容。"));
    // Judging a pair again replaces its versions and time, so an outdated verdict is renewed
    // instead of failing on the conflict.
    return sql_run(*connection,
                   "INSERT INTO question_duplicate_ignores (question_id_low, question_id_high, content_version_low, "
                   "content_version_high, created_at_ms) VALUES (?, ?, ?, ?, ?) ON CONFLICT(question_id_low, "
                   "question_id_high) DO UPDATE SET content_version_low = excluded.content_version_low, "
                   "content_version_high = excluded.content_version_high, created_at_ms = excluded.created_at_ms",
                   first, second, first_version, second_version, db::now_unix_ms());
}

}  // namespace kevrano::api
