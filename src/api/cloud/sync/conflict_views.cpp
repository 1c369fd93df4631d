/*
 * Describes each open content conflict as a local and a cloud side in words, and decides whether
 * two payloads hold the same content. For a description, the cloud version last recorded and the
 * present local entity are read, and the ids in them are turned into names through one shared
 * reader. Titles, possible choices and a note complete each view. All of this happens in a
 * transaction that is rolled back at the end, so describing leaves the bank as it was. The
 * comparison drops bookkeeping from copies of both payloads and, if they still differ, compares
 * them again in local ids.
 */
#include "api/cloud/sync/conflict_views.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/settle.hpp"
#include "api/cloud/sync/states.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// Newest first; the id settles equal times, so the order is the same from call to call.
constexpr std::string_view kOpenConflicts = R"(
    SELECT id, entity_kind, entity_id, remote_payload_json, message FROM cloud_sync_conflicts
    WHERE account_id = ? AND conflict_kind = 'content' AND resolved_at_ms IS NULL
    ORDER BY detected_at_ms DESC, id)";
constexpr std::string_view kSyncedVersion = R"(
    SELECT server_revision, deleted, synced_hash, synced_payload_json FROM cloud_sync_state
    WHERE account_id = ? AND entity_kind = ? AND entity_id = ?)";
constexpr std::string_view kSubjectName = "SELECT name FROM subjects WHERE id = ?";
constexpr std::string_view kChapterName = "SELECT name FROM chapters WHERE id = ?";
constexpr std::string_view kTagName = "SELECT name FROM tags WHERE id = ?";
// The digest's 64 hexadecimal digits, then the file name.
constexpr std::string_view kResourceName =
    "SELECT lower(hex(sha256)) || coalesce(original_filename, '') FROM resources WHERE id = ?";

constexpr std::string_view kDeletedTitle = "（已删除）";
// A wait given up on for something this bank never held: nothing here was deleted.
constexpr std::string_view kNotHereTitle = "（本机没有）";

// The payload column may be null; conflict_cloud_version then builds the entity without a payload.
struct SyncedVersionRow {
    std::int64_t server_revision = 0;
    std::int64_t deleted = 0;
    std::string synced_hash;
    std::optional<std::string> synced_payload_json;

    static constexpr auto columns() {
        using R = SyncedVersionRow;
        return std::tuple{db::column("server_revision", &R::server_revision), db::column("deleted", &R::deleted),
                          db::column("synced_hash", &R::synced_hash),
                          db::column("synced_payload_json", &R::synced_payload_json)};
    }
};

