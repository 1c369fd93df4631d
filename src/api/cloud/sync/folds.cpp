/*
 * Settles the case of two rows that would bear one name, either by folding one local row into
 * another or by giving one of them a numbered name. find_name_holder and
 * question_type_holding_name look for the other row, holder_keeps_name and pulled_type_moves_aside
 * tell which side gives way, and fold_local_entity, with_name_apart or rename_local_row_apart
 * carries the decision out. The pairing of local and cloud ids lives both in the database and in
 * the caller's EntityIdMappings, so a fold has to change the two together.
 */
#include "api/cloud/sync/folds.hpp"

#include <algorithm>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "api/taxonomy.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// Binds the time, the account, the kind and the cloud id in that order. Rows that already carry a
// resolved_at_ms keep it, so closing the same entity twice changes nothing.
constexpr std::string_view kCloseOpenRows = R"(
    UPDATE cloud_sync_conflicts SET resolved_at_ms = ?
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ? AND resolved_at_ms IS NULL)";

// What files under a row of each kind, moved before the row goes; the row's deletion takes the rest
// (a tag's links that the other tag already holds).
constexpr std::string_view kMoveChapterQuestions = "UPDATE questions SET chapter_id = ? WHERE chapter_id = ?";
// Binds the staying chapter first and the leaving one second, as the other two moves do, so that
// fold_local_entity can pass target, source each time.
constexpr std::string_view kMoveChapterImportItems = "UPDATE word_import_items SET chapter_id = ? WHERE chapter_id = ?";
// Copies the links instead of updating them in place, because a question with both tags would then
// hold the same pair twice. For such a question the link already under the staying tag remains
// with its own created_at_ms; the other links bring theirs along.
constexpr std::string_view kMoveTagLinks = R"(
    INSERT OR IGNORE INTO question_tags (question_id, tag_id, created_at_ms)
    SELECT question_id, ?, created_at_ms FROM question_tags WHERE tag_id = ?)";

constexpr std::size_t kTypeNameLimit = 40;  // characters, as the table allows

// ?1 stands in both halves, so one bound key is tested against names and aliases alike.
constexpr std::string_view kTypeKeyTaken = R"(
    SELECT 1 FROM question_types WHERE name_key = ?1
    UNION ALL SELECT 1 FROM question_type_aliases WHERE alias_key = ?1 LIMIT 1)";

// The first `count` characters of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count) {
    // `end` is a byte offset and `seen` counts characters. A text with no more than `count`
    // characters runs to its end and comes back whole.
    std::size_t end = 0, seen = 0;
    for (; end < text.size(); ++end) {
        // UTF-8 continuation bytes have the bit form 10xxxxxx; any other byte starts a character.
        const bool lead = (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80;
        // Stops at the lead byte of the first character too many, so no character is split. With
        // count 1, "判断" passes byte 0, skips bytes 1 and 2 and stops at byte 3, which leaves the
        // three bytes of "判".
        if (lead && seen++ == count) break;
    }
    return std::string(text.substr(0, end));
}

// Counts by the same lead-byte test as first_characters, so that the lengths subtracted in
// name_apart are in the unit of the limits.
std::size_t character_count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The name without the "（n）" of an earlier step aside. A tag, chapter or subject stores it in
// its compatibility form, "(n)" from 2 on, which the next step aside replaces too (never
// "(2)(2)"); a type's name is stored as typed, so a "(n)" there is the teacher's own and stays.
std::string_view without_number_suffix(std::string_view name, bool compatibility_form) {
    // Gives the byte offset of the opening bracket when the name ends in bracketed ASCII digits,
    // else none. The brackets are passed as strings because the full-width ones take three bytes
    // each.
    const auto number_at = [&](std::string_view open, std::string_view close) -> std::optional<std::size_t> {
        if (!name.ends_with(close)) return std::nullopt;
        const std::string_view inner = name.substr(0, name.size() - close.size());
        const std::size_t at = inner.rfind(open);
        // A name that is nothing but a number in brackets is left whole, since cutting it would
        // leave an empty name.
        if (at == std::string_view::npos || at == 0) return std::nullopt;
        const std::string_view digits = inner.substr(at + open.size());
        if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return at;
    };
    if (const auto at = number_at("（", "）")) return name.substr(0, *at);
    if (const auto at = number_at("(", ")"); at && compatibility_form) {
        // The half-width brackets are one byte each, hence the + 1 and - 2: in "ab(12)" the
        // bracket is at 2 and the digits are the 2 bytes from 3.
        const std::string_view digits = name.substr(*at + 1, name.size() - *at - 2);
        // Accepts just the numbers name_apart can write: "(2)" and "(10)" are cut, while "(1)",
        // "(0)" and "(02)" belong to the name and stay.
        if (digits.size() > 1 ? digits[0] != '0' : digits[0] >= '2') return name.substr(0, *at);
    }
    return name;
}

