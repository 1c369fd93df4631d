/*
 * Applies one edit to many questions, all or none: a new subject and chapter, a tag change and a
 * reset of the last use. The request is first checked by itself, then a single write transaction
 * checks the stored state, changes each question in request order and writes one audit row.
 * Content versions carry the conflict check: the caller sends the version it saw, and each edited
 * question moves up by one. Any error returned inside the transaction body ends the whole edit.
 */
#include "api/questions/batch_edit.hpp"

#include <unordered_set>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/questions/plain_text.hpp"
#include "api/state.hpp"
#include "api/uuid.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

namespace {

// For refusals with a code of their own, which callers can tell apart; malformed input uses
// validation_error instead.
std::unexpected<ApiError> refuse(std::string_view code, std::string message) {
    return std::unexpected(api_error(code, std::move(message)));
}

// Holds the present values as well as the ones to check, because the UPDATE sets subject, chapter
// and last use every time and needs the old values for whatever the request leaves alone.
struct QuestionStateRow {
    std::string id;
    std::string subject_id;
    std::string chapter_id;
    std::int64_t content_version = 0;
    std::optional<std::int64_t> last_used_at_ms;
    std::optional<std::int64_t> deleted_at_ms;

    static constexpr auto columns() {
        using R = QuestionStateRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("subject_id", &R::subject_id),
                          db::column("chapter_id", &R::chapter_id),
                          db::column("content_version", &R::content_version),
                          db::column("last_used_at_ms", &R::last_used_at_ms),
                          db::column("deleted_at_ms", &R::deleted_at_ms)};
    }
};

// Repeats have to be stopped here because each edit raises the version. If a question at version 3
// were listed twice, the first pass would make it 4 and the second, still looking for 3, would
// change no row and report a conflict.
ApiResult<void> validate_targets(const std::vector<QuestionBatchTargetApi>& questions) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(questions.size());
    for (const auto& target : questions) {
        RETURN_IF_ERROR(parse_canonical_uuid(target.id, "题目标识"));
        if (!seen.insert(target.id).second) {
            return refuse("BATCH_EDIT_DUPLICATE_ID", "批量修改列表中包含重复题目，请重新选择。");
        }
        if (target.expected_content_version <= 0) {
            return std::unexpected(validation_error("题目版本无效，请刷新题库后重新选择。"));
        }
    }
    return {};
}

