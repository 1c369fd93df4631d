#include "api/cloud/sync/page_identities.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/folds.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/db_calls.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// The local row a pulled entity's natural key names, if any.
using LocalMatch = std::optional<std::string>;

ApiResult<LocalMatch> first_id(db::Connection& connection, std::string_view sql, const auto&... params) {
    return sql_optional<std::string>(connection, std::string(sql) + " LIMIT 1", params...);
}

ApiResult<LocalMatch> matched_local_id(db::Connection& connection, const EntityIdMappings& maps,
                                       const RemoteEntity& change) {
    const std::string_view kind = change.entityKind;
    if (change.deleted) return std::nullopt;
    if (kind == kKindTag || kind == kKindSubject) {
        ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
        return first_id(connection,
                        kind == kKindTag ? "SELECT id FROM tags WHERE name_key = ?"
                                         : "SELECT id FROM subjects WHERE name_key = ?",
                        key);
    }
    if (kind == kKindChapter) {
        ASSIGN_OR_RETURN(const std::string_view subject, required_payload_string(change, "subjectId"));
        ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
        return first_id(connection, "SELECT id FROM chapters WHERE subject_id = ? AND name_key = ?",
                        map_cloud_id_to_local(maps, kKindSubject, subject), key);
    }
    if (kind == kKindResource) {
        ASSIGN_OR_RETURN(const std::string_view hex, required_payload_string(change, "sha256Hex"));
        // The digest as bytes, so that the unique index on sha256 serves; text that is no digest
        // matches nothing.
        const auto digest = decode_content_hash(hex);
        if (!digest) return std::nullopt;
        return first_id(connection, "SELECT id FROM resources WHERE sha256 = ?", *digest);
    }
    return std::nullopt;
}





class IdentityMatcher {
public:
    IdentityMatcher(db::Connection& connection, std::string_view account_id, bool names_may_wait)
        : connection_(connection), account_(account_id), names_may_wait_(names_may_wait) {}

