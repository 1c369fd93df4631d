#include "api/cloud/sync/push.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "api/cloud/requests.hpp"
#include "api/cloud/sync/apply.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflict_views.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page_reader.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/cloud/sync/unheld_changes.hpp"
#include "api/db_calls.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kDeleteState =
    "DELETE FROM cloud_sync_state WHERE account_id = ? AND entity_kind = ? AND entity_id = ?";
constexpr std::string_view kDeleteMapping =
    "DELETE FROM cloud_entity_mappings WHERE account_id = ? AND entity_kind = ? AND cloud_entity_id = ?";

constexpr std::string_view kPushConflictMessage = "上传时发现云端已有更新，已停止覆盖并保留双方内容。";

ApiError response_invalid(std::string message) { return api_error("CLOUD_RESPONSE_INVALID", std::move(message)); }

struct IndexEntry {
    std::string key;
    std::optional<std::string> local_id;
    bool deleted = false;
    std::size_t position = 0;  // in the request body's changes
};

using RequestIndex = std::unordered_map<std::string, IndexEntry>;

RequestIndex request_index(const std::vector<PushMutation>& batch, const LocalEntityMap& local) {
    RequestIndex index;
    for (std::size_t position = 0; position < batch.size(); ++position) {
        const PushMutation& m = batch[position];
        IndexEntry entry{entity_key(m.entityKind, m.entityId), std::nullopt, m.deleted, position};
        if (auto found = local.find(entry.key); found != local.end()) entry.local_id = found->second.local_id;
        index.insert_or_assign(m.mutationId, std::move(entry));
    }
    return index;
}


struct KeyParts {
    std::string_view kind;
    std::string_view id;
};

std::optional<KeyParts> split_key(std::string_view key) {
    const auto separator = key.find('\x1F');
    if (separator == std::string_view::npos) return std::nullopt;
    return KeyParts{key.substr(0, separator), key.substr(separator + 1)};
}

class BatchWriter {
public:
    BatchWriter(db::Connection& connection, const OpenDatabase& database, std::string_view account_id,
                const LocalEntityMap& local, const codec::Json& sent, PushCounts& counts)
        : connection_(connection),
          database_(database),
          account_(account_id),
          local_(local),
          sent_(sent),
          counts_(counts) {}

    ApiResult<void> handle(PushResult& result, const RequestIndex& index) {
        auto entry = index.find(result.mutationId);
        if (entry == index.end()) return std::unexpected(response_invalid("云服务返回了未知的同步请求标识。"));
        const bool known = result.status == "applied" || result.status == "conflict" || result.status == "merged";
        if (!known || (!result.current && !result.unheld)) {
            return std::unexpected(response_invalid("云服务返回了无法识别的同步状态。"));
        }
        if (result.unheld) return take_unheld(entry->second, *result.unheld);
        RETURN_IF_ERROR(verify_remote_content_hash(*result.current));
        RemoteEntity current = std::move(*result.current);
        without_tag_names(current);
        if (auto parts = split_key(entry->second.key)) {
            RETURN_IF_ERROR(forget_pushed_digest(connection_, account_, parts->kind, parts->id));
        }
        if (result.status == "applied") {
            RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, current));
            ++counts_.uploaded;
            counts_.applied.push_back({current.changeCursor, entity_key(current.entityKind, current.entityId)});
        } else if (result.status == "conflict") {
            ASSIGN_OR_RETURN(const bool agreed, same_as_sent(entry->second, current));
            if (agreed) return take_agreed(entry->second, current);
            const auto mine = sent_entity(entry->second);
            RETURN_IF_ERROR(record_sync_conflict(connection_, account_, current, "content", mine ? &*mine : nullptr,
                                                 kPushConflictMessage));
            RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, current));
            ++counts_.conflicts;
        } else if (entry->second.local_id) {
            RETURN_IF_ERROR(merge_into_local(entry->second, *entry->second.local_id, current));
        } else if (entry->second.deleted) {
            RETURN_IF_ERROR(merge_deletion(entry->second, current));
        } else {
            return std::unexpected(response_invalid("云服务合并结果缺少本地实体。"));
        }
        return {};
    }