// The mode decides what the list may hold: keep needs it empty, append and remove need at least
// one tag, and replace takes either. Replace with an empty list is valid and takes all tags off
// the questions.
ApiResult<void> validate_tag_operation(const QuestionBatchTagOperationApi& tags) {
    const std::string& mode = tags.mode;
    if (mode != "keep" && mode != "append" && mode != "remove" && mode != "replace") {
        return std::unexpected(validation_error("标签操作无效，请重新打开批量编辑窗口。"));
    }
    if (tags.tag_ids.size() > kBatchEditTagLimit) {
        return std::unexpected(validation_error("一次最多选择 " + std::to_string(kBatchEditTagLimit) + " 个标签。"));
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(tags.tag_ids.size());
    for (const auto& tag_id : tags.tag_ids) {
        RETURN_IF_ERROR(parse_canonical_uuid(tag_id, "标签标识"));
        if (!seen.insert(tag_id).second) return std::unexpected(validation_error("标签列表中包含重复项，请重新选择。"));
    }
    if (mode == "keep" && !tags.tag_ids.empty()) {
        return std::unexpected(validation_error("保持标签不变时不能同时提交标签列表。"));
    }
    if ((mode == "append" || mode == "remove") && tags.tag_ids.empty()) {
        return std::unexpected(validation_error("追加或删除标签时，请至少选择一个标签。"));
    }
    return {};
}

// The chosen chapter, the tags and every target question as they stand now, all read before the
// first write, so an edit that cannot be done whole changes nothing.
ApiResult<std::vector<QuestionStateRow>> load_checked_targets(db::Connection& c,
                                                              const QuestionBatchEditRequestApi& request) {
    if (request.classification) {
        // Matching both ids in one query proves that the chapter exists and belongs to the chosen
        // subject; a real chapter of another subject counts 0 and is refused.
        ASSIGN_OR_RETURN(const auto matching,
                         sql_one<std::int64_t>(c, "SELECT COUNT(*) FROM chapters WHERE id = ? AND subject_id = ?",
                                               request.classification->chapter_id, request.classification->subject_id));
        if (matching != 1) {
            return refuse("BATCH_CLASSIFICATION_INVALID", "所选学科和章节已经不存在或不匹配，请刷新后重试。");
        }
    }
    for (const auto& tag_id : request.tag_operation.tag_ids) {
        ASSIGN_OR_RETURN(const auto found, sql_one<std::int64_t>(c, "SELECT COUNT(*) FROM tags WHERE id = ?", tag_id));
        if (found != 1) return refuse("BATCH_TAG_NOT_FOUND", "所选标签已经不存在，请刷新后重试。");
    }
    // The rows come back in the order and number of request.questions, since any question that
    // can't be used returns early. apply_question_batch_edit pairs the two lists by index and
    // depends on this.
    std::vector<QuestionStateRow> rows;
    rows.reserve(request.questions.size());
    for (const auto& target : request.questions) {
        ASSIGN_OR_RETURN(auto row, sql_optional<QuestionStateRow>(
                                       c,
                                       "SELECT id, subject_id, chapter_id, content_version, last_used_at_ms, "
                                       "deleted_at_ms FROM questions WHERE id = ?",
                                       target.id));
        if (!row) return refuse("QUESTION_NOT_FOUND", "选中的题目中有题目已经不存在，本次修改未执行。");
        if (row->deleted_at_ms)
            return refuse("QUESTION_IN_RECYCLE", "选中的题目中有题目已进入回收站，本次修改未执行。");
        // The caller must have seen the current content: a question now at version 8 but sent with
        // 7 stops the edit of all the others too.
        if (row->content_version != target.expected_content_version) {
            return refuse("CONTENT_CONFLICT", "选中的题目中有题目已在其他窗口被修改，本次修改未执行；请刷新后重试。");
        }
        rows.push_back(std::move(*row));
    }
    return rows;
}

// Changes only the links in question_tags. The tag text kept on the question itself goes stale
// until the caller rebuilds it with current_tags_plain. The mode keep matches no branch and
// changes nothing.
ApiResult<void> change_tags(db::Connection& c, const QuestionBatchTagOperationApi& tags, std::string_view question_id,
                            std::int64_t now) {
    if (tags.mode == "append") {
        for (const auto& tag_id : tags.tag_ids) {
            // OR IGNORE passes over a link that conflicts with a stored one, so appending a tag
            // the question already has is not an error.
            RETURN_IF_ERROR(
                sql_run(c, "INSERT OR IGNORE INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, ?)",
                        question_id, tag_id, now));
        }
    } else if (tags.mode == "remove") {
        for (const auto& tag_id : tags.tag_ids) {
            RETURN_IF_ERROR(
                sql_run(c, "DELETE FROM question_tags WHERE question_id = ? AND tag_id = ?", question_id, tag_id));
        }
    } else if (tags.mode == "replace") {
        RETURN_IF_ERROR(sql_run(c, "DELETE FROM question_tags WHERE question_id = ?", question_id));
        for (const auto& tag_id : tags.tag_ids) {
            RETURN_IF_ERROR(sql_run(c,
                                    "INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, ?)",
                                    question_id, tag_id, now));
        }
    }
    return {};
}

// The names of the question's tags as they now are, by name then id, joined by one space.
ApiResult<std::string> current_tags_plain(db::Connection& c, std::string_view question_id) {
    ASSIGN_OR_RETURN(const auto names,
                     sql_all<std::string>(c,
                                          "SELECT t.name FROM tags t JOIN question_tags qt ON qt.tag_id = t.id "
                                          "WHERE qt.question_id = ? ORDER BY t.name, t.id",
                                          question_id));
    // Only the stored result shows the true total, because appended tags add to those already
    // there. A question that holds the maximum and gains one more different tag is refused here,
    // after its links were written, so the error has to undo the transaction.
    if (names.size() > kBatchEditTagLimit) {
        return std::unexpected(
            validation_error("题目最多允许 " + std::to_string(kBatchEditTagLimit) + " 个标签，本次修改未执行。"));
    }
    return join_with_spaces(std::span<const std::string>(names));
}

// Builds the JSON by hand in a fixed key order. The two operation names go through
// write_json_string for quoting; the rest is literals and numbers. Moving 2 questions to another
// chapter while appending 3 tags records classificationChanged true, tagCount 3, tagOperation
// append, updatedCount 2 and usageOperation keep.
std::string batch_edit_details(const QuestionBatchEditRequestApi& request, std::size_t updated) {
    std::string out = "{\"classificationChanged\":";
    out.append(request.classification ? "true" : "false");
    out.append(",\"tagCount\":").append(std::to_string(request.tag_operation.tag_ids.size()));
    out.append(",\"tagOperation\":");
    codec::write_json_string(out, request.tag_operation.mode);
    out.append(",\"updatedCount\":").append(std::to_string(updated));
    out.append(",\"usageOperation\":");
    codec::write_json_string(out, request.usage_operation);
    out.push_back('}');
    return out;
}

}  // namespace

