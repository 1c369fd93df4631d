/*
 * Turns a refused or waiting cloud write into a message that names the entity and what stands in
 * its way. Two constant tables map a kind to SQL: one reads an entity's own name and doubles as
 * the test of whether its row exists, the other counts the rows that refer to it.
 * blocked_cloud_version works in local ids once a write has failed, while not_yet_here starts from
 * cloud ids and maps each through the pairings before looking it up. Both hand the message back as
 * a value; the error side of their result is left for lookups that fail themselves.
 */
#include "api/cloud/sync/blocked.hpp"

#include <array>
#include <utility>
#include <vector>

#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

struct KindText {
    std::string_view kind;
    std::string_view name_sql;  // the local entity's name; empty when it has none
};

// Each statement binds one parameter, the local id. For a question type that id is its code, not a
// row id.
constexpr std::array<KindText, 6> kKinds{{
    {kKindQuestionType, "SELECT name FROM question_types WHERE code = ?"},
    {kKindSubject, "SELECT name FROM subjects WHERE id = ?"},
    {kKindChapter, "SELECT name FROM chapters WHERE id = ?"},
    {kKindTag, "SELECT name FROM tags WHERE id = ?"},
    {kKindResource, "SELECT original_filename FROM resources WHERE id = ?"},
    {kKindQuestion, "SELECT stem_plain FROM questions WHERE id = ?"},
}};

// Rows that hold a local entity of a kind in place: its kind, the count, the unit and the noun.
struct Dependant {
    std::string_view kind;
    std::string_view count_sql;
    std::string_view unit;
};

// A kind may have several entries, and their order is the order in the message: a subject lists
// questions before chapters. Questions have no entry, so nothing is counted for them. The image
// count is of distinct questions, so one question that uses an image twice counts once.
constexpr std::array<Dependant, 6> kDependants{{
    {kKindSubject, "SELECT COUNT(*) FROM questions WHERE subject_id = ?", "道题目"},
    {kKindSubject, "SELECT COUNT(*) FROM chapters WHERE subject_id = ?", "个章节"},
    {kKindChapter, "SELECT COUNT(*) FROM questions WHERE chapter_id = ?", "道题目"},
    {kKindQuestionType, "SELECT COUNT(*) FROM questions WHERE question_type = ?", "道题目"},
    {kKindTag, "SELECT COUNT(*) FROM question_tags WHERE tag_id = ?", "道题目"},
    {kKindResource, "SELECT COUNT(DISTINCT question_id) FROM question_resource_refs WHERE resource_id = ?",
     "道题目"},
}};

// Points into the constant table, so the result stays valid; null for a kind the table lacks,
// which both callers must test.
const KindText* kind_text(std::string_view kind) {
    for (const KindText& k : kKinds) {
        if (k.kind == kind) return &k;
    }
    return nullptr;
}

// The local entity's name, cut to a readable length; empty when the row or its name is missing.
ApiResult<std::string> local_name(db::Connection& connection, std::string_view kind, std::string_view local_id) {
    const KindText* text = kind_text(kind);
    if (!text) return std::string();
    // Two optionals are nested: the outer one is empty when no row matches, the inner one when the
    // row's name is NULL.
    ASSIGN_OR_RETURN(auto name, sql_optional<std::optional<std::string>>(connection, text->name_sql,
                                                                         std::string(local_id)));
    if (!name || !*name) return std::string();
    std::string value = std::move(**name);
    constexpr std::size_t kShown = 60;  // bytes; cut at a character boundary
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so that no character is split. With one
    // ASCII letter followed by three-byte characters, bytes 60 and 59 are continuations and 58
    // starts a character, so 58 bytes are kept. Reading value[60] is in range because the size is
    // above 60.
    if (value.size() > kShown) {
        std::size_t end = kShown;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        value = value.substr(0, end) + "…";
    }
    return value;
}

// An empty name leaves the label alone, so that no empty quotation marks appear in the message.
std::string quoted(std::string_view label, const std::string& name) {
    return std::string(label) + (name.empty() ? std::string() : "“" + name + "”");
}