private:
    // The service's version this computer cannot hold costs its entity alone, as on a pulled page;
    // the local version waits until the teacher keeps it over the service's.
    ApiResult<void> take_unheld(const IndexEntry& entry, const UnheldChange& unheld) {
        if (auto parts = split_key(entry.key)) {
            RETURN_IF_ERROR(forget_pushed_digest(connection_, account_, parts->kind, parts->id));
        }
        ASSIGN_OR_RETURN(const std::uint64_t kept,
                         record_unheld_changes(connection_, database_, account_, std::span(&unheld, 1)));
        counts_.conflicts = base::saturating_add(counts_.conflicts, kept);
        return {};
    }

    // A push refused as stale is a conflict only when the service holds other content than was
    // sent: the same edit made on two computers at once is one version.
    ApiResult<bool> same_as_sent(const IndexEntry& entry, const RemoteEntity& current) {
        if (entry.deleted || current.deleted) return entry.deleted && current.deleted;
        const codec::Json& payload = sent_["changes"][entry.position]["payload"];
        if (payload.is_null() || !current.payload) return false;
        if (!maps_) {
            ASSIGN_OR_RETURN(auto loaded, load_cloud_entity_mappings(connection_, account_));
            maps_ = std::move(loaded);
        }
        return same_content_here(current.entityKind, payload, *current.payload, *maps_);
    }

    // Agreed on the service's version: its revision is the base from now on and, where the local
    // entity still lives, its bytes are taken, so that no side uploads the twin again.
    ApiResult<void> take_agreed(const IndexEntry& entry, const RemoteEntity& current) {
        if (!entry.local_id || current.deleted) return upsert_cloud_sync_state(connection_, account_, current);
        return merge_into_local(entry, *entry.local_id, current, false);
    }

    // The local entity as it was sent: the collection keeps its ids and digest, the request body
    // its payload.
    std::optional<LocalSyncEntity> sent_entity(const IndexEntry& entry) const {
        auto found = local_.find(entry.key);
        if (found == local_.end()) return std::nullopt;
        LocalSyncEntity entity{found->second.entity_kind, found->second.local_id, found->second.cloud_id,
                               found->second.content_hash, std::nullopt};
        const codec::Json& payload = sent_["changes"][entry.position]["payload"];
        if (!payload.is_null()) entity.payload = payload;
        return entity;
    }

    ApiResult<void> merge_into_local(const IndexEntry& entry, const std::string& local_id,
                                     const RemoteEntity& current, bool merged = true) {
        // An edit saved while the batch was on its way must not be overwritten by the merged version;
        // read before the new pairing, so that the hash is taken with the ids it was sent with.
        ASSIGN_OR_RETURN(auto now, collect_local_sync_entity(connection_, database_, account_, {},
                                                             current.entityKind, local_id));
        auto sent = local_.find(entry.key);
        bool edited_meanwhile = sent != local_.end() && (!now || now->content_hash != sent->second.content_hash);
        RETURN_IF_ERROR(
            save_cloud_entity_mapping(connection_, account_, current.entityKind, local_id, current.entityId));
        std::string message(kPushConflictMessage);
        if (!edited_meanwhile) {
            ASSIGN_OR_RETURN(auto maps, load_cloud_entity_mappings(connection_, account_));
            ASSIGN_OR_RETURN(auto rewritten, remap_payload_references(current, maps));
            RETURN_IF_ERROR(sql_run(connection_, "SAVEPOINT cloud_merged_apply"));
            auto applied = apply_remote_entity(connection_, database_.paths, rewritten);
            if (!applied) RETURN_IF_ERROR(sql_run(connection_, "ROLLBACK TO SAVEPOINT cloud_merged_apply"));
            RETURN_IF_ERROR(sql_run(connection_, "RELEASE SAVEPOINT cloud_merged_apply"));
            if (!applied && !is_refused_version(applied.error())) return std::unexpected(applied.error());
            // What the service merged into fails this bank's rules: the local version stays beside it.
            if (!applied) {
                edited_meanwhile = true;
                message = applied.error().message;
            }
        }
        if (edited_meanwhile) {
            RETURN_IF_ERROR(
                record_sync_conflict(connection_, account_, current, "content", now ? &*now : nullptr, message));
        }
        if (auto parts = split_key(entry.key); parts && parts->id != current.entityId) {
            RETURN_IF_ERROR(sql_run(connection_, kDeleteState, std::string(account_), std::string(parts->kind),
                                    std::string(parts->id)));
        }
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, current));
        if (edited_meanwhile) {
            ++counts_.conflicts;
        } else if (merged) {
            counted_merge();
        }
        return {};
    }

    ApiResult<void> merge_deletion(const IndexEntry& entry, const RemoteEntity& current) {
        auto parts = split_key(entry.key);
        if (!parts) return std::unexpected(response_invalid("本地同步实体标识无效。"));
        if (parts->kind != current.entityKind || parts->id == current.entityId) {
            return std::unexpected(response_invalid("云服务返回的合并身份与本地删除记录不一致。"));
        }
        const std::string kind(parts->kind);
        const std::string id(parts->id);
        RETURN_IF_ERROR(sql_run(connection_, kDeleteState, std::string(account_), kind, id));
        RETURN_IF_ERROR(sql_run(connection_, kDeleteMapping, std::string(account_), kind, id));
        RETURN_IF_ERROR(upsert_cloud_sync_state(connection_, account_, current));
        counted_merge();
        return {};
    }

    void counted_merge() {
        ++counts_.uploaded;
        ++counts_.merged;
    }

    db::Connection& connection_;
    const OpenDatabase& database_;
    std::string_view account_;
    const LocalEntityMap& local_;
    const codec::Json& sent_;
    PushCounts& counts_;
    std::optional<EntityIdMappings> maps_;  // read at the first stale answer
};