    ApiResult<PageIdentities> run(const PullResponse& page) {
        ASSIGN_OR_RETURN(maps_, load_cloud_entity_mappings_for_changes(connection_, account_, page.changes));
        ASSIGN_OR_RETURN(auto open, list_open_conflict_rows(connection_, account_));
        waiting_ = open.deferred;
        waiting_.insert(open.given_up.begin(), open.given_up.end());
        both_changed_ = std::move(open.both_changed);
        ASSIGN_OR_RETURN(auto name_waits, list_name_waits(connection_, account_));
        for (RemoteEntity& wait : name_waits) {
            std::string key = entity_key(wait.entityKind, wait.entityId);
            name_waits_.insert_or_assign(std::move(key), std::move(wait));
        }
        found_.open_or_waiting = std::move(open.content);
        found_.open_or_waiting.merge(open.deferred);
        // Deletions stand after every other change in the page's order: the newest revision is
        // what the page leaves of an entity.
        for (const RemoteEntity& change : page.changes) {
            if (!is_named_kind(change.entityKind)) continue;
            const std::string key = entity_key(change.entityKind, change.entityId);
            const auto [newest, first] = later_.try_emplace(key, &change);
            if (!first && newest->second->revision < change.revision) newest->second = &change;
            if (!change.deleted) continue;
            const auto [oldest, none] = deleted_in_page_.try_emplace(key, change.revision);
            if (!none) oldest->second = std::min(oldest->second, change.revision);
        }
        for (const auto& [key, deleted_at] : deleted_in_page_) {
            const RemoteEntity& newest = *later_.at(key);
            if (!newest.deleted && deleted_at < newest.revision && newest.entityKind != kKindSubject) {
                found_.revived.insert(key);
            }
        }
        for (const RemoteEntity& change : page.changes) RETURN_IF_ERROR(match(change));
        return std::move(found_);
    }

private:
    ApiResult<void> match(const RemoteEntity& change) {
        const std::string_view kind = change.entityKind;
        const std::string& cloud_id = change.entityId;
        std::string key = entity_key(kind, cloud_id);
        // An id paired only with itself whose row never arrived (its parent was missing then) is
        // matched again: by now a local entity of its name may be what it stands for.
        bool stale = false;
        bool known_gone = false;
        // Its deletion earlier in this page was taken for a duplicate of the one holding its name:
        // the version after it (a teacher kept it) is matched afresh.
        if (!change.deleted && found_.duplicates.erase(key) > 0) {
            found_.held_by_lower.erase(key);
            maps_.cloud_to_local.erase(key);
        }
        if (const auto mapped = maps_.cloud_to_local.find(key); mapped != maps_.cloud_to_local.end()) {
            if (change.deleted || !is_named_kind(kind) || mapped->second != cloud_id) return {};
            ASSIGN_OR_RETURN(const bool exists, local_row_exists(connection_, kind, cloud_id));
            if (exists) return {};
            // Synchronised alive and deleted here since: that deletion meets the pulled version as
            // any local change does, never another row of its name.
            ASSIGN_OR_RETURN(const auto deleted, read_cloud_deleted(connection_, account_, kind, cloud_id));
            if (deleted == std::optional<bool>(false) && !waiting_.contains(key)) return {};
            stale = true;
        } else if (!change.deleted && is_named_kind(kind) && map_local_id_to_cloud(maps_, kind, cloud_id) == cloud_id) {
            // A row under the pulled id, paired with nothing else, is the entity itself (uploaded
            // from here, its answer lost), whatever its name is by now: another row of that name
            // must not take the id from it.
            ASSIGN_OR_RETURN(const bool own, local_row_exists(connection_, kind, cloud_id));
            if (own) return pair(change, key, cloud_id);
            // Synchronised before and gone here since (its deletion not sent yet): still that
            // entity, never another row.
            ASSIGN_OR_RETURN(const auto state, read_cloud_deleted(connection_, account_, kind, cloud_id));
            known_gone = state.has_value() && !waiting_.contains(key);
        }
        ASSIGN_OR_RETURN(const LocalMatch named, unless_deleted_by_page_end(change));
        ASSIGN_OR_RETURN(const LocalMatch matched, unless_freed(change, named));
        const std::string local_id = matched.value_or(cloud_id);
        const std::string partner = map_local_id_to_cloud(maps_, kind, local_id);
        if (partner != cloud_id) {
            if (!matched && local_id == cloud_id) {
                // The row under its id became another entity's when this computer folded the two
                // under one name; a later version under a name of its own (a teacher kept it
                // elsewhere) is an entity again, on a row of its own.
                ASSIGN_OR_RETURN(const bool again, alive_after_its_deletion(change));
                if (again) return pair(change, std::move(key), base::new_uuid_v7());
            }
            ASSIGN_OR_RETURN(const bool partner_live, is_live(kind, partner));
            const bool tag_or_chapter = kind == kKindTag || kind == kKindChapter;
            // A tag or chapter alive again after the deletion this computer heard of (a teacher
            // kept it elsewhere against its fold into the lower one of its name) stays one of its
            // own: folding it again would undo that choice on every computer.
            if (matched && partner_live && partner < cloud_id && tag_or_chapter) {
                ASSIGN_OR_RETURN(const bool kept, alive_after_its_deletion(change));
                if (kept) return keep_apart(change, std::move(key), stale);
            }
            // Synchronised before and gone here since (its deletion not sent yet): the deletion meets
            // the pulled version as any local change does, never as another's duplicate, which would
            // lose a rename made elsewhere or, once its wait is over, bring it back unseen.
            if (known_gone) return {};
            // The row bears the name by a rename made here since, or its deletion waits for the
            // teacher: folding or handing the row on would lose that unseen. It meets the partner's
            // deletion as any local edit does, or the live one's name as a clash of its own.
            if (matched && (!partner_live || tag_or_chapter || kind == kKindSubject)) {
                ASSIGN_OR_RETURN(const bool renamed, renamed_here_since(change, partner));
                if (renamed && stale) RETURN_IF_ERROR(drop_mapping_of_cloud(connection_, account_, kind, cloud_id));
                if (renamed) return pair(change, std::move(key), cloud_id);
            }
            // The local entity already stands for another live cloud entity of this name: one name,
            // one local entity; the lower cloud id keeps it on every computer alike. Nothing of its
            // name here but a row under its id that stands for another cloud id: never written.
            // A local row that bears the pulled id and its name, yet was paired with another id
            // while this one was deleted, goes back to it like any other when it is the lower.
            if (!matched ? local_id == cloud_id : partner_live && partner < cloud_id) {
                // Children later in the page look for their local parent under it (not saved).
                maps_.cloud_to_local.insert_or_assign(key, local_id);
                if (matched) found_.held_by_lower.insert(key);
                found_.duplicates.insert_or_assign(std::move(key), local_id);
                return {};
            }
            // A row never synchronised joins the entity of its name once the whole pull is in: a
            // later page may still delete that one, which would take the row along.
            if (matched && partner == *matched && tag_or_chapter && names_may_wait_) {
                ASSIGN_OR_RETURN(const auto synced, read_cloud_deleted(connection_, account_, kind, partner));
                if (!synced) {
                    found_.joins_at_pull_end.insert(std::move(key));
                    return {};
                }
            }
            maps_.cloud_to_local.erase(entity_key(kind, partner));
            // A deleted one's row goes on as the pulled one's: what was held open on it is moot.
            if (!partner_live) {
                RETURN_IF_ERROR(close_open_rows_of(connection_, account_, kind, partner));
                found_.handed_on.insert(entity_key(kind, partner));
            }
        }
        if (stale) RETURN_IF_ERROR(drop_mapping_of_cloud(connection_, account_, kind, cloud_id));
        return pair(change, std::move(key), local_id);
    }