// An absent member and one that is null or not a string both give an empty text, so callers need
// only one test.
std::string text_member(const codec::Json& payload, std::string_view member) {
    const auto found = payload.find(member);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// What name() returns when neither the bank nor the agreed version has a name. title_of_gone
// compares with it, so it serves as a signal as well as a text.
constexpr std::string_view kMissingName = "（本机没有）";

// "a.png（3fa2c1d0）": a picture told apart from another by its digest.
std::string picture_name(std::string_view filename, std::string_view sha256_hex) {
    // substr takes what there is: a digest shorter than 8 digits is shown whole, and an absent one
    // leaves the brackets empty.
    std::string digest(sha256_hex.substr(0, 8));
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF. Lower case makes a digest from a payload look like one from the bank, which
    // kResourceName already lowers.
    for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::string(filename) + "（" + digest + "）";
}

// Reads the names that a payload refers to by cloud id from the local bank, or, for one the bank
// no longer or not yet holds, from the version last agreed with the cloud; never the bare id.
class NameReader {
public:
    // The connection and the mappings are kept by reference and must outlive the reader; the
    // account id is copied.
    NameReader(db::Connection& connection, const EntityIdMappings& maps, std::string_view account_id)
        : connection_(connection), maps_(maps), account_(account_id) {}

    // The bank is asked by local id, the agreed version by cloud id. Any kind other than subject,
    // chapter and resource is looked up among the tags, so a question or question type must not be
    // passed here.
    ApiResult<std::string> name(std::string_view kind, std::string_view cloud_id) {
        const std::string local_id = map_cloud_id_to_local(maps_, kind, cloud_id);
        const std::string_view sql = kind == "subject"    ? kSubjectName
                                     : kind == "chapter"  ? kChapterName
                                     : kind == "resource" ? kResourceName
                                                          : kTagName;
        ASSIGN_OR_RETURN(auto found, sql_optional<std::string>(connection_, sql, local_id));
        // kResourceName puts the digest first: with a 32-byte digest the first 64 characters are
        // its digits and the rest is the file name, possibly empty. The split relies on that
        // length, since substr(64) throws on a shorter text.
        if (found && kind == "resource") return picture_name(found->substr(64), found->substr(0, 64));
        if (found) return std::move(*found);
        ASSIGN_OR_RETURN(const auto synced, read_synced_payload(connection_, account_, kind, cloud_id));
        if (synced && kind == "resource") {
            return picture_name(text_member(*synced, "originalFilename"), text_member(*synced, "sha256Hex"));
        }
        const std::string agreed = synced ? text_member(*synced, "name") : std::string();
        // An agreed payload without a usable name is treated like no agreed payload at all.
        return agreed.empty() ? std::string(kMissingName) : agreed;
    }

    // "第 3 位": where a version's sort value puts the entity among its siblings here.
    ApiResult<std::string> position(std::string_view kind, std::string_view cloud_id, const codec::Json& payload) {
        const auto sort = payload.find("sortOrder");
        // Without a whole number to sort by there is no place to tell, and the field is shown
        // empty.
        if (sort == payload.end() || !sort->is_number_integer()) return std::string();
        const std::int64_t value = sort->get<std::int64_t>();
        const std::string local_id = map_cloud_id_to_local(maps_, kind, cloud_id);
        // Counts the siblings with a smaller sort value. The entity's own row is left out, because
        // it may hold the other version's value. With siblings at 10, 20 and 30, a version at 25
        // has two before it and stands at 第 3 位; a sibling with an equal value is not counted as
        // before it.
        std::int64_t before = 0;
        if (kind == "chapter") {
            // The subject comes from the payload, not from the chapter's row, so a version that
            // moves the chapter is placed among the chapters of the subject it moves to.
            const std::string subject = map_cloud_id_to_local(maps_, "subject", text_member(payload, "subjectId"));
            ASSIGN_OR_RETURN(before, sql_one<std::int64_t>(connection_,
                                                           "SELECT COUNT(*) FROM chapters WHERE subject_id = ? AND "
                                                           "id <> ? AND sort_order < ?",
                                                           subject, local_id, value));
        } else {
            // Question types are found by code, so for this kind the mapped local id has to be the
            // code.
            const std::string_view sql = kind == "subject"
                                             ? "SELECT COUNT(*) FROM subjects WHERE id <> ? AND sort_order < ?"
                                             : "SELECT COUNT(*) FROM question_types WHERE code <> ? AND sort_order < ?";
            ASSIGN_OR_RETURN(before, sql_one<std::int64_t>(connection_, sql, local_id, value));
        }
        return "第 " + std::to_string(before + 1) + " 位";
    }

private:
    db::Connection& connection_;
    const EntityIdMappings& maps_;
    std::string account_;
};

// The names of the entities a list member of the payload refers to, joined.
ApiResult<std::string> referenced_names(NameReader& names, const codec::Json& payload, std::string_view list,
                                        std::string_view kind, std::string_view member) {
    std::string joined;
    // A missing list or one that is not an array gives an empty text, which lets the caller leave
    // the field out.
    const auto items = payload.find(list);
    if (items == payload.end() || !items->is_array()) return joined;
    for (const auto& item : *items) {
        if (!item.is_object()) continue;
        ASSIGN_OR_RETURN(auto name, names.name(kind, text_member(item, member)));
        joined += (joined.empty() ? "" : "、") + name;
    }
    return joined;
}

// describe_payload writes the field under this label and drop_equal_order finds it again by it.
constexpr std::string_view kOrderLabel = "排序";

// Takes both shapes of list: plain strings, as in defaultOptions, and objects whose text is in the
// inner member, as in aliases. The strings A and B give A、B.
std::string texts_joined(const codec::Json& payload, std::string_view member, std::string_view inner = {}) {
    std::string joined;
    const auto items = payload.find(member);
    if (items == payload.end() || !items->is_array()) return joined;
    for (const auto& item : *items) {
        const std::string text = item.is_string() ? item.get<std::string>() : text_member(item, inner);
        joined += (joined.empty() ? "" : "、") + text;
    }
    return joined;
}

// The rich content behind a question's text fields: the stem, each option, the answer and the
// explanation, each only when it is a content value (an object with its HTML).
void attach_question_contents(ConflictSideApi& side, const codec::Json& payload) {
    const auto content = [](const codec::Json* value) {
        return value && value->is_object() && value->contains("html") && (*value)["html"].is_string();
    };
    const auto member = [&](std::string_view name) -> const codec::Json* {
        const auto found = payload.find(name);
        return found != payload.end() ? &*found : nullptr;
    };
    // Fields are found by the labels that describe_payload gave them. If a label changes there and
    // not here, that field keeps its plain text but gets no rich content.
    for (ConflictFieldApi& field : side.fields) {
        std::vector<codec::Json> contents;
        if (field.label == "选项") {
            const codec::Json* options = member("options");
            // The pointer is tested first in each pass, so a question without options ends the
            // loop before size() is called.
            for (std::size_t i = 0; options && options->is_array() && i < options->size(); ++i) {
                const codec::Json& option = (*options)[i];
                const codec::Json* inner = option.is_object() && option.contains("content") ? &option["content"] : nullptr;
                // Options without a content value are passed over, so an index in contents is not
                // the option's number: if the second of three has none, contents[1] belongs to the
                // third.
                if (content(inner)) contents.push_back(*inner);
            }
        } else {
            const std::string_view name = field.label == "题干"   ? "stem"
                                          : field.label == "答案" ? "answer"
                                          : field.label == "解析" ? "explanation"
                                                                  : "";
            const codec::Json* value = name.empty() ? nullptr : member(name);
            if (content(value)) contents.push_back(*value);
        }
        // Left unset rather than set to an empty list when nothing was found.
        if (!contents.empty()) field.contents = std::move(contents);
    }
}

// The payload (in cloud ids) in words: the kind's title member and the fields a teacher tells
// the two versions apart by.
ApiResult<ConflictSideApi> describe_payload(NameReader& names, std::string_view kind, std::string_view cloud_id,
                                            const codec::Json& payload) {
    ConflictSideApi side{std::string(kind), false, {}, {}};
    auto add = [&](std::string_view label, std::string value) { side.fields.push_back({std::string(label), std::move(value), std::nullopt}); };
    if (kind == "question") {
        const std::string stem = text_member(payload, "stemPlain");
        // Only the title is shortened; the field below keeps the whole stem.
        side.title = shortened_title(stem);
        add("题干", stem);
        add("选项", text_member(payload, "optionsPlain"));
        add("答案", text_member(payload, "answerPlain"));
        add("解析", text_member(payload, "explanationPlain"));
        // Chapters of one name sit in several subjects: the subject tells two versions apart too.
        ASSIGN_OR_RETURN(auto subject, names.name("subject", text_member(payload, "subjectId")));
        add("学科", std::move(subject));
        ASSIGN_OR_RETURN(auto chapter, names.name("chapter", text_member(payload, "chapterId")));
        add("章节", std::move(chapter));
        ASSIGN_OR_RETURN(auto tags, referenced_names(names, payload, "tags", "tag", "tagId"));
        add("标签", std::move(tags));
        ASSIGN_OR_RETURN(auto pictures, referenced_names(names, payload, "resourceRefs", "resource", "resourceId"));
        // Pictures and the recycle bin appear only when there is something to tell, so the two
        // sides can have different numbers of fields. Compare them by label, not by position.
        if (!pictures.empty()) add("图片", std::move(pictures));
        if (payload.contains("deletedAtMs") && !payload["deletedAtMs"].is_null()) add("状态", "在回收站中");
        // Has to follow the add calls, as it only fills in fields that are already there.
        attach_question_contents(side, payload);
    } else if (kind == "resource") {
        side.title = text_member(payload, "originalFilename");
        // A picture without a file name is titled by its full digest.
        if (side.title.empty()) side.title = text_member(payload, "sha256Hex");
        add("类型", text_member(payload, "mimeType"));
        add("图片", picture_name(text_member(payload, "originalFilename"), text_member(payload, "sha256Hex")));
    } else if (kind == "question_type") {
        side.title = text_member(payload, "name");
        add("名称", side.title);
        add("答题结构", text_member(payload, "behavior"));
        const auto enabled = payload.find("isEnabled");
        // A missing or non-boolean isEnabled reads as 否, the same as false.
        add("启用", enabled != payload.end() && enabled->is_boolean() && enabled->get<bool>() ? "是" : "否");
        ASSIGN_OR_RETURN(auto place, names.position(kind, cloud_id, payload));
        add(kOrderLabel, std::move(place));
        add("默认选项", texts_joined(payload, "defaultOptions"));
        add("识别别名", texts_joined(payload, "aliases", "alias"));
    } else {
        side.title = text_member(payload, "name");
        add("名称", side.title);
        if (kind == "chapter") {
            ASSIGN_OR_RETURN(auto subject, names.name("subject", text_member(payload, "subjectId")));
            add("所属学科", std::move(subject));
        }
        // This last branch takes every kind not named above. Apart from tags they all get an
        // order, and position() counts anything but subjects and chapters among the question
        // types, so a new kind needs a query there first.
        if (kind != "tag") {
            ASSIGN_OR_RETURN(auto place, names.position(kind, cloud_id, payload));
            add(kOrderLabel, std::move(place));
        }
    }
    return side;
}

// A null payload stands for a deleted version: a fixed title and no fields.
ApiResult<ConflictSideApi> describe_side(NameReader& names, std::string_view kind, std::string_view cloud_id,
                                         const codec::Json* payload) {
    if (!payload) return ConflictSideApi{std::string(kind), true, std::string(kDeletedTitle), {}};
    return describe_payload(names, kind, cloud_id, *payload);
}

// A local image the service already holds carries no payload: it is described by its name here.
ApiResult<ConflictSideApi> describe_local(NameReader& names, std::string_view kind, std::string_view cloud_id,
                                          const std::optional<LocalSyncEntity>& local) {
    if (local && !local->payload) {
        ASSIGN_OR_RETURN(auto name, names.name(kind, cloud_id));
        return ConflictSideApi{std::string(kind), false, std::move(name), {}};
    }
    // No local entity means a null pointer here, and so the deleted side. Otherwise the pointer
    // leads into local, which outlives the call.
    return describe_side(names, kind, cloud_id, local ? &*local->payload : nullptr);
}

// Where the two versions stand at one place, only the sort value moved: the order is left out.
void drop_equal_order(CloudSyncConflictViewApi& view) {
    const auto order_of = [](ConflictSideApi& side) {
        return std::ranges::find(side.fields, kOrderLabel, &ConflictFieldApi::label);
    };
    const auto here = order_of(view.local);
    const auto there = order_of(view.cloud);
    // A deleted side has no order field, and then the other side keeps its own. With siblings at
    // 20 and 30, the values 21 and 29 both give 第 2 位, so the field goes from both sides though
    // the numbers differ.
    if (here == view.local.fields.end() || there == view.cloud.fields.end() || here->value != there->value) return;
    // The two iterators belong to different vectors, so the first erase leaves the second one
    // valid.
    view.local.fields.erase(here);
    view.cloud.fields.erase(there);
}

// The title of a row neither side of which lives: the name last agreed on, else what it is.
ApiResult<std::string> title_of_gone(NameReader& names, const ConflictPayloadRow& conflict) {
    // Questions and question types go straight to the label of their kind, because the name reader
    // has no query for them and would search the tags.
    const std::string_view kind = conflict.entity_kind;
    if (kind == "subject" || kind == "chapter" || kind == "tag" || kind == "resource") {
        ASSIGN_OR_RETURN(auto name, names.name(kind, conflict.entity_id));
        if (name != kMissingName) return name;
    }
    return std::string(sync_kind_label(kind)) + std::string(kDeletedTitle);
}

// What a version carries besides its content: times, counters, digests and texts derived from
// it, and the names of the tags it carries, which belong to the tags.
constexpr std::string_view kBookkeeping[] = {"createdAtMs", "updatedAtMs",        "contentVersion",      "lastUsedAtMs",
                                             "tagsPlain",   "fingerprintVersion", "exactFingerprintHex", "nameKey"};
// Dropped from the items of the lists in content_of. Any other member of an item counts as
// content, apart from the id of a picture's reference.
constexpr std::string_view kChildBookkeeping[] = {"createdAtMs", "updatedAtMs"};

// Works on a copy. A deletedAtMs of 1700 on one side and 1800 on the other both become true and so
// agree, while null becomes false; an absent member stays absent and still differs from null.
// Lists keep their order, so two swapped options make different content.
codec::Json content_of(const codec::Json& payload) {
    codec::Json content = payload;
    // Members can only be erased from an object; any other value is compared as it stands.
    if (!content.is_object()) return content;
    for (const std::string_view member : kBookkeeping) content.erase(std::string(member));
    // In the recycle bin or not: when each computer put it there is no content.
    if (const auto recycled = content.find("deletedAtMs"); recycled != content.end()) {
        *recycled = !recycled->is_null();
    }
    for (const char* list : {"options", "tags", "resourceRefs", "aliases"}) {
        const auto items = content.find(list);
        if (items == content.end() || !items->is_array()) continue;
        for (codec::Json& item : *items) {
            if (!item.is_object()) continue;
            for (const std::string_view member : kChildBookkeeping) item.erase(std::string(member));
            // A picture's reference is made again with a new id at every save.
            if (std::string_view(list) == "resourceRefs") item.erase("id");
        }
    }
    return content;
}

}  // namespace

