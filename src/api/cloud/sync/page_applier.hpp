#pragma once
// The apply transaction of a pulled page, one change at a time: the decisions (page.cpp), the
// writes under savepoints and what waits for the page's end or the whole pull
// (page_writes.cpp), and the folds of two entities of one name (page_folds.cpp).
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/folds.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/page.hpp"
#include "api/cloud/sync/page_identities.hpp"
#include "api/cloud/sync/prepared_changes.hpp"
#include "api/cloud/sync/states.hpp"
#include "api/error.hpp"
#include "api/state.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

// The synchronised states of a page's keys and the pairings it is decided by.
struct DecisionBasis {
    SyncStates states;
    EntityIdMappings maps;
};

// Writes the pulled changes of one page, one at a time inside the apply transaction: each applied,
// kept as a conflict, held back or left for the page's end.
class PageApplier {
public:
    PageApplier(db::Connection& connection, const OpenDatabase& database, std::string_view account_id,
                LocalEntityMap local, DecisionBasis basis, const PageIdentities& identities, PulledPageCounts& counts,
                ClashesAtEnd clashes, bool more_pages)
        : connection_(connection),
          database_(database),
          account_(account_id),
          local_(std::move(local)),
          identities_(identities),
          counts_(counts),
          states_(std::move(basis.states)),
          maps_(std::move(basis.maps)),
          clashes_(clashes),
          more_pages_(more_pages) {}

    // What the page's changes are decided on besides its basis: the conflicts and the pushes.
    ApiResult<void> load(std::span<const RemoteEntity> changes, std::span<const std::optional<std::string>> texts);

    // Counted when it came in: this computer's own uploads coming back, and versions the page
    // already holds newer, bring nothing.
    ApiResult<void> apply(const RemoteEntity& change);

    // What waits for the rest of its page: a deletion of what local rows still use (sorted before
    // the questions that may leave it) and a write whose name a local row still holds (a later
    // change may rename it).
    // The deletions go first, so that a write meets a holder whose deletion is held as deleted, as
    // it meets a chapter's, whatever order the service fed the two in.
    ApiResult<void> finish();

private:
    ApiResult<void> decide(const RemoteEntity& change);

    // The local side of a key as the decisions see it: collected before the transaction, or left
    // by an earlier change of this page, which stands for itself instead of a copy of its payload.
    struct LocalSide {
        const LocalSyncEntity* collected = nullptr;
        const RemoteEntity* pulled = nullptr;

        explicit operator bool() const { return collected || pulled; }
        const std::string& content_hash() const { return pulled ? pulled->contentHash : collected->content_hash; }
        // In cloud ids; none for an image the service already holds.
        const codec::Json* payload() const {
            const std::optional<codec::Json>* held = pulled      ? &pulled->payload
                                                     : collected ? &collected->payload
                                                                 : nullptr;
            return held && *held ? &**held : nullptr;
        }
    };

    enum class Agreement { none, same_content, no_news };

    // Versions that differ only in times, counters, the names of their tags or the cloud id of a tag
    // or chapter whose row here went on as another one (two of one name became one) are no
    // conflict: the pulled one holds the local content, or the local one that last agreed on (both
    // are written over), or the pulled one brings nothing new (the local edit stays).
    ApiResult<Agreement> agreement(const RemoteEntity& change, const LocalSide& local, bool synced_alive);

    LocalSide local_side(const std::string& key) const;

    std::string local_id(const LocalSide& local, const RemoteEntity& change) const;

    // A wait may overwrite the local entity it met, never an edit saved here since.
    bool edited_since_wait(const std::string& key, const LocalSide& local) const;

    // The local entity a conflict keeps beside the pulled change, when there is one.
    std::optional<LocalSyncEntity> local_entity(const LocalSide& local, const RemoteEntity& change) const;

    // A duplicate is neither written nor a conflict: its state is kept as the service holds it, so
    // that the push deletes it on the service while the local entity stays with the lower id.
    ApiResult<void> take_as_agreed(const RemoteEntity& change, bool deferred);

