#include "api/questions/write_core.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/question_types.hpp"
#include "api/questions/content_checks.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/plain_text.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/uuid.hpp"
#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

std::unexpected<ApiError> refuse(std::string_view code, std::string_view message) {
    return std::unexpected(api_error(code, std::string(message)));
}

struct ExistingQuestionRow {
    std::int64_t content_version = 0;
    std::optional<std::int64_t> deleted_at_ms;

    static constexpr auto columns() {
        using R = ExistingQuestionRow;
        return std::tuple{db::column("content_version", &R::content_version),
                          db::column("deleted_at_ms", &R::deleted_at_ms)};
    }
};

// The checked and derived texts of a question, and the images it references: everything the
// save works out before it writes.
struct PreparedQuestion {
    std::string id;
    std::string stem_json;
    std::string answer_json;
    std::string explanation_json;
    DerivedQuestionTexts texts;
    std::int64_t now = 0;
    std::optional<std::string> request_hash;
    std::vector<QuestionResourceRefApi> image_refs;
};

ApiResult<void> check_classification(db::Connection& c, const QuestionDraftApi& draft) {
    ASSIGN_OR_RETURN(const auto matching,
                     sql_one<std::int64_t>(c, "SELECT COUNT(*) FROM chapters WHERE id = ? AND subject_id = ?",
                                           draft.chapter_id, draft.subject_id));
    if (matching != 1) return std::unexpected(validation_error("请选择有效且相互匹配的学科和章节。"));
    return {};
}

ApiResult<std::vector<std::string>> load_tag_names(db::Connection& c, const QuestionDraftApi& draft) {
    std::vector<std::string> names;
    names.reserve(draft.tag_ids.size());
    for (const auto& tag_id : draft.tag_ids) {
        ASSIGN_OR_RETURN(auto name, sql_optional<std::string>(c, "SELECT name FROM tags WHERE id = ?", tag_id));
        if (!name) return std::unexpected(validation_error("所选标签已经不存在，请刷新后重试。"));
        names.push_back(std::move(*name));
    }
    return names;
}

// A new question brings no content version; an existing one's `questionId` only has to parse,
// as it is used as sent.
ApiResult<void> check_identity(const QuestionDraftApi& draft) {
    if (!draft.question_id && draft.base_content_version) {
        return std::unexpected(validation_error("新增题目不能携带旧题目的内容版本。"));
    }
    if (draft.question_id && !base::parse_uuid(*draft.question_id)) {
        return std::unexpected(validation_error("题目标识无效，请刷新后重试。"));
    }
    return {};
}

// Option ids are unique across the bank; one held by another question would otherwise reach
// the user as SQLite's own words.
ApiResult<void> check_option_ids_free(db::Connection& c, const QuestionDraftApi& draft, std::string_view id) {
    for (const auto& option : draft.options) {
        ASSIGN_OR_RETURN(const auto owner, sql_optional<std::string>(
                                               c, "SELECT question_id FROM question_options WHERE id = ?", option.id));
        if (owner && *owner != id)
            return std::unexpected(validation_error("选项 ID 已被其他题目使用，请重新打开题目后重试。"));
    }
    return {};
}

ApiResult<PreparedQuestion> prepare(db::Connection& c, const QuestionDraftApi& draft,
                                    const std::optional<std::string>& import_id) {
    ASSIGN_OR_RETURN(const std::string behavior, load_enabled_question_type_behavior(c, draft.type));
    RETURN_IF_ERROR(prepare_question_content(draft, behavior));
    RETURN_IF_ERROR(check_classification(c, draft));
    ASSIGN_OR_RETURN(const auto tag_names, load_tag_names(c, draft));

    PreparedQuestion prepared;
    prepared.stem_json = write_rich_content_api(draft.stem);
    prepared.answer_json = write_rich_content_api(draft.answer);
    prepared.explanation_json = write_rich_content_api(draft.explanation);
    prepared.texts = derive_question_texts(draft, tag_names);
    prepared.now = db::now_unix_ms();

    RETURN_IF_ERROR(check_identity(draft));
    if (import_id) {
        RETURN_IF_ERROR(parse_canonical_uuid(*import_id, "导入题目标识"));
        prepared.request_hash = import_draft_request_hash(draft);
    }
    prepared.id = draft.question_id ? *draft.question_id : import_id ? *import_id : base::new_uuid_v7();
    ASSIGN_OR_RETURN(const auto option_ids, check_question_option_ids(draft));

    ASSIGN_OR_RETURN(prepared.image_refs, collect_question_image_nodes(draft, draft.resource_refs));
    RETURN_IF_ERROR(ensure_image_resources_ready(c, prepared.image_refs, option_ids));
    RETURN_IF_ERROR(verify_question_image_relationships(draft, prepared.image_refs));
    return prepared;
}