    ApiResult<void> keep_apart(const RemoteEntity& change, std::string key, bool stale) {
        const std::string_view kind = change.entityKind;
        if (stale) RETURN_IF_ERROR(drop_mapping_of_cloud(connection_, account_, kind, change.entityId));
        ASSIGN_OR_RETURN(const bool taken, local_row_exists(connection_, kind, change.entityId));
        found_.kept_apart.insert(key);
        return pair(change, std::move(key), taken ? base::new_uuid_v7() : change.entityId);
    }

    ApiResult<void> pair(const RemoteEntity& change, std::string key, const std::string& local_id) {
        const std::string_view kind = change.entityKind;
        const std::string& cloud_id = change.entityId;
        if (!change.deleted) paired_here_.insert(key);
        if (local_id != cloud_id) found_.merges.insert(std::move(key));
        RETURN_IF_ERROR(save_cloud_entity_mapping(connection_, account_, kind, local_id, cloud_id));
        insert_by_entity_key(maps_, kind, local_id, cloud_id);
        return {};
    }

    // One the page deletes holds no name by its end: it takes no row by its name.
    ApiResult<LocalMatch> unless_deleted_by_page_end(const RemoteEntity& change) {
        const auto newest = later_.find(entity_key(change.entityKind, change.entityId));
        if (newest != later_.end() && newest->second->deleted) return std::nullopt;
        return matched_local_id(connection_, maps_, change);
    }

    // A local row whose cloud entity this page, or its version waiting for the whole pull, renames
    // away from the name frees the name by then: the pulled entity is another one, whatever order
    // the pages hold. (One the page deletes hands its row on, as before.)
    ApiResult<LocalMatch> unless_freed(const RemoteEntity& change, const LocalMatch& local_id) {
        if (!local_id) return local_id;
        const std::string partner = map_local_id_to_cloud(maps_, change.entityKind, *local_id);
        const RemoteEntity* later = newest_known(entity_key(change.entityKind, partner));
        if (partner == change.entityId || !later || later->deleted) return local_id;
        ASSIGN_OR_RETURN(const std::string place, name_place(change, maps_));
        ASSIGN_OR_RETURN(const std::string later_place, name_place(*later, maps_));
        if (later_place == place) return local_id;
        return std::nullopt;
    }

    const RemoteEntity* newest_known(const std::string& key) const {
        if (const auto in_page = later_.find(key); in_page != later_.end()) return in_page->second;
        const auto waiting = name_waits_.find(key);
        return waiting == name_waits_.end() ? nullptr : &waiting->second;
    }

    // Whether the local row of `partner`, which the change matched by name, was agreed on under
    // another name (it holds this one by a rename not sent yet), or its edit here waits for the teacher.
    ApiResult<bool> renamed_here_since(const RemoteEntity& change, const std::string& partner) {
        if (both_changed_.contains(entity_key(change.entityKind, partner))) return true;
        return agreed_under_another_name(connection_, account_, change, partner);
    }