// " 3 道题目、1 个章节使用它", or "内容使用它" when the rows are not of a counted kind.
std::string still_using(const std::string& dependants) {
    return dependants.empty() ? std::string("内容使用它") : " " + dependants + "使用它";
}

std::string payload_name(const RemoteEntity& entity) {
    if (!entity.payload || !entity.payload->is_object()) return {};
    const auto found = entity.payload->find("name");
    return found != entity.payload->end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Whether the bank holds the local entity at all.
ApiResult<bool> held_here(db::Connection& connection, std::string_view kind, std::string_view local_id) {
    const KindText* text = kind_text(kind);
    if (!text) return false;
    ASSIGN_OR_RETURN(auto row, sql_optional<std::optional<std::string>>(connection, text->name_sql,
                                                                        std::string(local_id)));
    // Only the outer optional counts: a row whose name is NULL is still held, though local_name
    // gives an empty string for it.
    return row.has_value();
}

struct ParentReference {
    std::string_view kind;
    std::string cloud_id;
};

// A non-object, a missing member and a member of another type all give an empty string, which
// parent_references takes as no reference.
std::string string_member(const codec::Json& object, std::string_view member) {
    if (!object.is_object()) return {};
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What a pulled payload refers to (in cloud ids), parents first.
std::vector<ParentReference> parent_references(const RemoteEntity& entity) {
    std::vector<ParentReference> refs;
    // A deletion needs no parent, so it refers to nothing.
    if (!entity.payload || entity.deleted) return refs;
    const codec::Json& p = *entity.payload;
    const auto add = [&](std::string_view kind, std::string id) {
        if (!id.empty()) refs.push_back({kind, std::move(id)});
    };
    if (entity.entityKind == kKindChapter) add(kKindSubject, string_member(p, "subjectId"));
    // Chapters refer to a subject only, and the remaining kinds to nothing; everything below is
    // for questions.
    if (entity.entityKind != kKindQuestion) return refs;
    add(kKindQuestionType, string_member(p, "questionType"));
    add(kKindSubject, string_member(p, "subjectId"));
    add(kKindChapter, string_member(p, "chapterId"));
    for (const char* list : {"tags", "resourceRefs"}) {
        const auto items = p.find(list);
        if (items == p.end() || !items->is_array()) continue;
        for (const codec::Json& item : *items) {
            add(std::string_view(list) == "tags" ? kKindTag : kKindResource,
                string_member(item, std::string_view(list) == "tags" ? "tagId" : "resourceId"));
        }
    }
    return refs;
}

}  // namespace

ApiResult<std::string> synced_name(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                   std::string_view cloud_id) {
    ASSIGN_OR_RETURN(const auto payload, read_synced_payload(connection, account_id, kind, cloud_id));
    return payload ? string_member(*payload, "name") : std::string();
}

ApiResult<std::optional<ApiError>> not_yet_here(db::Connection& connection, std::string_view account_id,
                                                const RemoteEntity& entity, const EntityIdMappings& maps) {
    ASSIGN_OR_RETURN(const bool held, held_here(connection, entity.entityKind,
                                                map_cloud_id_to_local(maps, entity.entityKind, entity.entityId)));
    if (held) return std::nullopt;
    // The first missing parent ends the search, so the order of parent_references decides which
    // one is named: with both the subject and the chapter gone, the message names the subject.
    for (const ParentReference& ref : parent_references(entity)) {
        ASSIGN_OR_RETURN(const bool parent_held,
                         held_here(connection, ref.kind, map_cloud_id_to_local(maps, ref.kind, ref.cloud_id)));
        if (parent_held) continue;
        // No local row is left to read the name from, so it comes from the payload last agreed
        // with the cloud.
        ASSIGN_OR_RETURN(const std::string name, synced_name(connection, account_id, ref.kind, ref.cloud_id));
        return validation_error("这一项还没有同步到本机：它所依赖的" + quoted(sync_kind_label(ref.kind), name) +
                                "已在云端删除。在仍使用它的电脑上选择保留本机版本后，它会自动补全。");
    }
    // What it waited for is here by now: the next run writes it.
    return validation_error("这一项还没有同步到本机，下次同步时会自动补全。");
}

// The test reads the message text, so it depends on how database errors are worded. 2067 and 1555
// are SQLite's extended codes for a broken UNIQUE and PRIMARY KEY constraint, both built on the
// base code 19 (8 * 256 + 19 and 6 * 256 + 19).
bool is_name_clash(const ApiError& error) {
    return error.code == "DATABASE_ERROR" && (error.message.find("UNIQUE constraint failed") != std::string::npos ||
                                              error.message.find("(code: 2067)") != std::string::npos ||
                                              error.message.find("(code: 1555)") != std::string::npos);
}

ApiResult<std::string> local_dependants(db::Connection& connection, std::string_view kind,
                                        std::string_view local_id) {
    std::string listed;
    for (const Dependant& d : kDependants) {
        if (d.kind != kind) continue;
        ASSIGN_OR_RETURN(const std::int64_t n, sql_one<std::int64_t>(connection, d.count_sql, std::string(local_id)));
        // Zero counts are left out before the separator is added, so a subject with no questions
        // and one chapter gives "1 个章节" without a leading "、".
        if (n <= 0) continue;
        if (!listed.empty()) listed += "、";
        listed += std::to_string(n) + " " + std::string(d.unit);
    }
    return listed;
}

ApiResult<std::string> held_deletion_message(db::Connection& connection, std::string_view kind,
                                             std::string_view local_id) {
    ASSIGN_OR_RETURN(const std::string name, local_name(connection, kind, local_id));
    ASSIGN_OR_RETURN(const std::string dependants, local_dependants(connection, kind, local_id));
    return "云端删除了" + quoted(sync_kind_label(kind), name) + "，但本机仍有" + still_using(dependants) +
           "，已保留本机内容。";
}

// The name clash is tested first, then the missing parent; an error that is neither goes back
// unchanged.
ApiResult<ApiError> blocked_cloud_version(db::Connection& connection, const RemoteEntity& rewritten,
                                          const ApiError& error) {
    const std::string_view label = sync_kind_label(rewritten.entityKind);
    if (is_name_clash(error)) {
        const std::string cloud_name = payload_name(rewritten);
        // The entity's own present name here, not that of the row it clashes with. Say the cloud
        // renamed it from A to B while another local row is already B: cloud_name is B and this is
        // A, so the message warns that keeping the local version turns B back into A. When this is
        // empty or equal to cloud_name, the warning is dropped.
        ASSIGN_OR_RETURN(const std::string here, local_name(connection, rewritten.entityKind, rewritten.entityId));
        // Keeping this computer's version sends its name over the one given elsewhere: the row says so.
        const std::string keeping = here.empty() || here == cloud_name
                                        ? "，或选择保留本机版本。"
                                        : "；选择保留本机版本会把它在各台电脑上的名称从“" + cloud_name + "”改回“" +
                                              here + "”。";
        return validation_error("无法使用云端版本：本机已有同名的" + quoted(label, cloud_name) +
                                "。请先给本机的那一项改名" + keeping);
    }
    if (!is_missing_parent(error)) return error;
    // For a deletion the same error is read the other way round: the entity is itself the parent
    // that local rows still need, so the message lists those rows.
    if (rewritten.deleted) {
        ASSIGN_OR_RETURN(const std::string name, local_name(connection, rewritten.entityKind, rewritten.entityId));
        ASSIGN_OR_RETURN(const std::string dependants,
                         local_dependants(connection, rewritten.entityKind, rewritten.entityId));
        return validation_error("无法使用云端版本：云端已删除" + quoted(label, name) + "，但本机仍有" +
                                still_using(dependants) + "。请先把这些内容移到别处或删除，或选择保留本机版本。");
    }
    // The error does not say which parent is absent, so the text lists the possible ones.
    return validation_error("无法使用云端版本：这一" + std::string(label) +
                            "所属的科目、章节、题型、标签或图片在本机已不存在（可能已在云端删除）。可以选择保留本机版本。");
}

}  // namespace kevrano::api::cloud::sync