// Ids are compared as written: one tag under two different ids makes the payloads differ here,
// which same_content_here can still resolve.
bool same_content(const codec::Json& a, const codec::Json& b) { return content_of(a) == content_of(b); }

namespace {

// The content in local ids, the tags in one order; none when the payload cannot be read so.
std::optional<codec::Json> content_here(std::string_view kind, const codec::Json& payload,
                                        const EntityIdMappings& maps) {
    // The entity is only a wrapper for the remapping: its id and digest are empty and its numbers
    // 0, so it must not be stored or checked like a real one.
    const auto here = remap_payload_references(RemoteEntity{std::string(kind), {}, 0, 0, false, payload, {}}, maps);
    if (!here || !here->payload) return std::nullopt;
    codec::Json content = content_of(*here->payload);
    if (const auto tags = content.find("tags"); tags != content.end() && tags->is_array()) {
        // Sorted after content_of, so that times already dropped cannot decide the order. Tags t2,
        // t1 then equal t1, t2; in the other lists the order remains part of the content.
        std::sort(tags->begin(), tags->end());
    }
    return content;
}

}  // namespace

bool same_content_here(std::string_view kind, const codec::Json& a, const codec::Json& b,
                       const EntityIdMappings& maps) {
    // Saves the remapping in the plain case, and lets equal payloads count as the same even when
    // they cannot be remapped.
    if (same_content(a, b)) return true;
    const auto left = content_here(kind, a, maps);
    const auto right = content_here(kind, b, maps);
    // Both must be present: two empty optionals compare equal, and without the test two unreadable
    // payloads would pass as the same content.
    return left && right && *left == *right;
}

