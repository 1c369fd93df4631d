/*
 * Keeps one process-wide list of cancelled scan ids behind a mutex. The cancel command checks the
 * id and adds it; a running scan asks for its own id and gets an error once it is listed. Both go
 * through RegistryHold, which takes the lock and marks the registry poisoned if an exception
 * unwinds through it, after which both refuse to answer.
 */
#include "api/questions/duplicate_cancel.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "api/command_runner.hpp"
#include "api/uuid.hpp"

namespace kevrano::api {
namespace {

struct CancelRegistry {
    std::mutex mutex;
    // Set once a holder is unwound by an exception; the ids may then be half-updated, so
    // every later use refuses rather than trusting them.
    bool poisoned = false;
    std::deque<std::string> ids;  // oldest first
};

CancelRegistry& registry() {
    static CancelRegistry instance;
    return instance;
}

// Holds the registry lock; poisons the registry if released by stack unwinding.
class RegistryHold {
public:
    // Records how many exceptions are already in flight, so a hold created during some other
    // unwinding and released normally does not count as failed.
    explicit RegistryHold(CancelRegistry& target)
        : target_(target), lock_(target.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {}
    ~RegistryHold() {
        // The destructor body runs before lock_ is destroyed, so the mark is written while the
        // mutex is still held. With 0 exceptions at entry and 1 now, the holder is being unwound.
        if (std::uncaught_exceptions() > exceptions_at_entry_) {
            target_.poisoned = true;
        }
    }
    RegistryHold(const RegistryHold&) = delete;
    RegistryHold& operator=(const RegistryHold&) = delete;

    CancelRegistry& operator*() const { return target_; }
    CancelRegistry* operator->() const { return &target_; }

private:
    CancelRegistry& target_;
    std::lock_guard<std::mutex> lock_;
    int exceptions_at_entry_;
};

ApiError registry_unavailable() { return database_error_from_text("重复检查取消状态暂时不可用。"); }

bool holds(const CancelRegistry& target, std::string_view id) {
    return std::ranges::find(target.ids, id) != target.ids.end();
}

}  // namespace

ApiResult<void> register_cancelled_scan(std::string_view canonical_id) {
    RegistryHold hold(registry());
    if (hold->poisoned) {
        return std::unexpected(registry_unavailable());
    }
    if (holds(*hold, canonical_id)) {
        return {};
    }
    hold->ids.emplace_back(canonical_id);
    // Ids are appended at the back, so the front is the oldest: the 257th distinct id pushes out
    // the first, and a scan with that id is no longer seen as cancelled.
    while (hold->ids.size() > kCancelledScanCapacity) {
        hold->ids.pop_front();
    }
    return {};
}

ApiResult<void> ensure_scan_not_cancelled(const std::optional<std::string>& scan_id) {
    // Returns before taking the lock, so a scan without an id passes even when the registry is
    // poisoned.
    if (!scan_id) {
        return {};
    }
    RegistryHold hold(registry());
    if (hold->poisoned) {
        return std::unexpected(registry_unavailable());
    }
    if (holds(*hold, *scan_id)) {
        return std::unexpected(api_error("DUPLICATE_SCAN_CANCELLED", "重复题检查已取消。"));
    }
    return {};
}

ApiResult<void> cancel_question_duplicate_scan(std::string_view scan_id) {
    // Parsing comes before the registry is touched, so a malformed id cannot use up one of the
    // limited places.
    const auto id = parse_canonical_uuid(scan_id, "重复检查任务标识");
    if (!id) {
        return std::unexpected(id.error());
    }
    return register_cancelled_scan(*id);
}

namespace {

ApiResult<void> cancel_scan_command(const CommandEnv&, std::string scan_id) {
    return cancel_question_duplicate_scan(scan_id);
}

constexpr CommandEntry kRows[] = {
    {"cancel_question_duplicate_scan", &run_command<&cancel_scan_command, "scanId">, true},
};

}  // namespace

std::span<const CommandEntry> duplicate_cancel_commands() { return kRows; }

namespace testing_hooks {

void reset_registry() {
    CancelRegistry& target = registry();
    std::lock_guard lock(target.mutex);
    target.poisoned = false;
    target.ids.clear();
}

void poison_registry() {
    try {
        RegistryHold hold(registry());
        throw std::runtime_error("registry holder failed");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace testing_hooks

}  // namespace kevrano::api
