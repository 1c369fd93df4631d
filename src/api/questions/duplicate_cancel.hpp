#pragma once
// Cancelled duplicate-question scans, remembered in memory for the life of the process.
// A running scan polls ensure_scan_not_cancelled() and stops once its id has been registered.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/commands.hpp"
#include "api/error.hpp"

namespace kevrano::api {

// The most recent cancellations kept; registering one more forgets the oldest.
inline constexpr std::size_t kCancelledScanCapacity = 256;

// The command body: `scan_id` must be a canonical UUID.
ApiResult<void> cancel_question_duplicate_scan(std::string_view scan_id);

// Remembers `canonical_id`. An id already held keeps its place and its age.
ApiResult<void> register_cancelled_scan(std::string_view canonical_id);

// Fails with DUPLICATE_SCAN_CANCELLED when `scan_id` has been cancelled; a scan without an
// id is never cancelled.
ApiResult<void> ensure_scan_not_cancelled(const std::optional<std::string>& scan_id);

// The cancel command's row (answered on the calling thread: it never blocks).
std::span<const CommandEntry> duplicate_cancel_commands();

// Test support only: production code never calls these.
namespace testing_hooks {
// Empties the registry and clears its poisoned mark.
void reset_registry();
// Ends a holder of the registry abnormally, as a failure in production would.
void poison_registry();
}  // namespace testing_hooks

}  // namespace kevrano::api