// Where a name set apart must be free: its kind's own names (a type's aliases too), a chapter's
// within its subject.
struct NamePlace {
    // In characters, with the number suffix included.
    std::size_t limit;
    // Question types have a key function of their own, so a candidate must be keyed by the one its
    // kind uses or the lookup would compare unlike keys.
    std::string (*key_of)(std::string_view);
    std::string_view taken_sql;  // the key, then a chapter's subject
};

// A kind other than tag, subject or chapter gets the place of question types, so callers must pass
// one of these four.
NamePlace name_place_of(std::string_view kind) {
    if (kind == kKindTag) return {kTagNameLimit, &base::name_key, "SELECT 1 FROM tags WHERE name_key = ?"};
    if (kind == kKindSubject) return {kSubjectNameLimit, &base::name_key, "SELECT 1 FROM subjects WHERE name_key = ?"};
    if (kind == kKindChapter) {
        return {kChapterNameLimit, &base::name_key, "SELECT 1 FROM chapters WHERE name_key = ? AND subject_id = ?"};
    }
    return {kTypeNameLimit, &base::question_type_name_key, kTypeKeyTaken};
}

// The first "{name}（n）" from n = 2 whose key is free where the kind's names are kept; a name
// that carries such a number already gets another in its place, never a second one.
ApiResult<std::pair<std::string, std::string>> name_apart(db::Connection& connection, std::string_view kind,
                                                          std::string_view full_name, std::string_view subject = {}) {
    const NamePlace place = name_place_of(kind);
    const std::string_view name = without_number_suffix(full_name, kind != kKindQuestionType);
    // Has no upper bound: it ends at the first free key or when a query fails. The answer depends
    // on the rows present now, so the name should be written in the same transaction that looked
    // for it.
    for (int n = 2;; ++n) {
        const std::string suffix = "（" + std::to_string(n) + "）";
        // The suffix is taken off the limit before the name is cut. For a type's limit of 40,
        // "（2）" leaves 37 characters of the name and "（10）" leaves 36, so the number is never what
        // gets cut.
        const std::string candidate = first_characters(name, place.limit - character_count(suffix)) + suffix;
        std::string key = place.key_of(candidate);
        // The chapter statement has a second placeholder for the subject, so its call binds one
        // value more.
        ASSIGN_OR_RETURN(const auto taken,
                         kind == kKindChapter
                             ? sql_optional<std::int64_t>(connection, place.taken_sql, key, std::string(subject))
                             : sql_optional<std::int64_t>(connection, place.taken_sql, key));
        if (!taken) return std::pair{candidate, std::move(key)};
    }
}

// The table of a kind's rows, and its statements on one row by its local id.
struct NamedRows {
    // Both are joined into SQL text, so they may come only from the fixed names in rows_of, never
    // from data.
    std::string table, id_column;
    std::string select(std::string_view column) const {
        return "SELECT " + std::string(column) + " FROM " + table + " WHERE " + id_column + " = ?";
    }
    // The values of `columns` are bound first and the local id last.
    std::string update(std::string_view columns) const {
        return "UPDATE " + table + " SET " + std::string(columns) + " WHERE " + id_column + " = ?";
    }
};

// Question types are addressed by `code`, the others by `id`. A kind that is none of the three
// named here falls to the tags table.
NamedRows rows_of(std::string_view kind) {
    if (kind == kKindQuestionType) return {"question_types", "code"};
    return {kind == kKindChapter ? "chapters" : kind == kKindSubject ? "subjects" : "tags", "id"};
}

ApiResult<void> write_name_key(db::Connection& connection, std::string_view kind, const std::string& local_id,
                               const std::string& name_key) {
    return sql_run(connection, rows_of(kind).update("name_key = ?"), name_key, local_id);
}

}  // namespace

