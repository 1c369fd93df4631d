/*
 * Reads, writes and deletes the rows that pair local with cloud ids, and rewrites ids inside JSON
 * payloads from the maps those rows fill. The loaders gather rows into an EntityIdMappings, which
 * the rewriting functions then only read, so the pairs of each kind a payload refers to must be
 * loaded first. Pull and push share one sequence of steps and differ in the direction given to
 * lookup; a pulled entity is rewritten in a copy, a pushed payload in place. A read-only twin of
 * that sequence tells beforehand whether a pulled entity can be used without copying it.
 */
#include "api/cloud/sync/mappings.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "api/cloud/sync/checks.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// One pairing as the SELECTs here return it. The account is not part of the row because each query
// is already limited to one account.
struct MappingRow {
    std::string entity_kind;
    std::string local_entity_id;
    std::string cloud_entity_id;

    static constexpr auto columns() {
        return std::tuple{db::column("entity_kind", &MappingRow::entity_kind),
                          db::column("local_entity_id", &MappingRow::local_entity_id),
                          db::column("cloud_entity_id", &MappingRow::cloud_entity_id)};
    }
};

constexpr std::string_view kLoadMappings = R"(
    SELECT entity_kind, local_entity_id, cloud_entity_id
    FROM cloud_entity_mappings WHERE account_id = ?)";
constexpr std::string_view kLoadMappingsOfKind = R"(
    SELECT entity_kind, local_entity_id, cloud_entity_id
    FROM cloud_entity_mappings WHERE account_id = ? AND entity_kind = ?)";

// The upsert below relies on these three columns being unique together, so this removes at most
// one row.
constexpr std::string_view kDropMappingOfLocal =
    "DELETE FROM cloud_entity_mappings WHERE account_id = ? AND entity_kind = ? AND local_entity_id = ?";
// The update part leaves created_at_ms out, so a pair saved again with a new cloud id keeps its
// first creation time. Only a clash on the local id turns into an update; a clash with another
// uniqueness rule fails the statement.
constexpr std::string_view kSaveMapping = R"(
    INSERT INTO cloud_entity_mappings
        (account_id, entity_kind, local_entity_id, cloud_entity_id, created_at_ms, updated_at_ms)
    VALUES (?, ?, ?, ?, ?, ?)
    ON CONFLICT (account_id, entity_kind, local_entity_id) DO UPDATE SET
        cloud_entity_id = excluded.cloud_entity_id, updated_at_ms = excluded.updated_at_ms)";

// The one place where a direction picks a map. The rewriting steps call this instead of a map
// function, so the same code serves pull and push.
std::string lookup(const EntityIdMappings& mappings, std::string_view kind, std::string_view id,
                   RewriteDirection direction) {
    return direction == RewriteDirection::toward_local ? map_cloud_id_to_local(mappings, kind, id)
                                                       : map_local_id_to_cloud(mappings, kind, id);
}

constexpr bool is_html_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Tells whether a byte could belong to a longer attribute name. The scan uses it on the byte
// before a match: in x-data-resource-id that byte is '-', so the match is only the tail of another
// name.
constexpr bool continues_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && is_html_space(text[at])) ++at;
    // Equals text.size() when nothing but spaces is left, so callers check the bound before they
    // read a character.
    return at;
}

// Offsets into the scanned text, with end one past the last byte of the value. The quotes lie
// outside the range, so replacing the range keeps them as they were written.
struct AttributeValue {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Tells the scan that one more byte, the closing quote, follows the value and can be stepped
    // over.
    bool closed_by_quote = false;
};