    // Also a deletion in this page, which its decision records only later.
    ApiResult<bool> alive_after_its_deletion(const RemoteEntity& change) {
        const auto in_page = deleted_in_page_.find(entity_key(change.entityKind, change.entityId));
        if (in_page != deleted_in_page_.end() && in_page->second < change.revision) return true;
        ASSIGN_OR_RETURN(const auto deleted_at,
                         sql_optional<std::int64_t>(connection_,
                                                    "SELECT server_revision FROM cloud_sync_state WHERE account_id = ? "
                                                    "AND entity_kind = ? AND entity_id = ? AND deleted = 1",
                                                    account_, change.entityKind, change.entityId));
        return deleted_at && *deleted_at < change.revision;
    }

    // Whether the service holds the cloud entity alive as far as this database last heard, or as
    // this page shows it: one the page deletes holds no name by its end.
    ApiResult<bool> is_live(std::string_view kind, const std::string& cloud_id) {
        const std::string key = entity_key(kind, cloud_id);
        if (const auto later = later_.find(key); later != later_.end() && later->second->deleted) return false;
        if (paired_here_.contains(key)) return true;
        ASSIGN_OR_RETURN(const auto deleted, read_cloud_deleted(connection_, account_, kind, cloud_id));
        return deleted.has_value() && !*deleted;
    }

    db::Connection& connection_;
    std::string account_;
    bool names_may_wait_;  // later pages of the same pull follow, and the page's name clashes may wait
    EntityIdMappings maps_;
    PageIdentities found_;
    KeySet paired_here_;  // live cloud entities this page paired
    KeySet waiting_;      // deferred applies, also those given up on
    KeySet both_changed_;  // open rows of a change made on both sides
    // The versions waiting for the whole pull over their names.
    std::unordered_map<std::string, RemoteEntity> name_waits_;
    // The newest change of each named entity of the page.
    std::unordered_map<std::string, const RemoteEntity*> later_;
    // The revision of the oldest deletion of each named entity in the page.
    std::unordered_map<std::string, std::int64_t> deleted_in_page_;
};

}  // namespace

bool is_named_kind(std::string_view kind) { return kind == kKindTag || kind == kKindSubject || kind == kKindChapter; }

ApiResult<std::string> name_place(const RemoteEntity& change, const EntityIdMappings& maps) {
    if (change.deleted) return std::string();
    ASSIGN_OR_RETURN(const std::string_view key, required_payload_string(change, "nameKey"));
    if (change.entityKind != kKindChapter) return std::string(key);
    ASSIGN_OR_RETURN(const std::string_view subject, required_payload_string(change, "subjectId"));
    return map_cloud_id_to_local(maps, kKindSubject, subject) + '\x1F' + std::string(key);
}

ApiResult<bool> local_row_exists(db::Connection& connection, std::string_view kind, const std::string& id) {
    const std::string_view sql = kind == kKindTag       ? "SELECT 1 FROM tags WHERE id = ?"
                                 : kind == kKindSubject ? "SELECT 1 FROM subjects WHERE id = ?"
                                                        : "SELECT 1 FROM chapters WHERE id = ?";
    ASSIGN_OR_RETURN(auto found, sql_optional<std::int64_t>(connection, sql, id));
    return found.has_value();
}

ApiResult<PageIdentities> match_identities(const OpenDatabase& database, std::string_view account_id,
                                           const PullResponse& page, bool names_may_wait) {
    return in_write_transaction(*database.pool, [&](db::Connection& connection) -> ApiResult<PageIdentities> {
        return IdentityMatcher(connection, account_id, names_may_wait).run(page);
    });
}

ApiResult<bool> match_waiting_identity(db::Connection& connection, std::string_view account_id,
                                       const RemoteEntity& entity) {
    PullResponse one;
    one.changes.push_back(entity);
    ASSIGN_OR_RETURN(const PageIdentities found, IdentityMatcher(connection, account_id, false).run(one));
    return found.duplicates.contains(entity_key(entity.entityKind, entity.entityId));
}

}  // namespace kevrano::api::cloud::sync