// Whether the newest import receipt of the question carries this request hash.
ApiResult<bool> is_import_replay(db::Connection& c, std::string_view question_id, std::string_view request_hash) {
    ASSIGN_OR_RETURN(const auto details,
                     sql_optional<std::string>(
                         c,
                         "SELECT details_json FROM operation_logs WHERE entity_type = 'question' AND entity_id = ? "
                         "AND action = 'question.import.create' AND outcome = 'success' "
                         "ORDER BY occurred_at_ms DESC, id DESC LIMIT 1",
                         question_id));
    if (!details) return false;
    const auto parsed = codec::parse_json(*details);
    if (!parsed || !parsed->is_object()) return false;
    const auto found = parsed->find("requestHash");
    return found != parsed->end() && found->is_string() && found->get_ref<const std::string&>() == request_hash;
}

ApiResult<void> insert_question(db::Connection& c, const QuestionDraftApi& draft, const PreparedQuestion& p) {
    return sql_run(c,
                   "INSERT INTO questions (id, question_type, subject_id, chapter_id, content_schema_version, "
                   "stem_json, answer_json, explanation_json, stem_plain, options_plain, answer_plain, "
                   "explanation_plain, tags_plain, fingerprint_version, exact_fingerprint, content_version, "
                   "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 1, ?, ?)",
                   p.id, draft.type, draft.subject_id, draft.chapter_id, p.texts.schema_version, p.stem_json,
                   p.answer_json, p.explanation_json, draft.stem.plain_text, p.texts.options_plain,
                   draft.answer.plain_text, draft.explanation.plain_text, p.texts.tags_plain, p.texts.fingerprint,
                   p.now, p.now);
}

ApiResult<void> update_question(db::Connection& c, const QuestionDraftApi& draft, const PreparedQuestion& p,
                                std::int64_t stored_version) {
    if (!draft.base_content_version) {
        return refuse("CONTENT_VERSION_REQUIRED", "编辑已有题目时缺少版本信息，请重新打开后再保存。");
    }
    if (*draft.base_content_version != stored_version) {
        return refuse("CONTENT_CONFLICT", "这道题已在其他窗口被修改，请重新打开后再保存。");
    }
    ASSIGN_OR_RETURN(
        const auto changed,
        sql_changes(c,
                    "UPDATE questions SET question_type = ?, subject_id = ?, chapter_id = ?, "
                    "content_schema_version = ?, stem_json = ?, answer_json = ?, explanation_json = ?, "
                    "stem_plain = ?, options_plain = ?, answer_plain = ?, explanation_plain = ?, "
                    "tags_plain = ?, exact_fingerprint = ?, content_version = content_version + 1, "
                    "updated_at_ms = ? WHERE id = ? AND content_version = ? AND deleted_at_ms IS NULL",
                    draft.type, draft.subject_id, draft.chapter_id, p.texts.schema_version, p.stem_json,
                    p.answer_json, p.explanation_json, draft.stem.plain_text, p.texts.options_plain,
                    draft.answer.plain_text, draft.explanation.plain_text, p.texts.tags_plain, p.texts.fingerprint,
                    p.now, p.id, stored_version));
    if (changed != 1) return refuse("CONTENT_CONFLICT", "保存时检测到内容冲突，请重新打开题目。");
    return {};
}