// The value of the attribute whose name ends at `at`, when it has a non-empty one.
std::optional<AttributeValue> attribute_value_after(std::string_view text, std::size_t at) {
    at = skip_spaces(text, at);
    // This also turns away longer names: in data-resource-id-old="r1" the character after the
    // matched name is '-', not '='.
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    at = skip_spaces(text, at + 1);
    if (at >= text.size()) return std::nullopt;
    const char quote = text[at];
    if (quote == '"' || quote == '\'') {
        // An empty quoted value counts as no value, so an empty id is never looked up.
        if (at + 1 >= text.size() || text[at + 1] == quote) return std::nullopt;
        const std::size_t close = text.find(quote, at + 1);
        // Without a closing quote the value runs to the end of the text.
        if (close == std::string_view::npos) return AttributeValue{at + 1, text.size(), false};
        return AttributeValue{at + 1, close, true};
    }
    // An unquoted value stops at a space, '/' or '>', so data-resource-id=r1/> yields r1.
    std::size_t end = at;
    while (end < text.size() && !is_html_space(text[end]) && text[end] != '/' && text[end] != '>') ++end;
    if (end == at) return std::nullopt;
    return AttributeValue{at, end, false};
}

// Writes the owner's id into questionId of each element of one list, then maps the element's
// reference if it has one. A list that is missing or not an array is accepted and left alone, but
// an element that is no object ends the call with an error, after the elements before it were
// already changed.
ApiResult<void> remap_each_element(codec::Json& payload, std::string_view list, std::string_view own_id,
                                   std::string_view reference_member, std::string_view reference_kind,
                                   const EntityIdMappings& mappings, RewriteDirection direction) {
    const auto found = payload.find(list);
    if (found == payload.end() || !found->is_array()) return {};
    for (codec::Json& element : *found) {
        RETURN_IF_ERROR(require_json_object(element, "questionId", own_id));
        // Options name no other entity, so their caller passes an empty member name and only
        // questionId is set.
        if (!reference_member.empty()) {
            RETURN_IF_ERROR(remap_payload_member(element, reference_member, reference_kind, mappings, direction));
        }
    }
    return {};
}

// Adds to what the maps already hold, which lets a loader call it once per statement and gather
// everything in one result.
void insert_mapping_rows(EntityIdMappings& mappings, const std::vector<MappingRow>& rows) {
    for (const MappingRow& row : rows) {
        insert_by_entity_key(mappings, row.entity_kind, row.local_entity_id, row.cloud_entity_id);
    }
}

// Steps shared by both directions once the own id is known. It looks up exactly the kinds that
// kinds_consulted_by names: keep the two together.
ApiResult<void> remap_payload_in_place(codec::Json& payload, std::string_view kind, std::string_view own_id,
                                       const EntityIdMappings& mappings, RewriteDirection direction) {
    // Comes first because it also proves the payload is an object, which the lookups below rely
    // on. The own id is written as given and not mapped, so it must already be in the target form.
    RETURN_IF_ERROR(require_json_object(payload, kind == kKindQuestionType ? "code" : "id", own_id));
    if (kind == kKindChapter) {
        return remap_payload_member(payload, "subjectId", kKindSubject, mappings, direction);
    }
    if (kind != kKindQuestion) return {};
    RETURN_IF_ERROR(remap_payload_member(payload, "subjectId", kKindSubject, mappings, direction));
    RETURN_IF_ERROR(remap_payload_member(payload, "chapterId", kKindChapter, mappings, direction));
    // Each step covers a different part of the payload, so each id is mapped exactly once. Mapping
    // twice could go wrong: if cloud r1 is paired with local r2 and cloud r2 with local r3, a
    // second pass would turn r1 into r3.
    rewrite_rich_content_resource_ids(payload, mappings, direction);
    RETURN_IF_ERROR(remap_each_element(payload, "options", own_id, "", "", mappings, direction));
    RETURN_IF_ERROR(remap_each_element(payload, "tags", own_id, "tagId", kKindTag, mappings, direction));
    return remap_each_element(payload, "resourceRefs", own_id, "resourceId", kKindResource, mappings, direction);
}

// What the rewrite toward local ids would leave alone, asked without a copy: each answer is true
// only when the rewrite would neither change the value nor refuse it.
bool holds_text(const codec::Json& object, std::string_view member, std::string_view text) {
    // A missing member answers false because the rewrite would add it, which is a change.
    const auto found = object.find(member);
    return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == text;
}