ApiResult<void> validate_batch_edit_request(const QuestionBatchEditRequestApi& request) {
    if (request.questions.empty()) return refuse("BATCH_EDIT_EMPTY", "请先选择至少一道要修改的题目。");
    // The size limit comes before validate_targets, so an oversized list is refused without going
    // through its ids.
    if (request.questions.size() > kBatchEditQuestionLimit) {
        return refuse("BATCH_EDIT_TOO_LARGE",
                      "一次最多批量修改 " + std::to_string(kBatchEditQuestionLimit) + " 道题，请分批操作。");
    }
    RETURN_IF_ERROR(validate_targets(request.questions));
    if (request.classification) {
        RETURN_IF_ERROR(parse_canonical_uuid(request.classification->subject_id, "学科标识"));
        RETURN_IF_ERROR(parse_canonical_uuid(request.classification->chapter_id, "章节标识"));
    }
    if (request.usage_operation != "keep" && request.usage_operation != "reset_never") {
        return std::unexpected(validation_error("最近使用状态操作无效，请重新打开批量编辑窗口。"));
    }
    RETURN_IF_ERROR(validate_tag_operation(request.tag_operation));
    // Needs all three parts to be idle. It would otherwise raise the version of every target for
    // nothing and make other open copies conflict.
    if (!request.classification && request.usage_operation == "keep" && request.tag_operation.mode == "keep") {
        return refuse("BATCH_EDIT_NO_CHANGES", "尚未选择任何要修改的项目。");
    }
    return {};
}

// Takes the time and app version as arguments, so the tag links, the questions and the audit entry
// of one edit share a single timestamp.
ApiResult<QuestionBatchEditResultApi> apply_question_batch_edit(db::ConnectionPool& pool,
                                                                const QuestionBatchEditRequestApi& request,
                                                                std::string_view app_version, std::int64_t now) {
    // Done before the transaction opens, as it needs no database. load_checked_targets does not
    // repeat these checks.
    RETURN_IF_ERROR(validate_batch_edit_request(request));
    const AuditClock clock{app_version, now};
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<QuestionBatchEditResultApi> {
        ASSIGN_OR_RETURN(const auto rows, load_checked_targets(c, request));
        QuestionBatchEditResultApi result;
        result.questions.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QuestionStateRow& row = rows[i];
            const QuestionBatchTargetApi& target = request.questions[i];
            // The tags must change first: the next call reads the links back on the same
            // connection and so sees the new set, which then goes into tags_plain.
            RETURN_IF_ERROR(change_tags(c, request.tag_operation, row.id, now));
            ASSIGN_OR_RETURN(const std::string tags_plain, current_tags_plain(c, row.id));
            const auto& classification = request.classification;
            // An empty value is stored as NULL and marks the question as never used. With keep,
            // the value read earlier is written back.
            const std::optional<std::int64_t> last_used =
                request.usage_operation == "reset_never" ? std::nullopt : row.last_used_at_ms;
            // The WHERE clause repeats the version and recycle bin tests at the moment of writing,
            // and a count other than 1 means they no longer hold. The version goes up even when
            // the question ends with the same values, for example when it already had the appended
            // tag.
            ASSIGN_OR_RETURN(const auto changed,
                             sql_changes(c,
                                         "UPDATE questions SET subject_id = ?, chapter_id = ?, last_used_at_ms = ?, "
                                         "tags_plain = ?, content_version = content_version + 1, updated_at_ms = ? "
                                         "WHERE id = ? AND content_version = ? AND deleted_at_ms IS NULL",
                                         classification ? classification->subject_id : row.subject_id,
                                         classification ? classification->chapter_id : row.chapter_id, last_used,
                                         tags_plain, now, row.id, target.expected_content_version));
            if (changed != 1) {
                return refuse("CONTENT_CONFLICT", "执行批量修改时检测到版本冲突，本次修改已全部撤销。");
            }
            // Repeats the SQL increment instead of reading the row again: a question read at
            // version 7 is stored as 8 and reported as 8. The two must change together.
            result.questions.push_back(QuestionVersionApi{row.id, row.content_version + 1});
        }
        result.updated_count = static_cast<std::uint32_t>(result.questions.size());
        // Written in the same transaction, so a failed audit write fails the edit and no batch is
        // kept without its entry.
        RETURN_IF_ERROR(write_audit_log(c, clock,
                                        AuditEntry{.action = "question.batch_edit",
                                                   .entity_type = "question",
                                                   .summary = "批量编辑题目",
                                                   .details_json = batch_edit_details(request, rows.size())}));
        return result;
    });
}

// Only supplies the open database and the clock; every check and write is in
// apply_question_batch_edit.
ApiResult<QuestionBatchEditResultApi> batch_edit_questions(const CommandEnv& env, QuestionBatchEditRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const AuditClock clock = audit_clock(env);
    return apply_question_batch_edit(*access.database.pool, request, clock.app_version, clock.now);
}

}  // namespace kevrano::api