ApiResult<void> replace_children(db::Connection& c, const QuestionDraftApi& draft, const PreparedQuestion& p) {
    RETURN_IF_ERROR(sql_run(c, "DELETE FROM question_options WHERE question_id = ?", p.id));
    for (std::size_t i = 0; i < draft.options.size(); ++i) {
        const auto& option = draft.options[i];
        RETURN_IF_ERROR(sql_run(c,
                                "INSERT INTO question_options (id, question_id, position, content_json, plain_text, "
                                "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                option.id, p.id, static_cast<std::int64_t>(i), write_rich_content_api(option.content),
                                option.content.plain_text, p.now, p.now));
    }
    RETURN_IF_ERROR(sql_run(c, "DELETE FROM question_tags WHERE question_id = ?", p.id));
    for (const auto& tag_id : draft.tag_ids) {
        RETURN_IF_ERROR(sql_run(c, "INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, ?)",
                                p.id, tag_id, p.now));
    }
    RETURN_IF_ERROR(sql_run(c, "DELETE FROM question_resource_refs WHERE question_id = ?", p.id));
    for (const auto& ref : p.image_refs) {
        RETURN_IF_ERROR(sql_run(c,
                                "INSERT INTO question_resource_refs (id, question_id, option_id, resource_id, "
                                "content_slot, node_id, created_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                base::new_uuid_v7(), p.id, ref.option_id, ref.resource_id, ref.content_slot,
                                ref.node_id, p.now));
    }
    return {};
}

ApiResult<void> log_write(db::Connection& c, const PreparedQuestion& p, bool created, std::string_view app_version) {
    AuditEntry entry{.action = "question.update", .entity_type = "question", .summary = "编辑题目", .entity_id = p.id};
    if (created && p.request_hash) {
        entry.action = "question.import.create";
        entry.summary = "批量导入题目";
        entry.details_json = "{\"requestHash\":\"" + *p.request_hash + "\"}";
    } else if (created) {
        entry.action = "question.create";
        entry.summary = "新增题目";
    }
    return write_audit_log(c, AuditClock{app_version, p.now}, entry);
}

}  // namespace

std::string import_draft_request_hash(const QuestionDraftApi& draft) {
    return base::sha256_hex(write_question_draft_api(draft));
}

ApiResult<std::string> save_question_record(db::Connection& connection, const QuestionDraftApi& draft,
                                            const std::optional<std::string>& import_id, std::string_view app_version) {
    ASSIGN_OR_RETURN(const PreparedQuestion prepared, prepare(connection, draft, import_id));
    ASSIGN_OR_RETURN(const auto existing,
                     sql_optional<ExistingQuestionRow>(
                         connection, "SELECT content_version, deleted_at_ms FROM questions WHERE id = ?", prepared.id));
    bool created = false;
    if (!existing) {
        if (draft.question_id) {
            return refuse("QUESTION_NOT_FOUND", "要编辑的题目已经不存在，请返回题库刷新后重试。");
        }
        RETURN_IF_ERROR(check_option_ids_free(connection, draft, prepared.id));
        RETURN_IF_ERROR(insert_question(connection, draft, prepared));
        created = true;
    } else if (existing->deleted_at_ms) {
        return refuse("QUESTION_IN_RECYCLE", "这道题已经进入回收站，不能被编辑或覆盖；请先恢复后再操作。");
    } else if (!draft.question_id && prepared.request_hash) {
        ASSIGN_OR_RETURN(const bool replay, is_import_replay(connection, prepared.id, *prepared.request_hash));
        if (replay) return prepared.id;
        return refuse("IMPORT_ID_CONFLICT", "导入题目标识已被其他内容占用，请重新选择源文件后再试。");
    } else {
        RETURN_IF_ERROR(check_option_ids_free(connection, draft, prepared.id));
        RETURN_IF_ERROR(update_question(connection, draft, prepared, existing->content_version));
    }
    RETURN_IF_ERROR(replace_children(connection, draft, prepared));
    RETURN_IF_ERROR(log_write(connection, prepared, created, app_version));
    return prepared.id;
}

}  // namespace kevrano::api
