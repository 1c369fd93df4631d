#pragma once
// One checked and sorted pulled page into the bank, in two transactions: first the identity
// transaction (pulled taxonomy and images matched to local entities by natural key, a mapping
// saved for every new cloud id), then the apply transaction (each change written under a
// savepoint, kept as a conflict or deferred, its synchronised state written) which also stores
// the page's cursor, so the cursor never runs ahead of what it covers.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "api/cloud/records.hpp"
#include "api/error.hpp"
#include "api/state.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud::sync {

struct PulledPageCounts {
    std::uint64_t pulled = 0;
    std::uint64_t merged = 0;
    std::uint64_t conflicts = 0;
    std::int64_t next_cursor = 0;
};

// How a name clash left at a page's end is decided: a pulled page's waits for the rest of the
// pull when later pages may free the name; the waits themselves, once it is in, are decided.
enum class ClashesAtEnd { may_wait, decide };

// `after_collection` runs between the collection of the local entities, on which the decisions
// rest, and the apply transaction (tests edit the bank there). `payload_texts`, in the order of the
// page's changes, are the canonical payload texts its reader made already (none for the others).
ApiResult<PulledPageCounts> apply_pulled_page(const OpenDatabase& database, std::string_view account_id,
                                              const PullResponse& page,
                                              const std::function<void()>& after_collection = {},
                                              ClashesAtEnd clashes = ClashesAtEnd::may_wait,
                                              std::span<const std::optional<std::string>> payload_texts = {});

// The name clashes that waited for the whole pull, decided on the bank it left (`cursor` is where
// it ended): a name freed meanwhile is written, names passed round among them are written
// together, and the rest fold or are left to the teacher as a page's clashes are.
ApiResult<PulledPageCounts> apply_name_waits(const OpenDatabase& database, std::string_view account_id,
                                             std::int64_t cursor);

}  // namespace kevrano::api::cloud::sync