bool maps_to_itself(const codec::Json& object, std::string_view member, std::string_view kind,
                    const EntityIdMappings& mappings) {
    const auto found = object.find(member);
    // The rewrite refuses a payload like this. Answering false sends the caller down the copying
    // path, where that error is raised.
    if (found == object.end() || !found->is_string()) return false;
    const std::string& id = found->get_ref<const std::string&>();
    return map_cloud_id_to_local(mappings, kind, id) == id;
}

bool elements_stay(const codec::Json& payload, std::string_view list, std::string_view own_id,
                   std::string_view reference_member, std::string_view reference_kind,
                   const EntityIdMappings& mappings) {
    const auto found = payload.find(list);
    // Mirrors remap_each_element, which passes over such a list without error. An empty array also
    // stays, as there is no element to fail the test.
    if (found == payload.end() || !found->is_array()) return true;
    return std::ranges::all_of(*found, [&](const codec::Json& element) {
        return element.is_object() && holds_text(element, "questionId", own_id) &&
               (reference_member.empty() || maps_to_itself(element, reference_member, reference_kind, mappings));
    });
}

}  // namespace

// Follows remap_payload_in_place step by step.
bool stays_toward_local_ids(const RemoteEntity& entity, const EntityIdMappings& mappings, bool resources_renamed) {
    const std::string_view kind = entity.entityKind;
    const std::string& own_id = entity.entityId;
    // A renamed entity changes even without a payload, since entityId itself is replaced. Past
    // this line the own id is the same in both forms, so the payload can be compared with it
    // directly.
    if (map_cloud_id_to_local(mappings, kind, own_id) != own_id) return false;
    if (!entity.payload || entity.payload->is_null()) return true;
    const codec::Json& payload = *entity.payload;
    if (!payload.is_object() || !holds_text(payload, kind == kKindQuestionType ? "code" : "id", own_id)) return false;
    if (kind == kKindChapter) return maps_to_itself(payload, "subjectId", kKindSubject, mappings);
    if (kind != kKindQuestion) return true;
    // Rich content is not searched for image ids here. When some resource is renamed, each
    // question is taken as changed, even one without images; when none is, the texts cannot change
    // and scanning them would be wasted work.
    return !resources_renamed && maps_to_itself(payload, "subjectId", kKindSubject, mappings) &&
           maps_to_itself(payload, "chapterId", kKindChapter, mappings) &&
           elements_stay(payload, "options", own_id, "", "", mappings) &&
           elements_stay(payload, "tags", own_id, "tagId", kKindTag, mappings) &&
           elements_stay(payload, "resourceRefs", own_id, "resourceId", kKindResource, mappings);
}

// Reads the pairings of each kind the account has, in one query.
ApiResult<EntityIdMappings> load_cloud_entity_mappings(db::Connection& connection, std::string_view account_id) {
    ASSIGN_OR_RETURN(auto rows, sql_all<MappingRow>(connection, kLoadMappings, std::string(account_id)));
    EntityIdMappings mappings;
    insert_mapping_rows(mappings, rows);
    return mappings;
}

// Runs one query per listed kind. An empty list gives empty maps without touching the database,
// and a failing query discards what was read before it.
ApiResult<EntityIdMappings> load_cloud_entity_mappings_of_kinds(db::Connection& connection,
                                                                std::string_view account_id,
                                                                std::span<const std::string_view> kinds) {
    EntityIdMappings mappings;
    for (std::string_view kind : kinds) {
        ASSIGN_OR_RETURN(auto rows, sql_all<MappingRow>(connection, kLoadMappingsOfKind, std::string(account_id),
                                                        std::string(kind)));
        insert_mapping_rows(mappings, rows);
    }
    return mappings;
}

