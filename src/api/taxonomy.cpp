#include "api/taxonomy.hpp"

#include <limits>
#include <unordered_set>
#include <utility>

#include "api/audit.hpp"
#include "api/bounded_text.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

struct Kind {
    std::string_view label;
    std::size_t name_limit;
};

constexpr Kind kSubject{"学科", kSubjectNameLimit};
constexpr Kind kChapter{"章节", kChapterNameLimit};
constexpr Kind kTag{"标签", kTagNameLimit};

constexpr std::string_view kDefaultChapterName = "未分类";
constexpr std::int64_t kDefaultChapterSortOrder = 1024;
constexpr std::int64_t kSortStep = 1024;

std::unexpected<ApiError> refuse(std::string message) { return std::unexpected(validation_error(std::move(message))); }

std::unexpected<ApiError> not_found(std::string_view message) {
    return std::unexpected(api_error("NOT_FOUND", std::string(message)));
}

// Runs the command's statements and then its audit row in one write transaction.
template <class Steps>
ApiResult<void> commit_change(const DatabaseAccess& access, const AuditClock& clock, const AuditEntry& audit,
                              Steps&& steps) {
    return commit_with_audit(*access.database.pool, clock, audit, std::forward<Steps>(steps));
}

// ---- shared statements ------------------------------------------------------------------------

ApiResult<std::int64_t> count_rows(db::Connection& c, std::string_view sql, std::string_view id) {
    return sql_one<std::int64_t>(c, sql, id);
}

// `sql` counts the rows that already use the key.
ApiResult<void> ensure_unused_key(db::Connection& c, std::string_view sql, std::string_view message,
                                  const auto&... params) {
    ASSIGN_OR_RETURN(auto found, sql_one<std::int64_t>(c, sql, params...));
    if (found > 0) return refuse(std::string(message));
    return {};
}

ApiResult<void> ensure_exists(db::Connection& c, std::string_view sql, std::string_view id, std::string_view missing) {
    ASSIGN_OR_RETURN(auto found, count_rows(c, sql, id));
    if (found == 0) return not_found(missing);
    return {};
}

ApiResult<std::int64_t> sort_order_after_largest(db::Connection& c, std::string_view sql, const auto&... params) {
    ASSIGN_OR_RETURN(auto largest, sql_one<std::optional<std::int64_t>>(c, sql, params...));
    return next_sort_order(largest, kSortStep);
}

ApiResult<void> store_order(db::Connection& c, std::string_view sql, std::span<const TaxonomyOrderItemApi> items,
                            std::int64_t now, const auto&... scope) {
    for (const auto& item : items) {
        if (auto done = sql_run(c, sql, item.sort_order, now, item.id, scope...); !done) return done;
    }
    return {};
}

// ---- subjects ---------------------------------------------------------------------------------

ApiResult<void> ensure_subject_exists(db::Connection& c, std::string_view id) {
    return ensure_exists(c, "SELECT COUNT(*) FROM subjects WHERE id = ?", id, "找不到指定学科，请刷新后重试。");
}

ApiResult<void> ensure_subject_name_unique(db::Connection& c, std::string_view key,
                                           const std::optional<std::string>& excluded) {
    return ensure_unused_key(c, "SELECT COUNT(*) FROM subjects WHERE name_key = ? AND (? IS NULL OR id <> ?)",
                             "已经存在同名学科。", key, excluded, excluded);
}

ApiResult<void> insert_subject(db::Connection& c, std::string_view id, const NormalizedName& subject,
                               std::int64_t now) {
    ASSIGN_OR_RETURN(auto sort_order, sort_order_after_largest(c, "SELECT MAX(sort_order) FROM subjects"));
    return sql_run(c,
                   "INSERT INTO subjects (id, name, name_key, sort_order, last_accessed_at_ms, created_at_ms, "
                   "updated_at_ms) VALUES (?, ?, ?, ?, NULL, ?, ?)",
                   id, subject.name, subject.key, sort_order, now, now);
}

ApiResult<void> insert_chapter(db::Connection& c, std::string_view id, std::string_view subject_id,
                               const NormalizedName& chapter, std::int64_t sort_order, std::int64_t now) {
    return sql_run(c,
                   "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, last_accessed_at_ms, "
                   "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, NULL, ?, ?)",
                   id, subject_id, chapter.name, chapter.key, sort_order, now, now);
}

// ---- chapters ---------------------------------------------------------------------------------

