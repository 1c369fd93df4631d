#pragma once
// The entities synchronisation cannot settle by itself, one open row per account and entity:
// content conflicts (both sides changed) wait for the user; deferred applies (a pulled entity
// whose parent has not arrived) are replayed by every run until they apply or turn into
// content conflicts.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

inline constexpr std::string_view kContentConflict = "content";
inline constexpr std::string_view kDeferredApply = "deferred_apply";

inline constexpr std::string_view kPulledConflictMessage = "本机和云端都修改了这一项，已停止自动覆盖并保留双方内容。";
inline constexpr std::string_view kReplayConflictMessage =
    "等待自动补全期间本机出现了不同内容，已停止覆盖并保留双方内容。";
inline constexpr std::string_view kNameClashMessage =
    "云端的这一项与本机另一项同名，无法自动合并，已停止覆盖并保留双方内容。";
// A deferred apply that a whole pull did not complete: shown to the teacher, yet still completed
// by a later run when what it waits for arrives after all.
inline constexpr std::string_view kGaveUpMessage =
    "云端内容所依赖的科目、章节、标签或图片在一次完整同步后仍未出现（可能已在云端删除），已停止等待并保留云端内容。";
// A name clash met while later pages of the pull may still rename the row holding the name: a
// deferred apply under this message, decided once the whole pull is in (never by a replay).
inline constexpr std::string_view kNameWaitMessage = "云端的这一项与本机另一项同名，收齐云端的其余改动后将自动处理。";
// "云端内容等待依赖数据后自动补全：{error}".
std::string deferred_apply_message(std::string_view error);

// A write that failed because a parent has not arrived yet.
bool is_missing_parent(const ApiError& error);

// Updates every open row of the entity (a deferral over a deferral keeps the first local text)
// or inserts one. The entity is as received, in cloud ids.
ApiResult<void> record_sync_conflict(db::Connection& connection, std::string_view account_id,
                                     const RemoteEntity& entity, std::string_view conflict_kind,
                                     const LocalSyncEntity* local, std::string_view message);
// Inserts the entity's row when the caller knows it has no open one: the lookup of
// record_sync_conflict reads every open row of the account.
ApiResult<void> open_sync_conflict(db::Connection& connection, std::string_view account_id,
                                   const RemoteEntity& entity, std::string_view conflict_kind,
                                   const LocalSyncEntity* local, std::string_view message);
// Settles the entity's open deferred apply, also one given up on.
ApiResult<void> resolve_deferred_apply(db::Connection& connection, std::string_view account_id,
                                       std::string_view kind, std::string_view cloud_id);
// Entity keys (kind, U+001F, cloud id) of the account's open rows of one kind.
ApiResult<std::unordered_set<std::string>> list_open_conflict_keys(db::Connection& connection,
                                                                   std::string_view account_id,
                                                                   std::string_view conflict_kind);

// The entity keys of all the account's open rows, read in one pass.
struct OpenConflictKeys {
    std::unordered_set<std::string> content;   // given up on included
    std::unordered_set<std::string> deferred;
    std::unordered_set<std::string> given_up;  // content rows that were deferred applies
    // Content rows of a change made on both sides (a deletion met by an edit here among them),
    // not of a deletion held for what still uses it.
    std::unordered_set<std::string> both_changed;
};
ApiResult<OpenConflictKeys> list_open_conflict_rows(db::Connection& connection, std::string_view account_id);

// The content digest of the local entity each open wait (a deferred apply, also one given up on)
// kept when it began, by entity key; waits that kept none are left out.
ApiResult<std::unordered_map<std::string, std::string>> list_waiting_local_digests(db::Connection& connection,
                                                                                   std::string_view account_id);

// Turns the deferred applies last recorded before `before_ms` into content conflicts with
// kGaveUpMessage; returns how many.
ApiResult<std::uint64_t> give_up_deferred_applies(const OpenDatabase& database, std::string_view account_id,
                                                  std::int64_t before_ms);

// The pulled versions waiting for the whole pull because of their names, in cloud ids, in the
// order they began to wait.
ApiResult<std::vector<RemoteEntity>> list_name_waits(db::Connection& connection, std::string_view account_id);

struct DeferredReplayOutcome {
    std::uint64_t completed = 0;
    std::uint64_t became_conflicts = 0;
    std::uint64_t still_waiting = 0;
};

// One IMMEDIATE transaction per waiting entity (deferred, or given up on), parents first; each decides on the local entity
// as it stands inside its transaction.
ApiResult<DeferredReplayOutcome> replay_deferred_applies(const OpenDatabase& database, std::string_view account_id);

}  // namespace kevrano::api::cloud::sync