ApiResult<void> push_batch(std::vector<PushMutation> batch, CloudClientState& cloud, const OpenDatabase& database,
                           std::string_view account_id, const CloudSessionSnapshot& snapshot,
                           const LocalEntityMap& local, PushCounts& counts) {
    const RequestIndex index = request_index(batch, local);
    const std::size_t sent_count = batch.size();
    RETURN_IF_ERROR(record_pushed_digests(*database.pool, account_id, batch));
    const codec::Json body = push_request_body(std::move(batch));
    ASSIGN_OR_RETURN(const auto reply,
                     authorized_cloud_exchange(cloud, HttpMethod::post, "/api/v1/sync/push", &body, &snapshot));
    if (reply.status < 200 || reply.status > 299) return std::unexpected(cloud_error_reply(reply));
    auto answer = read_push_answer_text(reply.body);
    if (!answer) return std::unexpected(cloud_response_invalid(answer.error()));
    if (answer->results.size() != sent_count) {
        return std::unexpected(response_invalid("云服务返回的同步结果数量不一致。"));
    }
    PushCounts batch_counts;
    RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<void> {
        BatchWriter writer(connection, database, account_id, local, body, batch_counts);
        for (PushResult& result : answer->results) RETURN_IF_ERROR(writer.handle(result, index));
        return {};
    }));
    counts.uploaded = base::saturating_add(counts.uploaded, batch_counts.uploaded);
    counts.merged = base::saturating_add(counts.merged, batch_counts.merged);
    counts.conflicts = base::saturating_add(counts.conflicts, batch_counts.conflicts);
    std::ranges::move(batch_counts.applied, std::back_inserter(counts.applied));
    return {};
}

}  // namespace

std::int64_t cursor_past_own_uploads(std::int64_t cursor, std::vector<AppliedUpload> applied) {
    std::ranges::sort(applied, {}, &AppliedUpload::change_cursor);
    for (std::size_t i = 1; i < applied.size(); ++i) {
        if (applied[i].change_cursor == applied[i - 1].change_cursor && applied[i].key != applied[i - 1].key) {
            return cursor;
        }
    }
    std::int64_t past = cursor;
    std::size_t entries = 0;
    for (const AppliedUpload& upload : applied) {
        if (upload.change_cursor <= past) continue;
        if (upload.change_cursor != past + 1) break;
        ++past;
        ++entries;
    }
    return entries >= 2 ? past : cursor;
}

std::uint64_t push_mutation_size(const PushMutation& mutation) {
    if (!mutation.payload) return codec::json_value_text(push_mutation_json(mutation)).size();
    // The compact text with the payload in place of its null, without copying the payload.
    PushMutation envelope{mutation.mutationId, mutation.entityKind, mutation.entityId, mutation.baseRevision,
                          mutation.deleted,    std::nullopt,        mutation.contentHash};
    constexpr std::uint64_t kNullText = 4;
    return codec::json_value_text(push_mutation_json(envelope)).size() - kNullText +
           codec::json_value_text(*mutation.payload).size();
}

ApiResult<std::vector<std::vector<PushMutation>>> batch_push_mutations(std::vector<PushMutation> mutations) {
    std::vector<std::vector<PushMutation>> batches;
    std::vector<PushMutation> current;
    std::uint64_t estimate = 32;
    for (PushMutation& mutation : mutations) {
        const std::uint64_t size = push_mutation_size(mutation);
        if (size > kPushBatchBytes - 1) {
            return std::unexpected(
                api_error("CLOUD_SYNC_ITEM_TOO_LARGE", "单项题目或图片超过云同步传输上限。"));
        }
        const std::uint64_t grown = base::saturating_add(estimate, base::saturating_add(size, 1));
        if (!current.empty() && (current.size() >= kPushBatchMutations || grown > kPushBatchBytes)) {
            batches.push_back(std::move(current));
            current.clear();
            estimate = 32;
        }
        current.push_back(std::move(mutation));
        estimate = base::saturating_add(estimate, base::saturating_add(size, 1));
    }
    if (!current.empty()) batches.push_back(std::move(current));
    return batches;
}

ApiResult<PushCounts> push_local_changes(std::vector<PushMutation> mutations, CloudClientState& cloud,
                                         const OpenDatabase& database, std::string_view account_id,
                                         const CloudSessionSnapshot& snapshot, const LocalEntityMap& local) {
    ASSIGN_OR_RETURN(auto batches, batch_push_mutations(std::move(mutations)));
    PushCounts counts;
    for (auto& batch : batches) {
        RETURN_IF_ERROR(push_batch(std::move(batch), cloud, database, account_id, snapshot, local, counts));
    }
    return counts;
}

}  // namespace kevrano::api::cloud::sync