ApiResult<std::string> load_chapter_subject_id(db::Connection& c, std::string_view id) {
    ASSIGN_OR_RETURN(auto subject_id, sql_optional<std::string>(c, "SELECT subject_id FROM chapters WHERE id = ?", id));
    if (!subject_id) return not_found("找不到指定章节，请刷新后重试。");
    return std::move(*subject_id);
}

ApiResult<void> ensure_chapter_name_unique(db::Connection& c, std::string_view subject_id, std::string_view key,
                                           const std::optional<std::string>& excluded) {
    return ensure_unused_key(
        c, "SELECT COUNT(*) FROM chapters WHERE subject_id = ? AND name_key = ? AND (? IS NULL OR id <> ?)",
        "这个学科中已经存在同名章节。", subject_id, key, excluded, excluded);
}

// ---- tags -------------------------------------------------------------------------------------

ApiResult<void> ensure_tag_exists(db::Connection& c, std::string_view id) {
    return ensure_exists(c, "SELECT COUNT(*) FROM tags WHERE id = ?", id, "找不到指定标签，请刷新后重试。");
}

ApiResult<void> ensure_tag_name_unique(db::Connection& c, std::string_view key,
                                       const std::optional<std::string>& excluded) {
    return ensure_unused_key(c, "SELECT COUNT(*) FROM tags WHERE name_key = ? AND (? IS NULL OR id <> ?)",
                             "已经存在同名标签。", key, excluded, excluded);
}

ApiResult<std::vector<std::string>> load_tag_question_ids(db::Connection& c, std::string_view tag_id) {
    return sql_all<std::string>(c, "SELECT question_id FROM question_tags WHERE tag_id = ?", tag_id);
}

// The names of each question's remaining tags in byte order, joined by single spaces. Only
// tags_plain is written: the questions' versions and times stay.
ApiResult<void> rebuild_question_tags_plain(db::Connection& c, std::span<const std::string> question_ids) {
    for (const auto& question_id : question_ids) {
        ASSIGN_OR_RETURN(
            auto names,
            sql_one<std::optional<std::string>>(
                c,
                "SELECT group_concat(name, ' ') FROM (SELECT t.name AS name FROM tags t JOIN question_tags qt "
                "ON qt.tag_id = t.id WHERE qt.question_id = ? ORDER BY t.name)",
                question_id));
        auto updated =
            sql_run(c, "UPDATE questions SET tags_plain = ? WHERE id = ?", names.value_or(std::string()), question_id);
        if (!updated) return updated;
    }
    return {};
}

}  // namespace

// ---- shared rules -----------------------------------------------------------------------------

ApiResult<void> validate_order_items(std::span<const TaxonomyOrderItemApi> items) {
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::int64_t> values;
    ids.reserve(items.size());
    values.reserve(items.size());
    for (const auto& item : items) {
        if (base::trim_unicode_white_space(item.id).empty() || !ids.insert(item.id).second) {
            return refuse("排序列表包含空 ID 或重复 ID。");
        }
        if (item.sort_order < 0 || !values.insert(item.sort_order).second) {
            return refuse("排序值必须是互不重复的非负整数。");
        }
    }
    return {};
}

ApiResult<void> ensure_order_scope_unchanged(std::span<const TaxonomyOrderItemApi> items,
                                             std::span<const std::string> current_ids, std::string_view label) {
    std::unordered_set<std::string_view> submitted;
    for (const auto& item : items) submitted.insert(item.id);
    const std::unordered_set<std::string_view> current(current_ids.begin(), current_ids.end());
    if (submitted != current) return refuse(std::string(label) + "列表已发生变化，请刷新页面后重新排序。");
    return {};
}

// ---- subjects ---------------------------------------------------------------------------------

ApiResult<void> create_initial_subject(const CommandEnv& env, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto subject, normalize_taxonomy_name(name, kSubject.label, kSubject.name_limit));
    const AuditClock change = audit_clock(env);
    const std::string subject_id = base::new_uuid_v7();
    const std::string chapter_id = base::new_uuid_v7();
    const NormalizedName chapter{std::string(kDefaultChapterName), base::name_key(kDefaultChapterName)};
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_name_unique(c, subject.key, std::nullopt); !r) return r;
        if (auto r = insert_subject(c, subject_id, subject, change.now); !r) return r;
        return insert_chapter(c, chapter_id, subject_id, chapter, kDefaultChapterSortOrder, change.now);
    };
    return commit_change(access, change, {"subject.create_initial", "subject", "创建首个学科及默认章节", subject_id},
                         steps);
}