// Compares the pulled entity id directly with local codes, so a type that already holds the name
// under its own code is not its own rival.
ApiResult<std::optional<std::string>> question_type_holding_name(db::Connection& connection,
                                                                 const RemoteEntity& pulled) {
    if (pulled.deleted || pulled.entityKind != kKindQuestionType) return std::nullopt;
    ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(pulled, "nameKey"));
    return sql_optional<std::string>(connection, "SELECT code FROM question_types WHERE name_key = ? AND code <> ?",
                                     key, pulled.entityId);
}

// Between a built-in and a custom type the custom one moves. Between two of a sort the higher code
// moves, compared byte by byte: a holder "a1" against a pulled "b7" gives true, so the pulled one
// moves. Neither answer depends on which computer asks.
bool pulled_type_moves_aside(std::string_view holder_code, bool holder_builtin, const RemoteEntity& pulled) {
    const bool pulled_builtin = pulled.payload && pulled.payload->value("isBuiltin", false);
    if (holder_builtin != pulled_builtin) return holder_builtin;
    return holder_code < pulled.entityId;
}

ApiResult<bool> is_builtin_question_type(db::Connection& connection, std::string_view code) {
    ASSIGN_OR_RETURN(const auto builtin,
                     sql_optional<std::int64_t>(connection, "SELECT is_builtin FROM question_types WHERE code = ?",
                                                std::string(code)));
    // A code without a row counts as not built in.
    return builtin.value_or(0) != 0;
}

ApiResult<codec::Json> with_name_apart(db::Connection& connection, std::string_view kind, codec::Json payload) {
    // The subject must already be a local id, because name_apart compares it with
    // chapters.subject_id. Other kinds pass an empty one, which is not bound.
    const std::string subject = kind == kKindChapter ? payload.value("subjectId", std::string()) : std::string();
    ASSIGN_OR_RETURN(auto apart, name_apart(connection, kind, payload.value("name", std::string()), subject));
    // Name and key are replaced as a pair, for lookups go by the key alone. The rest of the
    // payload, its time stamps included, is left as it came.
    payload["name"] = std::move(apart.first);
    payload["nameKey"] = std::move(apart.second);
    return payload;
}

ApiResult<void> rename_local_row_apart(db::Connection& connection, std::string_view kind, const std::string& local_id) {
    // A type is handled apart because its name is stored as typed, without the normalisation the
    // other kinds get below.
    if (kind == kKindQuestionType) {
        ASSIGN_OR_RETURN(const auto name, sql_optional<std::string>(
                                              connection, "SELECT name FROM question_types WHERE code = ?", local_id));
        // A row that is already gone is no error: there is nothing to rename.
        if (!name) return {};
        ASSIGN_OR_RETURN(const auto apart, name_apart(connection, kind, *name));
        return sql_run(connection, "UPDATE question_types SET name = ?, name_key = ? WHERE code = ?", apart.first,
                       apart.second, local_id);
    }
    const bool tag = kind == kKindTag;
    const NamedRows rows = rows_of(kind);
    ASSIGN_OR_RETURN(const auto held, sql_optional<std::string>(connection, rows.select("name"), local_id));
    if (!held) return {};
    // The empty string serves kinds without a subject and keeps both branches of one type.
    ASSIGN_OR_RETURN(const auto subject,
                     kind != kKindChapter
                         ? ApiResult<std::optional<std::string>>(std::string())
                         : sql_optional<std::string>(connection, "SELECT subject_id FROM chapters WHERE id = ?", local_id));
    ASSIGN_OR_RETURN(const auto apart, name_apart(connection, kind, *held, subject.value_or(std::string())));
    // Stored as a pulled name is: its compatibility form.
    const std::string name = base::normalize_name(apart.first);
    // The key is taken again from the normalised name, so that the stored name and key agree. The
    // row's updated_at_ms is not touched.
    RETURN_IF_ERROR(sql_run(connection, rows.update("name = ?, name_key = ?"), name, base::name_key(name), local_id));
    // Questions keep their tags' names in a derived text of their own, which a renamed tag leaves
    // out of date.
    return tag ? rebuild_tags_plain_of_tag(connection, local_id) : ApiResult<void>{};
}