// The version in cloud_sync_state goes before the envelope kept with the conflict, which is used
// only when there is no such row. The envelope is read first in either case, so a damaged one
// fails the call even where the row would have served.
ApiResult<RemoteEntity> conflict_cloud_version(db::Connection& connection, std::string_view account_id,
                                               const ConflictPayloadRow& conflict) {
    ASSIGN_OR_RETURN(auto stored,
                     conflict_record_corrupted(conflict.entity_kind, conflict.entity_id, conflict.remote_payload_json));
    ASSIGN_OR_RETURN(auto row, sql_optional<SyncedVersionRow>(connection, kSyncedVersion, std::string(account_id),
                                                              conflict.entity_kind, conflict.entity_id));
    if (!row) return stored;
    // The state row read here has no change cursor, so 1 is filled in, as for an entity rebuilt
    // from an envelope.
    RemoteEntity entity{conflict.entity_kind, conflict.entity_id, row->server_revision, 1, row->deleted != 0,
                        std::nullopt, row->synced_hash};
    if (row->synced_payload_json) {
        ASSIGN_OR_RETURN(entity.payload, stored_sync_json_corrupted(*row->synced_payload_json, "云端同步状态"));
    }
    // Needs the payload in place, hence after it is read. A row whose payload and digest do not
    // agree becomes an error instead of a version to choose.
    RETURN_IF_ERROR(verify_remote_content_hash(entity));
    return entity;
}