ApiResult<std::string> create_subject(const CommandEnv& env, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto subject, normalize_taxonomy_name(name, kSubject.label, kSubject.name_limit));
    std::string id = base::new_uuid_v7();
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_name_unique(c, subject.key, std::nullopt); !r) return r;
        return insert_subject(c, id, subject, change.now);
    };
    auto done = commit_change(access, change, {"subject.create", "subject", "创建学科", id}, steps);
    if (!done) return std::unexpected(done.error());
    return id;
}

ApiResult<void> update_subject(const CommandEnv& env, std::string id, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto subject, normalize_taxonomy_name(name, kSubject.label, kSubject.name_limit));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_exists(c, id); !r) return r;
        if (auto r = ensure_subject_name_unique(c, subject.key, id); !r) return r;
        return sql_run(c, "UPDATE subjects SET name = ?, name_key = ?, updated_at_ms = ? WHERE id = ?", subject.name,
                       subject.key, change.now, id);
    };
    return commit_change(access, change, {"subject.update", "subject", "更新学科名称", id}, steps);
}

ApiResult<void> delete_subject(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_exists(c, id); !r) return r;
        ASSIGN_OR_RETURN(auto chapters, count_rows(c, "SELECT COUNT(*) FROM chapters WHERE subject_id = ?", id));
        auto questions = count_rows(c, "SELECT COUNT(*) FROM questions WHERE subject_id = ?", id);
        if (!questions) return std::unexpected(questions.error());
        if (chapters > 0 || *questions > 0) {
            return refuse("该学科下还有 " + std::to_string(chapters) + " 个章节、" + std::to_string(*questions) +
                          " 道题，请先移动或删除关联内容。");
        }
        return sql_run(c, "DELETE FROM subjects WHERE id = ?", id);
    };
    return commit_change(access, change, {"subject.delete", "subject", "删除学科", id}, steps);
}

ApiResult<void> save_subject_order(const CommandEnv& env, std::vector<TaxonomyOrderItemApi> items) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    if (auto valid = validate_order_items(items); !valid) return valid;
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        ASSIGN_OR_RETURN(auto current, sql_all<std::string>(c, "SELECT id FROM subjects"));
        if (auto r = ensure_order_scope_unchanged(items, current, kSubject.label); !r) return r;
        return store_order(c, "UPDATE subjects SET sort_order = ?, updated_at_ms = ? WHERE id = ?", items, change.now);
    };
    return commit_change(access, change, {"subject.reorder", "subject", "批量保存学科排序", std::nullopt}, steps);
}

// ---- chapters ---------------------------------------------------------------------------------

ApiResult<std::string> create_chapter(const CommandEnv& env, std::string subject_id, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto chapter, normalize_taxonomy_name(name, kChapter.label, kChapter.name_limit));
    std::string id = base::new_uuid_v7();
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_exists(c, subject_id); !r) return r;
        if (auto r = ensure_chapter_name_unique(c, subject_id, chapter.key, std::nullopt); !r) return r;
        auto sort_order =
            sort_order_after_largest(c, "SELECT MAX(sort_order) FROM chapters WHERE subject_id = ?", subject_id);
        if (!sort_order) return std::unexpected(sort_order.error());
        return insert_chapter(c, id, subject_id, chapter, *sort_order, change.now);
    };
    auto done = commit_change(access, change, {"chapter.create", "chapter", "创建章节", id}, steps);
    if (!done) return std::unexpected(done.error());
    return id;
}

ApiResult<void> update_chapter(const CommandEnv& env, std::string id, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto chapter, normalize_taxonomy_name(name, kChapter.label, kChapter.name_limit));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        auto subject_id = load_chapter_subject_id(c, id);
        if (!subject_id) return std::unexpected(subject_id.error());
        if (auto r = ensure_chapter_name_unique(c, *subject_id, chapter.key, id); !r) return r;
        return sql_run(c, "UPDATE chapters SET name = ?, name_key = ?, updated_at_ms = ? WHERE id = ?", chapter.name,
                       chapter.key, change.now, id);
    };
    return commit_change(access, change, {"chapter.update", "chapter", "更新章节名称", id}, steps);
}

ApiResult<void> delete_chapter(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        RETURN_IF_ERROR(load_chapter_subject_id(c, id));
        ASSIGN_OR_RETURN(auto questions, count_rows(c, "SELECT COUNT(*) FROM questions WHERE chapter_id = ?", id));
        if (questions > 0) {
            return refuse("该章节中还有 " + std::to_string(questions) + " 道题，请先将题目移动到其他章节。");
        }
        return sql_run(c, "DELETE FROM chapters WHERE id = ?", id);
    };
    return commit_change(access, change, {"chapter.delete", "chapter", "删除章节", id}, steps);
}