namespace {

// The pairings of one kind whose id in `column` (one of the two id columns) is among `ids`.
template <class Ids>
ApiResult<void> load_mappings_by_ids(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                     std::string_view column, const Ids& ids, EntityIdMappings& mappings) {
    constexpr std::size_t kIdsPerStatement = 500;  // bound values, well within SQLite's limit
    const std::span<const typename Ids::value_type> all(ids);
    // Splits the ids into batches: 1201 ids make three statements with 500, 500 and 201 values.
    // With no ids the loop does not run, so an empty IN list is never built.
    for (std::size_t from = 0; from < all.size(); from += kIdsPerStatement) {
        db::StatementBuilder built(
            "SELECT entity_kind, local_entity_id, cloud_entity_id FROM cloud_entity_mappings WHERE account_id = ");
        // A column name cannot be a bound value, so it enters the statement as text. It must stay
        // one of the fixed names the callers here write out, while account, kind and ids go in as
        // values.
        built.value(account_id).text(" AND entity_kind = ").value(kind).text(" AND ").text(column).text(" IN (");
        built.values(all.subspan(from, std::min(kIdsPerStatement, all.size() - from))).text(")");
        ASSIGN_OR_RETURN(auto rows, sql_all<MappingRow>(connection, built));
        insert_mapping_rows(mappings, rows);
    }
    return {};
}

}  // namespace

// If a later batch fails, the pairs of earlier batches are already in the caller's maps.
ApiResult<void> load_cloud_entity_mappings_of_local_ids(db::Connection& connection, std::string_view account_id,
                                                        std::string_view kind, std::span<const std::string> local_ids,
                                                        EntityIdMappings& mappings) {
    return load_mappings_by_ids(connection, account_id, kind, "local_entity_id", local_ids, mappings);
}

ApiResult<EntityIdMappings> load_cloud_entity_mappings_for_changes(db::Connection& connection,
                                                                   std::string_view account_id,
                                                                   std::span<const RemoteEntity> changes) {
    // The fixed, non-question kinds are loaded whole because a payload on the page may refer to
    // any of their entities.
    std::vector<std::string_view> others;
    for (std::string_view kind : kSyncKinds) {
        if (kind != kKindQuestion) others.push_back(kind);
    }
    ASSIGN_OR_RETURN(auto mappings, load_cloud_entity_mappings_of_kinds(connection, account_id, others));
    // Holds views into the ids of `changes` and not copies, which is fine as they are used only
    // before this function returns.
    std::vector<std::string_view> questions;
    for (const RemoteEntity& change : changes) {
        if (change.entityKind == kKindQuestion) questions.push_back(change.entityId);
    }
    // A pulled question's id may stand for a local one, or be a local id paired with another.
    for (std::string_view column : {"cloud_entity_id", "local_entity_id"}) {
        // Pulling q1 can need two rows: local q7 with cloud q1, found by the cloud column, and
        // local q1 with cloud q9, found by the local column.
        RETURN_IF_ERROR(load_mappings_by_ids(connection, account_id, kKindQuestion, column, questions, mappings));
    }
    return mappings;
}

// The own kind is listed because entityId is mapped too. A kind left out here would be absent from
// maps loaded by this list, and references to it could not be translated. For the remaining kinds
// the result holds the caller's own view, so the text behind `kind` must outlive it.
std::vector<std::string_view> kinds_consulted_by(std::string_view kind) {
    if (kind == kKindChapter) return {kKindChapter, kKindSubject};
    if (kind == kKindQuestion) return {kKindQuestion, kKindSubject, kKindChapter, kKindTag, kKindResource};
    return {kind};
}

// Only the stored row goes. Maps loaded earlier still hold the pair until the caller takes it out
// of them.
ApiResult<void> drop_mapping_of_cloud(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                      std::string_view cloud_id) {
    return sql_run(connection,
                   "DELETE FROM cloud_entity_mappings WHERE account_id = ? AND entity_kind = ? AND cloud_entity_id = ?",
                   std::string(account_id), std::string(kind), std::string(cloud_id));
}

ApiResult<void> drop_mapping_of_local(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                      std::string_view local_id) {
    return sql_run(connection, kDropMappingOfLocal, std::string(account_id), std::string(kind), std::string(local_id));
}

