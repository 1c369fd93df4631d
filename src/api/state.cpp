#include "api/state.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kevrano::api {

namespace {

template <class Guard>
ApiResult<DatabaseAccess> with_open_database(const AppState& state, Guard guard) {
    auto database = read_database_slot(state);
    if (!database) {
        guard.reset();  // a failed acquire leaves no grant behind
        return std::unexpected(std::move(database.error()));
    }
    return DatabaseAccess{std::move(*database), GateGuard(std::move(guard))};
}

}  // namespace

AppState::AppState(std::filesystem::path data_root, std::string app_version, OpenDatabase database)
    : data_root(std::move(data_root)),
      app_version(std::move(app_version)),
      database(std::move(database)),
      command_gate(base::FairRwLock::create()),
      database_error(std::nullopt),
      reopen(Reopen::allowed) {
    // Until this start's probe of the search index has passed, keyword search scans.
    search_index_damaged = true;
}

AppState::AppState(std::filesystem::path data_root, std::string app_version, std::string database_error, Reopen reopen)
    : data_root(std::move(data_root)),
      app_version(std::move(app_version)),
      database(std::nullopt),
      command_gate(base::FairRwLock::create()),
      database_error(std::move(database_error)),
      reopen(reopen) {}

GateGuard::GateGuard(base::SharedGuard guard) noexcept : grant_(std::move(guard)) {}

GateGuard::GateGuard(base::ExclusiveGuard guard) noexcept : grant_(std::move(guard)) {}

bool GateGuard::exclusive() const noexcept { return std::holds_alternative<base::ExclusiveGuard>(grant_); }

bool GateGuard::owns_lock() const noexcept {
    return std::visit([](const auto& guard) { return guard.owns_lock(); }, grant_);
}

void GateGuard::reset() noexcept {
    std::visit([](auto& guard) { guard.reset(); }, grant_);
}

ApiResult<DatabaseAccess> acquire_database(AppState& state) {
    return with_open_database(state, acquire_shared_gate(state));
}

ApiResult<DatabaseAccess> acquire_database_exclusive(AppState& state) {
    return with_open_database(state, acquire_exclusive_gate(state));
}

ApiResult<DatabaseAccess> acquire_database_exclusive_when_free(AppState& state, std::chrono::milliseconds patience) {
    constexpr auto kLookAgain = std::chrono::milliseconds(5);
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (auto guard = state.command_gate->try_lock_exclusive()) return with_open_database(state, std::move(*guard));
        const auto now = std::chrono::steady_clock::now();
        if (state.self_ending_reads > 0) deadline = now + patience;
        if (now >= deadline) break;
        std::this_thread::sleep_for(kLookAgain);
    }
    return acquire_database_exclusive(state);
}

MaintenanceAccess acquire_maintenance_access(AppState& state) {
    auto guard = acquire_exclusive_gate(state);
    return MaintenanceAccess{state.database.read(), std::move(guard)};
}

bool maintenance_lease_parked(AppState& state) {
    std::lock_guard lock(state.maintenance_lease.mutex);
    return state.maintenance_lease.guard.has_value();
}

void park_maintenance_lease(AppState& state, MaintenanceAccess access) {
    if (!access.guard || !access.guard->owns_lock()) {
        std::fputs("a fresh restore maintenance lease must own its write guard\n", stderr);
        std::abort();
    }
    std::optional<base::ExclusiveGuard> earlier;  // released once the slot is unlocked
    {
        std::lock_guard lock(state.maintenance_lease.mutex);
        earlier = std::exchange(state.maintenance_lease.guard, std::move(access.guard));
    }
}

base::SharedGuard acquire_shared_gate(AppState& state) { return state.command_gate->lock_shared(); }

base::ExclusiveGuard acquire_exclusive_gate(AppState& state) { return state.command_gate->lock_exclusive(); }

ApiResult<OpenDatabase> read_database_slot(const AppState& state) {
    auto database = state.database.read();
    if (!database) return std::unexpected(database_unavailable());
    return std::move(*database);
}

std::optional<std::string> read_database_error(const AppState& state) { return state.database_error.read(); }

std::optional<OpenDatabase> replace_database(AppState& state, std::optional<OpenDatabase> database) {
    state.exact_fingerprints_current = false;
    state.after_paint_checks_started = false;
    state.search_index_damaged = true;
    return state.database.exchange(std::move(database));
}

void set_database_error(AppState& state, std::optional<std::string> error) {
    state.database_error.exchange(std::move(error));
}

}  // namespace kevrano::api
