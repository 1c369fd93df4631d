#pragma once
// The identity transaction of a pulled page: its tags, subjects, chapters and images matched to
// local entities by natural key, and a pairing saved for every new cloud id, before the page is
// decided change by change.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/error.hpp"
#include "api/state.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

using KeySet = std::unordered_set<std::string>;

// What the identity transaction settled for a page.
struct PageIdentities {
    KeySet merges;
    // Every entity with an open conflict or wait when the page was matched: only the run, which
    // holds the operation lock, changes them until its apply transaction.
    KeySet open_or_waiting;
    // Live cloud entities of a name that another live cloud id already holds here, by entity key:
    // the local entity they duplicate. They are never written; the lower cloud id keeps the name.
    std::unordered_map<std::string, std::string> duplicates;
    // Those of them whose name a lower live cloud id holds: a later page may still delete that one.
    KeySet held_by_lower;
    // Tags and chapters kept alive elsewhere against their fold into the one holding their name
    // here: they stay entities of their own, under a name set apart.
    KeySet kept_apart;
    // Tags and chapters whose newest version in the page follows a deletion in it.
    KeySet revived;
    // Live cloud entities whose name a local row never synchronised holds: they wait for the whole
    // pull before the two become one.
    KeySet joins_at_pull_end;
    // Deleted tags, subjects and chapters whose row went on as a pulled one's of their name: their
    // versions take nothing here.
    KeySet handed_on;
};

// `names_may_wait`: later pages of the same pull follow, and what they may change of a name waits.
ApiResult<PageIdentities> match_identities(const OpenDatabase& database, std::string_view account_id,
                                           const PullResponse& page, bool names_may_wait);

// A waiting entity matched by its name again as a page would match it, inside the caller's
// transaction (the mapping it settles on is saved); true when it is a duplicate of a name that a
// lower live cloud id keeps here, which is never written.
ApiResult<bool> match_waiting_identity(db::Connection& connection, std::string_view account_id,
                                       const RemoteEntity& entity);

// Tags, subjects and chapters: the kinds matched by name.
bool is_named_kind(std::string_view kind);
// Where a named entity sits among its kind's names here: the name key, under its local subject
// for a chapter; empty for a deletion.
ApiResult<std::string> name_place(const RemoteEntity& change, const EntityIdMappings& maps);
ApiResult<bool> local_row_exists(db::Connection& connection, std::string_view kind, const std::string& id);

}  // namespace kevrano::api::cloud::sync