ApiResult<void> save_cloud_entity_mapping(db::Connection& connection, std::string_view account_id,
                                          std::string_view kind, std::string_view local_id,
                                          std::string_view cloud_id) {
    // Takes effect only when the row is new; an existing row takes just the second time.
    const std::int64_t created = current_time_ms();
    const std::int64_t updated = current_time_ms();
    auto saved = connection.execute(kSaveMapping, account_id, kind, local_id, cloud_id, created, updated);
    // Whatever makes the statement fail is reported under this one code, with the database's
    // message appended to tell the causes apart.
    if (!saved) {
        return std::unexpected(
            api_error("CLOUD_IDENTITY_CONFLICT", "本地与云端身份映射无法保存：" + saved.error().message));
    }
    return {};
}

// Checks and also writes: the member is added when missing and replaced whatever type it had.
// Callers use it to stamp the owner's id as well as to reject a payload of the wrong shape.
ApiResult<void> require_json_object(codec::Json& payload, std::string_view member, std::string_view text) {
    if (!payload.is_object()) return std::unexpected(cloud_response_invalid("同步内容必须是 JSON 对象。"));
    payload[std::string(member)] = std::string(text);
    return {};
}

ApiResult<void> remap_payload_member(codec::Json& payload, std::string_view member, std::string_view reference_kind,
                                     const EntityIdMappings& mappings, RewriteDirection direction) {
    // A member can be searched for only in an object, so anything else gets the end iterator and
    // is refused below.
    const auto found = payload.is_object() ? payload.find(member) : payload.end();
    // A missing member, a null and a number are all refused alike, so a question whose chapterId
    // is null fails here.
    if (!payload.is_object() || found == payload.end() || !found->is_string()) {
        return std::unexpected(cloud_response_invalid("同步内容缺少 " + std::string(member) + "。"));
    }
    *found = lookup(mappings, reference_kind, found->get_ref<const std::string&>(), direction);
    return {};
}

// Only entityId and the payload are rewritten; the other fields, contentHash among them, keep the
// values the service sent.
ApiResult<RemoteEntity> remap_payload_references(const RemoteEntity& entity, const EntityIdMappings& mappings) {
    RemoteEntity copy = entity;
    // Mapped before the payload because the payload's own id, and each questionId in its lists, is
    // then set from this new value.
    copy.entityId = map_cloud_id_to_local(mappings, entity.entityKind, entity.entityId);
    // Without a payload, as a deletion may come, the id was all there was to rewrite.
    if (!copy.payload || copy.payload->is_null()) return copy;
    RETURN_IF_ERROR(
        remap_payload_in_place(*copy.payload, copy.entityKind, copy.entityId, mappings, RewriteDirection::toward_local));
    return copy;
}

ApiResult<std::optional<RemoteEntity>> remap_payload_references_unless_same(const RemoteEntity& entity,
                                                                             const EntityIdMappings& mappings,
                                                                             bool resources_renamed) {
    // An empty optional here is a success, distinct from the error that the rewrite below may
    // return.
    if (stays_toward_local_ids(entity, mappings, resources_renamed)) return std::optional<RemoteEntity>();
    ASSIGN_OR_RETURN(auto copy, remap_payload_references(entity, mappings));
    return std::optional<RemoteEntity>(std::move(copy));
}

// Looks at the pull direction alone. The page applier asks after it has entered the page's
// duplicates in that map, and keeps the answer for the whole page.
bool renames_kind(const EntityIdMappings& mappings, std::string_view kind) {
    return mappings.cloud_to_local.renames(kind);
}

// The own id is stamped in without a lookup, so the caller passes the cloud id, not the local one.
ApiResult<void> remap_payload_references_for_push(codec::Json& payload, std::string_view kind,
                                                  std::string_view own_cloud_id, const EntityIdMappings& mappings) {
    return remap_payload_in_place(payload, kind, own_cloud_id, mappings, RewriteDirection::toward_cloud);
}