    // Deletions sort before upserts, so a page may bring an entity's newer deletion before an older
    // version of it; that version is gone on the service and must not come back here.
    static bool is_superseded(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return state && state->server_revision > change.revision;
    }

    // The service's feed echoes what this database pushed; a change that is exactly the agreed
    // version brings no news even when the bank was edited again meanwhile, whatever its revision.
    static bool is_own_echo(const RemoteEntity& change, const CloudSyncStateRow* state) {
        return is_agreed_version(change, state);
    }

    bool is_pushed_echo(const RemoteEntity& change, const std::string& key) const;

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                                  std::string_view message = kPulledConflictMessage);

    ApiResult<void> keep_conflict(const RemoteEntity& change, const std::string& key, const LocalSyncEntity* local,
                                  std::string_view message = kPulledConflictMessage);

    // Only the page's own conflicts can open rows while it is applied, so an entity in none of
    // the page's open sets needs no look for its open row.
    ApiResult<void> record_conflict(const RemoteEntity& change, const std::string& key, std::string_view conflict_kind,
                                    const LocalSyncEntity* local, std::string_view message);

    // The copy the decisions read follows the table, so that an entity met twice in one page is
    // decided on the state its first change left.
    // A pulled version also settles what was last pushed of the entity: it is that push, or what
    // the service holds instead of it or after it.
    ApiResult<void> record_state(const RemoteEntity& change);

    // False when the write waits for a parent and became a deferred apply, or is held back as a
    // conflict: a name another local entity holds, or a deletion of what local rows still use.
    ApiResult<bool> write_under_savepoint(const RemoteEntity& change, const RemoteEntity& rewritten,
                                          const LocalSide& local);

    // Waits for the page's end; false, as the write is not made yet.
    bool to_page_end(const RemoteEntity& change);
    // An older version later in the page stays superseded by a deletion that waits.
    bool behind_waiting_deletion(const RemoteEntity& change, const std::string& key) const;

    // Alive again after its deletion (a teacher kept it elsewhere) under the name of a lower live
    // one: folding it into that one would undo the keep, whatever order the computers sync in.
    bool kept_against_holder(const RemoteEntity& change, const std::string& key);

    // The pulled version waits as a deferred apply; the state moves on to it, so the push holds
    // the entity back until the wait is settled.
    ApiResult<void> wait(const RemoteEntity& change, const std::string& key, const LocalSide& local,
                         std::string_view message);

    bool waits_for_the_pull() const { return clashes_ == ClashesAtEnd::may_wait && more_pages_; }

    // A later page may rename the chapter or tag holding the name away, or the holder's own
    // rename is waiting for the rest of the pull (names passed round over several pages): the
    // clash is decided once the whole pull is in, on the bank it leaves.
    ApiResult<bool> waits_for_whole_pull(const RemoteEntity& change);

    // The write's own failure, if any; the savepoint's steps failing are an error of their own.
    // A question written as its payload keeps its digest for the upload step there and then.
    ApiResult<std::optional<ApiError>> try_write(const RemoteEntity& rewritten);

    // Whether every id the written question names stands for itself both ways, as the upload step
    // rewrites it toward the service's ids.
    bool names_itself(const RemoteEntity& written) const;

    ApiResult<void> keep_digest(const RemoteEntity& written);

    // A name held by a row whose own write waiting at the page's end leaves it is no clash: that
    // write goes first. Rows swapping names meet each other; the one being written then steps
    // aside until its own write comes back to it. True when the pulled version was written.
    ApiResult<bool> write_past_leaving_holder(const RemoteEntity& change, const RemoteEntity& rewritten);

    // The holder's write of this page, not yet decided or being written, that gives it another name.
    ApiResult<const RemoteEntity*> waiting_write_leaving(const NameHolder& holder, const RemoteEntity& change);

    // A chapter or tag whose name another local row holds: the two rows become one, as every
    // computer makes them. True when the pulled version was written (it keeps the name), false when
    // it is the other's duplicate (agreed, never written); none when nothing holds the name.
    ApiResult<std::optional<bool>> fold_name_clash(const RemoteEntity& change);

    // Whether the pulled chapter or tag was changed since it was made (a later version than its
    // first), or bears another name than this bank last agreed on for it.
    ApiResult<bool> changed_since_made(const RemoteEntity& change);
    // Whether a pulled question drops a link the local question holds to a tag renamed here since
    // it was agreed on, or held here against its deletion: the link may have gone with that tag's
    // deletion elsewhere, which the teacher here settles, so the question asks instead of losing
    // its tag unseen.
    ApiResult<bool> drops_link_to_tag_renamed_here(const RemoteEntity& change, const LocalSide& local);

    // The pulled version (in local ids) written under a name set apart.
    ApiResult<std::optional<bool>> set_pulled_apart(const RemoteEntity& rewritten);

    // The holder under a name set apart, then the pulled version written.
    ApiResult<std::optional<bool>> set_holder_apart(const RemoteEntity& change, const std::string& holder);

    // True when the pulled type was written beside the one holding its name; none when nothing
    // holds it or the two cannot be kept apart (another of its keys is taken too).
    ApiResult<std::optional<bool>> keep_types_apart(const RemoteEntity& change);

    // Two entities of one name kept apart by `steps` under a savepoint: true when they wrote the
    // pulled version, none when a name is still taken (nothing of them stays).
    template <class Steps>
    ApiResult<std::optional<bool>> written_apart(Steps&& steps);

    // `own` is the pulled entity's local id.
    ApiResult<bool> fold_onto(const RemoteEntity& change, const std::string& own, const NameHolder& holder);

    ApiResult<void> fold_row(std::string_view kind, const std::string& from, const std::string& to);

    // The pulled entity has no row here yet: the row holding its name becomes its row, and the
    // cloud id that row stood for has none left (the push deletes it where the service holds it).
    ApiResult<void> take_over_row(const RemoteEntity& change, const NameHolder& holder);

    // A cloud id whose local row went in a fold: what the decisions kept of it.
    void forget_local(std::string_view kind, const std::string& cloud_id);

    // No page can bring what would let this deletion through: the teacher decides.
    ApiResult<bool> hold_deletion(const RemoteEntity& change, const RemoteEntity& rewritten, const LocalSide& local);

    db::Connection& connection_;
    const OpenDatabase& database_;
    std::string account_;
    LocalEntityMap local_;
    std::unordered_map<std::string, const RemoteEntity*> pulled_;  // the page outlives the applier
    const PageIdentities& identities_;
    PulledPageCounts& counts_;
    KeySet open_content_;
    KeySet open_deferred_;
    KeySet both_changed_;  // open content rows of a change made on both sides
    KeySet may_be_open_;  // open rows at the start, and every key given one since
    std::unordered_map<std::string, std::string> waited_from_;  // the local digest each wait began on
    KeySet written_;
    KeySet counted_;  // conflicts this page counted
    SyncStates states_;
    PushedDigests pushed_;
    EntityIdMappings maps_;
    PreparedChanges prepared_;
    bool resources_renamed_ = false;
    bool resources_paired_otherwise_ = false;  // either way, so that rich content is rewritten
    bool digests_kept_ = false;  // the written questions' digests are kept for the upload step
    bool at_page_end_ = false;
    bool came_in_ = false;
    std::vector<const RemoteEntity*> at_page_end_changes_;
    std::unordered_set<const RemoteEntity*> decided_at_end_;
    std::unordered_map<std::string, std::int64_t> deletions_at_end_;  // their revisions, by entity key
    KeySet writing_;  // waiting writes whose name's holder goes first
    // Rows whose name key stepped aside for a swap, by entity key: the row and the key it had.
    std::unordered_map<std::string, std::pair<std::string, std::string>> stepped_aside_;
    ClashesAtEnd clashes_;
    bool more_pages_;    // later pages of the same pull follow this one
    KeySet name_waits_;  // entities whose pulled version waits for the whole pull over its name
    KeySet revived_;     // tags and chapters pulled alive after a deletion this bank had heard of
};

}  // namespace kevrano::api::cloud::sync