ApiResult<void> save_chapter_order(const CommandEnv& env, std::string subject_id,
                                   std::vector<TaxonomyOrderItemApi> items) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    if (auto valid = validate_order_items(items); !valid) return valid;
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_subject_exists(c, subject_id); !r) return r;
        ASSIGN_OR_RETURN(auto current,
                         sql_all<std::string>(c, "SELECT id FROM chapters WHERE subject_id = ?", subject_id));
        if (auto r = ensure_order_scope_unchanged(items, current, kChapter.label); !r) return r;
        return store_order(c, "UPDATE chapters SET sort_order = ?, updated_at_ms = ? WHERE id = ? AND subject_id = ?",
                           items, change.now, subject_id);
    };
    // A chapter order is logged against its subject.
    return commit_change(access, change, {"chapter.reorder", "subject", "批量保存章节排序", subject_id}, steps);
}

// ---- tags -------------------------------------------------------------------------------------

ApiResult<std::string> create_tag(const CommandEnv& env, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto tag, normalize_taxonomy_name(name, kTag.label, kTag.name_limit));
    std::string id = base::new_uuid_v7();
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_tag_name_unique(c, tag.key, std::nullopt); !r) return r;
        return sql_run(c, "INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?)",
                       id, tag.name, tag.key, change.now, change.now);
    };
    auto done = commit_change(access, change, {"tag.create", "tag", "创建标签", id}, steps);
    if (!done) return std::unexpected(done.error());
    return id;
}

ApiResult<void> rebuild_tags_plain_of_tag(db::Connection& c, std::string_view tag_id) {
    ASSIGN_OR_RETURN(const auto questions, load_tag_question_ids(c, tag_id));
    return rebuild_question_tags_plain(c, questions);
}

ApiResult<void> delete_tag_and_its_search_text(db::Connection& c, std::string_view tag_id) {
    // Read while the links still exist: the deletion takes them with it.
    ASSIGN_OR_RETURN(const auto questions, load_tag_question_ids(c, tag_id));
    RETURN_IF_ERROR(sql_run(c, "DELETE FROM tags WHERE id = ?", std::string(tag_id)));
    return rebuild_question_tags_plain(c, questions);
}

ApiResult<void> update_tag(const CommandEnv& env, std::string id, std::string name) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto tag, normalize_taxonomy_name(name, kTag.label, kTag.name_limit));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_tag_exists(c, id); !r) return r;
        if (auto r = ensure_tag_name_unique(c, tag.key, id); !r) return r;
        auto questions = load_tag_question_ids(c, id);
        if (!questions) return std::unexpected(questions.error());
        auto renamed = sql_run(c, "UPDATE tags SET name = ?, name_key = ?, updated_at_ms = ? WHERE id = ?", tag.name,
                               tag.key, change.now, id);
        if (!renamed) return renamed;
        return rebuild_question_tags_plain(c, *questions);
    };
    return commit_change(access, change, {"tag.update", "tag", "更新标签名称", id}, steps);
}

ApiResult<void> delete_tag(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const AuditClock change = audit_clock(env);
    const auto steps = [&](db::Connection& c) -> ApiResult<void> {
        if (auto r = ensure_tag_exists(c, id); !r) return r;
        return delete_tag_and_its_search_text(c, id);
    };
    return commit_change(access, change, {"tag.delete", "tag", "删除标签并解除题目关联", id}, steps);
}

// ---- command table ----------------------------------------------------------------------------

namespace {

constexpr CommandEntry kRows[] = {
    {"create_chapter", &run_command<&create_chapter, "subjectId", "name">},
    {"create_initial_subject", &run_command<&create_initial_subject, "name">},
    {"create_subject", &run_command<&create_subject, "name">},
    {"create_tag", &run_command<&create_tag, "name">},
    {"delete_chapter", &run_command<&delete_chapter, "id">},
    {"delete_subject", &run_command<&delete_subject, "id">},
    {"delete_tag", &run_command<&delete_tag, "id">},
    {"save_chapter_order", &run_command<&save_chapter_order, "subjectId", "items">},
    {"save_subject_order", &run_command<&save_subject_order, "items">},
    {"update_chapter", &run_command<&update_chapter, "id", "name">},
    {"update_subject", &run_command<&update_subject, "id", "name">},
    {"update_tag", &run_command<&update_tag, "id", "name">},
};

}  // namespace

std::span<const CommandEntry> taxonomy_commands() { return kRows; }

}  // namespace kevrano::api