void rewrite_rich_content_resource_ids(codec::Json& question, const EntityIdMappings& mappings,
                                       RewriteDirection direction) {
    // Nothing in this function reports an error: odd shapes are passed over, and it is left to the
    // later steps of remap_payload_in_place to refuse a bad option.
    if (!question.is_object()) return;
    for (const char* member : {"stem", "answer", "explanation"}) {
        const auto found = question.find(member);
        if (found != question.end()) rewrite_resource_ids_in_html(*found, mappings, direction);
    }
    const auto options = question.find("options");
    if (options == question.end() || !options->is_array()) return;
    for (codec::Json& option : *options) {
        if (!option.is_object()) continue;
        const auto content = option.find("content");
        if (content != option.end()) rewrite_resource_ids_in_html(*content, mappings, direction);
    }
}

// Finds each attribute name in a lower-case copy, reads its value from the original text and
// copies the unchanged stretches between replaced values. Take <img data-resource-id="r1"> with r1
// mapped to r22: the name starts at 5, the value spans 23 to 25, so the output gets the first 23
// bytes, then r22, then the rest from 25.
std::optional<std::string> rewritten_resource_id_html(std::string_view html, const EntityIdMappings& mappings,
                                                      RewriteDirection direction) {
    constexpr std::string_view kName = "data-resource-id";
    // Attribute names ignore case but ids do not. Lowering only ASCII letters keeps the length, so
    // an offset found in this copy is valid in html too.
    std::string lowered(html);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string out;
    // Input before this offset is already in `out`, either copied or replaced. It moves only when
    // a value changes, whereas cursor moves with each match.
    std::size_t copied = 0;
    std::size_t cursor = 0;
    while (true) {
        const std::size_t at = lowered.find(kName, cursor);
        if (at == std::string::npos) break;
        // Moved past the name before any `continue`, so each round makes progress and the loop
        // ends.
        cursor = at + kName.size();
        if (at > 0 && continues_name(html[at - 1])) continue;
        const auto value = attribute_value_after(html, cursor);
        if (!value) continue;
        const std::string_view id = html.substr(value->begin, value->end - value->begin);
        std::string mapped = lookup(mappings, kKindResource, id, direction);
        if (mapped != id) {
            out.append(html.substr(copied, value->begin - copied)).append(mapped);
            copied = value->end;
        }
        // Searching goes on after the value, so the attribute name appearing inside a value is not
        // taken for another attribute.
        cursor = value->end + (value->closed_by_quote ? 1 : 0);
    }
    // A replaced value always ends after its attribute name, so zero can only mean that nothing
    // was replaced.
    if (copied == 0) return std::nullopt;
    out.append(html.substr(copied));
    return out;
}

// The two steps do not overlap: the first changes only the string under html, the second only
// strings under resourceId. Content that is a bare string is left as it is.
void rewrite_resource_ids_in_html(codec::Json& value, const EntityIdMappings& mappings, RewriteDirection direction) {
    if (value.is_object()) {
        const auto html = value.find("html");
        if (html != value.end() && html->is_string()) {
            // The result owns its text, so it can replace the very string it was read from.
            if (auto rewritten = rewritten_resource_id_html(html->get_ref<const std::string&>(), mappings, direction)) {
                *html = std::move(*rewritten);
            }
        }
    }
    rewrite_resource_id_members(value, mappings, direction);
}

// Walks arrays and objects to any depth and needs no fixed layout. A resourceId that is not a
// string stays untouched and is not searched further.
void rewrite_resource_id_members(codec::Json& value, const EntityIdMappings& mappings, RewriteDirection direction) {
    if (value.is_array()) {
        for (codec::Json& element : value) rewrite_resource_id_members(element, mappings, direction);
        return;
    }
    if (!value.is_object()) return;
    for (auto member = value.begin(); member != value.end(); ++member) {
        if (member.key() != "resourceId") {
            rewrite_resource_id_members(*member, mappings, direction);
        } else if (member->is_string()) {
            *member = lookup(mappings, kKindResource, member->get_ref<const std::string&>(), direction);
        }
    }
}

}  // namespace kevrano::api::cloud::sync
