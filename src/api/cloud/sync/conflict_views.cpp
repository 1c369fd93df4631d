#include "api/cloud/sync/conflict_views.hpp"

#include <optional>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/states.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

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

constexpr std::string_view kDeletedTitle = "（已删除）";
// A wait given up on for something this bank never held: nothing here was deleted.
constexpr std::string_view kNotHereTitle = "（本机没有）";
constexpr std::size_t kTitleLength = 40;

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

std::string text_member(const codec::Json& payload, std::string_view member) {
    const auto found = payload.find(member);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// At most kTitleLength characters, cut on a UTF-8 boundary.
std::string shortened(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (chars++ == kTitleLength) return std::string(text.substr(0, at)) + "…";
    }
    return std::string(text);
}

// Reads the names that a payload refers to by cloud id from the local bank; an entity the bank
// does not hold shows its id.
class NameReader {
public:
    NameReader(db::Connection& connection, const EntityIdMappings& maps) : connection_(connection), maps_(maps) {}

    ApiResult<std::string> name(std::string_view kind, std::string_view cloud_id) {
        const std::string local_id = map_cloud_id_to_local(maps_, kind, cloud_id);
        const std::string_view sql = kind == "subject" ? kSubjectName : kind == "chapter" ? kChapterName : kTagName;
        ASSIGN_OR_RETURN(auto found, sql_optional<std::string>(connection_, sql, local_id));
        return found ? std::move(*found) : std::string(cloud_id);
    }

private:
    db::Connection& connection_;
    const EntityIdMappings& maps_;
};

ApiResult<std::string> question_tag_names(NameReader& names, const codec::Json& payload) {
    std::string joined;
    const auto tags = payload.find("tags");
    if (tags == payload.end() || !tags->is_array()) return joined;
    for (const auto& tag : *tags) {
        if (!tag.is_object()) continue;
        ASSIGN_OR_RETURN(auto name, names.name("tag", text_member(tag, "tagId")));
        joined += (joined.empty() ? "" : "、") + name;
    }
    return joined;
}

// The payload (in cloud ids) in words: the kind's title member and the fields a teacher tells
// the two versions apart by.
ApiResult<ConflictSideApi> describe_payload(NameReader& names, std::string_view kind, const codec::Json& payload) {
    ConflictSideApi side{std::string(kind), false, {}, {}};
    auto add = [&](std::string_view label, std::string value) { side.fields.push_back({std::string(label), std::move(value)}); };
    if (kind == "question") {
        const std::string stem = text_member(payload, "stemPlain");
        side.title = shortened(stem);
        add("题干", stem);
        add("选项", text_member(payload, "optionsPlain"));
        add("答案", text_member(payload, "answerPlain"));
        ASSIGN_OR_RETURN(auto chapter, names.name("chapter", text_member(payload, "chapterId")));
        add("章节", std::move(chapter));
        ASSIGN_OR_RETURN(auto tags, question_tag_names(names, payload));
        add("标签", std::move(tags));
        if (payload.contains("deletedAtMs") && !payload["deletedAtMs"].is_null()) add("状态", "在回收站中");
    } else if (kind == "resource") {
        side.title = text_member(payload, "originalFilename");
        if (side.title.empty()) side.title = text_member(payload, "sha256Hex");
        add("类型", text_member(payload, "mimeType"));
    } else {
        side.title = text_member(payload, "name");
        add("名称", side.title);
        if (kind == "chapter") {
            ASSIGN_OR_RETURN(auto subject, names.name("subject", text_member(payload, "subjectId")));
            add("所属学科", std::move(subject));
        }
    }
    return side;
}

ApiResult<ConflictSideApi> describe_side(NameReader& names, std::string_view kind, const codec::Json* payload) {
    if (!payload) return ConflictSideApi{std::string(kind), true, std::string(kDeletedTitle), {}};
    return describe_payload(names, kind, *payload);
}

// A local image the service already holds carries no payload: it is described by its id.
ApiResult<ConflictSideApi> describe_local(NameReader& names, std::string_view kind,
                                          const std::optional<LocalSyncEntity>& local) {
    if (local && !local->payload) return ConflictSideApi{std::string(kind), false, local->local_id, {}};
    return describe_side(names, kind, local ? &*local->payload : nullptr);
}

}  // namespace

ApiResult<RemoteEntity> conflict_cloud_version(db::Connection& connection, std::string_view account_id,
                                               const ConflictPayloadRow& conflict) {
    ASSIGN_OR_RETURN(auto stored,
                     conflict_record_corrupted(conflict.entity_kind, conflict.entity_id, conflict.remote_payload_json));
    ASSIGN_OR_RETURN(auto row, sql_optional<SyncedVersionRow>(connection, kSyncedVersion, std::string(account_id),
                                                              conflict.entity_kind, conflict.entity_id));
    if (!row) return stored;
    RemoteEntity entity{conflict.entity_kind, conflict.entity_id, row->server_revision, 1, row->deleted != 0,
                        std::nullopt, row->synced_hash};
    if (row->synced_payload_json) {
        ASSIGN_OR_RETURN(entity.payload, stored_sync_json_corrupted(*row->synced_payload_json, "云端同步状态"));
    }
    RETURN_IF_ERROR(verify_remote_content_hash(entity));
    return entity;
}

ApiResult<std::vector<CloudSyncConflictViewApi>> describe_open_conflicts(const OpenDatabase& database,
                                                                         std::string_view account_id) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    const std::string account(account_id);
    ASSIGN_OR_RETURN(const auto conflicts, sql_all<ConflictPayloadRow>(*connection, kOpenConflicts, account));
    ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings(*connection, account_id));
    ASSIGN_OR_RETURN(const auto states, load_cloud_sync_states(*connection, account_id));
    NameReader names(*connection, maps);
    std::vector<CloudSyncConflictViewApi> views;
    views.reserve(conflicts.size());
    for (const ConflictPayloadRow& conflict : conflicts) {
        ASSIGN_OR_RETURN(const auto cloud, conflict_cloud_version(*connection, account_id, conflict));
        // Read now, not the copy kept when the conflict was found.
        ASSIGN_OR_RETURN(const auto local,
                         collect_local_sync_entity(*connection, database, maps, states, conflict.entity_kind,
                                                   map_cloud_id_to_local(maps, conflict.entity_kind,
                                                                         conflict.entity_id)));
        const codec::Json* cloud_payload = !cloud.deleted && cloud.payload ? &*cloud.payload : nullptr;
        CloudSyncConflictViewApi view{conflict.id, {}, {}, {}};
        ASSIGN_OR_RETURN(view.local, describe_local(names, conflict.entity_kind, local));
        if (!local && conflict.message == kGaveUpMessage) view.local.title = kNotHereTitle;
        ASSIGN_OR_RETURN(view.cloud, describe_side(names, conflict.entity_kind, cloud_payload));
        view.title = !view.local.deleted ? view.local.title : cloud_payload ? view.cloud.title : conflict.entity_id;
        views.push_back(std::move(view));
    }
    return views;
}

}  // namespace kevrano::api::cloud::sync
