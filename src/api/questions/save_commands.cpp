/*
 * Stores question drafts, singly or as a list, by passing each to save_question_record inside a
 * write transaction. List commands check the size and the identifiers first, so a refused list
 * never opens a transaction. Edited and new questions are read back after the commit and returned
 * whole, while an imported list returns just its identifiers. Results keep the order of the
 * drafts.
 */
#include "api/questions/save_commands.hpp"

#include <unordered_set>

#include "api/db_calls.hpp"
#include "api/questions/reading.hpp"
#include "api/questions/write_core.hpp"
#include "api/uuid.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

// Both ends count as valid: 1 and 100 drafts pass, 0 and 101 are refused. The caller supplies the
// messages, since the wording differs between entry and import.
ApiResult<void> check_list_size(std::size_t count, std::string_view empty, std::string_view too_many) {
    if (count == 0) return std::unexpected(validation_error(std::string(empty)));
    if (count > kQuestionSaveBatchLimit) return std::unexpected(validation_error(std::string(too_many)));
    return {};
}

// The edited questions of a list: each a canonical UUID, none twice.
ApiResult<void> check_edited_ids(const std::vector<QuestionDraftApi>& drafts) {
    std::unordered_set<std::string> seen;
    for (const auto& draft : drafts) {
        // A draft without question_id is a new question, so a list may hold many of them.
        if (!draft.question_id) continue;
        const auto parsed = base::parse_uuid(*draft.question_id);
        if (!parsed) return std::unexpected(validation_error("批量保存中的题目 ID 无效。"));
        std::string canonical = base::uuid_to_canonical(*parsed);
        // Demanding the canonical spelling makes equal strings mean equal UUIDs, so one question
        // cannot slip in twice under two spellings. An upper-case spelling of a valid UUID is
        // therefore refused here too, with the same message as a repeat. The comparison has to
        // stand before the insert, which moves the string away.
        if (canonical != *draft.question_id || !seen.insert(std::move(canonical)).second) {
            return std::unexpected(validation_error("批量保存不能多次覆盖同一道题目。"));
        }
    }
    return {};
}

ApiResult<void> check_import_ids(const std::vector<QuestionDraftApi>& drafts) {
    std::unordered_set<std::string> seen;
    for (const auto& draft : drafts) {
        // Either member marks an edit, and this path only adds questions.
        if (draft.question_id || draft.base_content_version) {
            return std::unexpected(validation_error("批量新增接口不能用于覆盖已有题目。"));
        }
        if (!draft.id) return std::unexpected(validation_error("批量导入题目缺少稳定标识。"));
        // The set holds the parsed result, so repeats are found by the canonical form.
        ASSIGN_OR_RETURN(std::string id, parse_canonical_uuid(*draft.id, "导入题目标识"));
        if (!seen.insert(std::move(id)).second) {
            return std::unexpected(validation_error("批量导入包含重复的题目标识。"));
        }
    }
    return {};
}

// Every draft through the write core in one transaction; the identifiers in draft order.
ApiResult<std::vector<std::string>> save_all(db::ConnectionPool& pool, std::string_view app_version,
                                             const std::vector<QuestionDraftApi>& drafts, bool imported) {
    // One transaction for the whole list: the first draft that fails ends the loop with its error,
    // and none of the earlier drafts is kept.
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<std::vector<std::string>> {
        std::vector<std::string> ids;
        ids.reserve(drafts.size());
        for (const auto& draft : drafts) {
            // Only an import fixes the identifier in advance. Otherwise nullopt is passed, even
            // when the draft has an id.
            ASSIGN_OR_RETURN(auto id, save_question_record(c, draft, imported ? draft.id : std::nullopt, app_version));
            ids.push_back(std::move(id));
        }
        return ids;
    });
}

}  // namespace

ApiResult<QuestionApi> save_single_question(std::string_view app_version, const OpenDatabase& database,
                                            const QuestionDraftApi& draft) {
    ASSIGN_OR_RETURN(const std::string id, in_write_transaction(*database.pool, [&](db::Connection& c) {
                         return save_question_record(c, draft, std::nullopt, app_version);
                     }));
    // The write has already committed, so an error from here on does not undo the save.
    ASSIGN_OR_RETURN(auto question, load_question_by_id(*database.pool, id));
    if (!question) return std::unexpected(database_error_from_text("保存后无法重新读取题目。"));
    return std::move(*question);
}

ApiResult<QuestionApi> save_question(const CommandEnv& env, QuestionDraftApi draft) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return save_single_question(env.state->app_version, access.database, draft);
}

ApiResult<QuestionApi> save_imported_question(const CommandEnv& env, QuestionDraftApi draft) {
    return save_question(env, std::move(draft));
}

ApiResult<std::vector<QuestionApi>> save_questions(const CommandEnv& env, std::vector<QuestionDraftApi> drafts) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_list_size(drafts.size(), "请至少录入一道题目。", "文档式录入一次最多保存 100 道题目。"));
    // Edits and new questions may be mixed in one list; only the edits are checked for repeats,
    // since two drafts for one question would overwrite each other.
    RETURN_IF_ERROR(check_edited_ids(drafts));
    db::ConnectionPool& pool = *access.database.pool;
    ASSIGN_OR_RETURN(const auto ids, save_all(pool, env.state->app_version, drafts, false));
    std::vector<QuestionApi> saved;
    saved.reserve(ids.size());
    // Walks the identifiers in draft order, so saved[i] belongs to drafts[i]. A failed read drops
    // the whole answer, though the questions stay stored.
    for (const auto& id : ids) {
        ASSIGN_OR_RETURN(auto question, load_question_by_id(pool, id));
        if (!question) return std::unexpected(database_error_from_text("批量保存后无法重新读取题目。"));
        saved.push_back(std::move(*question));
    }
    return saved;
}

ApiResult<std::vector<std::string>> save_imported_questions(const CommandEnv& env,
                                                            std::vector<QuestionDraftApi> drafts) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    RETURN_IF_ERROR(check_list_size(drafts.size(), "请至少导入一道题目。", "批量导入一次最多保存 100 道题目。"));
    RETURN_IF_ERROR(check_import_ids(drafts));
    // The true flag makes the write core receive each draft's id, which check_import_ids has just
    // shown to be present and unique in the list.
    return save_all(*access.database.pool, env.state->app_version, drafts, true);
}

}  // namespace kevrano::api