namespace {

// Mappings and states are loaded once and serve all the conflicts. An error in one conflict ends
// the whole call, so the caller gets no list with rows left out.
ApiResult<std::vector<CloudSyncConflictViewApi>> describe_conflicts_in(db::Connection& connection,
                                                                       const OpenDatabase& database,
                                                                       std::string_view account_id) {
    const std::string account(account_id);
    ASSIGN_OR_RETURN(const auto conflicts, sql_all<ConflictPayloadRow>(connection, kOpenConflicts, account));
    ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings(connection, account_id));
    ASSIGN_OR_RETURN(const auto states, load_cloud_sync_states(connection, account_id));
    NameReader names(connection, maps, account_id);
    std::vector<CloudSyncConflictViewApi> views;
    views.reserve(conflicts.size());
    for (const ConflictPayloadRow& conflict : conflicts) {
        ASSIGN_OR_RETURN(const auto cloud, conflict_cloud_version(connection, account_id, conflict));
        // Read now, not the copy kept when the conflict was found.
        ASSIGN_OR_RETURN(const auto local, collect_local_sync_entity(
                                               connection, database, maps, states, conflict.entity_kind,
                                               map_cloud_id_to_local(maps, conflict.entity_kind, conflict.entity_id)));
        // Null for a deleted version and also for one without a payload. It points into cloud,
        // which lives until the end of this pass.
        const codec::Json* cloud_payload = !cloud.deleted && cloud.payload ? &*cloud.payload : nullptr;
        CloudSyncConflictViewApi view{conflict.id, {}, {}, {}, {}, {}};
        ASSIGN_OR_RETURN(view.local, describe_local(names, conflict.entity_kind, conflict.entity_id, local));
        // Replaces the title that describe_local has just set, so it must come after it. The side
        // still counts as deleted, and the view's title is therefore taken from elsewhere.
        if (!local && conflict.message == kGaveUpMessage) view.local.title = kNotHereTitle;
        ASSIGN_OR_RETURN(view.cloud, describe_side(names, conflict.entity_kind, conflict.entity_id, cloud_payload));
        drop_equal_order(view);
        // The local version names the row while it lives, the cloud's does so when only that one
        // is left, and with both gone the last agreed name is looked up.
        if (!view.local.deleted) {
            view.title = view.local.title;
        } else if (cloud_payload) {
            view.title = view.cloud.title;
        } else {
            ASSIGN_OR_RETURN(view.title, title_of_gone(names, conflict));
        }
        // Uses the same connection, within the caller's open transaction, so changes it makes
        // there go with the rollback.
        ASSIGN_OR_RETURN(auto choices, possible_conflict_choices(connection, database, account_id, conflict));
        view.choices = std::move(choices.choices);
        view.note = std::move(choices.note);
        views.push_back(std::move(view));
    }
    return views;
}

}  // namespace

ApiResult<std::vector<CloudSyncConflictViewApi>> describe_open_conflicts(const OpenDatabase& database,
                                                                         std::string_view account_id) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // Immediate mode takes SQLite's write lock at the start: no other connection can write until
    // the rollback, and all views describe one state of the bank.
    ASSIGN_OR_RETURN(auto trial, checked(db::Transaction::begin(*connection, db::Transaction::Mode::immediate)));
    // Kept without a check on purpose of order: the rollback below runs for a failed description
    // as well as for a finished one. If the rollback itself fails, its error is returned in place
    // of the views.
    auto views = describe_conflicts_in(*connection, database, account_id);
    RETURN_IF_ERROR(checked(trial.rollback()));
    return views;
}

}  // namespace kevrano::api::cloud::sync