ApiResult<std::optional<NameHolder>> find_name_holder(db::Connection& connection, std::string_view account_id,
                                                      const EntityIdMappings& maps, const RemoteEntity& rewritten) {
    const std::string_view kind = rewritten.entityKind;
    // A deletion needs no name, so it has no rival either.
    if (rewritten.deleted || (!is_named_kind(kind) && kind != kKindQuestionType)) return std::nullopt;
    ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(rewritten, "nameKey"));
    std::optional<std::string> local_id;
    if (kind == kKindChapter) {
        ASSIGN_OR_RETURN(const std::string_view subject, required_payload_string(rewritten, "subjectId"));
        // The name is looked up within one subject, since chapters of different subjects may share
        // it. `id <> ?` leaves out the entity's own row, which is why `rewritten` must already be
        // in local ids.
        ASSIGN_OR_RETURN(local_id, sql_optional<std::string>(
                                       connection, "SELECT id FROM chapters WHERE subject_id = ? AND name_key = ? AND id <> ?",
                                       subject, key, rewritten.entityId));
    } else {
        const std::string_view sql = kind == kKindTag       ? "SELECT id FROM tags WHERE name_key = ? AND id <> ?"
                                     : kind == kKindSubject ? "SELECT id FROM subjects WHERE name_key = ? AND id <> ?"
                                                            : "SELECT code FROM question_types WHERE name_key = ? AND code <> ?";
        ASSIGN_OR_RETURN(local_id, sql_optional<std::string>(connection, sql, key, rewritten.entityId));
    }
    if (!local_id) return std::nullopt;
    NameHolder holder{*local_id, map_local_id_to_cloud(maps, kind, *local_id)};
    // No stored state means the row was never uploaded, and value_or(false) lets it count as live.
    ASSIGN_OR_RETURN(const auto deleted, read_cloud_deleted(connection, account_id, kind, holder.cloud_id));
    holder.live = !deleted.value_or(false);
    return holder;
}

ApiResult<void> close_open_rows_of(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                   std::string_view cloud_id) {
    return sql_run(connection, kCloseOpenRows, current_time_ms(), account_id, std::string(kind), std::string(cloud_id));
}

// Nothing but the key changes; the visible name stays. The old key is read before it is
// overwritten, because the caller needs it for put_name_key_back. Without a row the result is an
// empty string and the update touches nothing.
ApiResult<std::string> move_name_key_aside(db::Connection& connection, std::string_view kind,
                                           const std::string& local_id) {
    ASSIGN_OR_RETURN(const auto key,
                     sql_optional<std::string>(connection, rows_of(kind).select("name_key"), local_id));
    // The row's own id behind a control character: a key no other row holds.
    RETURN_IF_ERROR(write_name_key(connection, kind, local_id, "\x1F" + local_id));
    return key.value_or(std::string());
}

ApiResult<void> put_name_key_back(db::Connection& connection, std::string_view kind, const std::string& local_id,
                                  const std::string& name_key) {
    return write_name_key(connection, kind, local_id, name_key);
}

// Asks nothing about the pulled side, because find_name_holder gives no holder for a deletion. A
// deleted holder gives way whatever its id; of two live ones the lower cloud id stays.
bool holder_keeps_name(const NameHolder& holder, std::string_view pulled_cloud_id) {
    return holder.live && holder.cloud_id < pulled_cloud_id;
}

// `from` and `to` must differ, or the row would be deleted with all that was just moved to it. Any
// kind but chapter is treated as a tag. `maps` changes only after every statement has succeeded,
// so a failure leaves it as it was while the caller's transaction takes the rows back.
ApiResult<void> fold_local_entity(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                  std::string_view from, std::string_view to, EntityIdMappings& maps) {
    const std::string source(from), target(to);
    if (kind == kKindChapter) {
        RETURN_IF_ERROR(sql_run(connection, kMoveChapterQuestions, target, source));
        RETURN_IF_ERROR(sql_run(connection, kMoveChapterImportItems, target, source));
        RETURN_IF_ERROR(sql_run(connection, "DELETE FROM chapters WHERE id = ?", source));
    } else {
        RETURN_IF_ERROR(sql_run(connection, kMoveTagLinks, target, source));
        RETURN_IF_ERROR(sql_run(connection, "DELETE FROM tags WHERE id = ?", source));
    }
    // Must be read before the pair is erased below; afterwards the lookup would return the local
    // id itself.
    const std::string cloud_id = map_local_id_to_cloud(maps, kind, source);
    RETURN_IF_ERROR(drop_mapping_of_local(connection, account_id, kind, source));
    RETURN_IF_ERROR(close_open_rows_of(connection, account_id, kind, cloud_id));
    maps.local_to_cloud.erase(entity_key(kind, source));
    // Later changes of the page filed under the folded id find the row that stays (not saved).
    maps.cloud_to_local.insert_or_assign(entity_key(kind, cloud_id), target);
    return {};
}

}  // namespace kevrano::api::cloud::sync
