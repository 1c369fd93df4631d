#include "api/after_paint_checks.hpp"

#include <string>
#include <thread>

#include "api/questions/fingerprint_refresh.hpp"
#include "api/questions/search_index.hpp"
#include "db/clock.hpp"
#include "db/pool.hpp"
#include "platform/safe_files.hpp"
#include "platform/thread_priority.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {

namespace {

constexpr std::size_t kRecordLimit = 64;

struct CheckRecord {
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;  // 0 while a run is under way, or when it never ended
};

std::optional<CheckRecord> read_record(const std::filesystem::path& record) {
    auto text = platform::read_regular_file(record, kRecordLimit);
    if (!text) return std::nullopt;
    long long started = 0, ended = 0;
    if (std::sscanf(text->c_str(), "%lld %lld", &started, &ended) < 2) return std::nullopt;
    return CheckRecord{started, ended};
}

void write_record(const std::filesystem::path& record, CheckRecord value) {
    (void)platform::replace_file_contents(record,
                                          std::to_string(value.started_ms) + " " + std::to_string(value.ended_ms) + "\n");
}

// A pool closed under a check means the program is ending; nothing went wrong.
void report(std::string_view what, const ApiError& error, const db::ConnectionPool& pool) {
    if (pool.closing()) return;
    platform::log_fault(what, error.message);
}

}  // namespace

std::filesystem::path search_index_check_record(const db::DataRootPaths& paths) {
    return paths.database_dir / "search-index-check";
}

bool search_index_check_due(const std::filesystem::path& record, std::int64_t now_ms) {
    const auto last = read_record(record);
    if (!last || last->ended_ms < last->started_ms || last->ended_ms == 0) return true;
    return now_ms < last->ended_ms || now_ms - last->ended_ms >= kSearchIndexCheckIntervalMs;
}

void run_after_paint_checks(AppState& state, const OpenDatabase& database) {
    const auto record = search_index_check_record(database.paths);
    std::int64_t started = db::now_unix_ms();
    const bool due = search_index_check_due(record, started);
    // A run that a kill or the end of the program cut short keeps the time it began: its
    // rebuild goes on from its last piece.
    if (const auto last = read_record(record); due && last && last->ended_ms == 0 && last->started_ms > 0)
        started = last->started_ms;
    if (due) write_record(record, {started, 0});
    if (auto settled = settle_search_index(state, database, due); !settled)
        report("search index check", settled.error(), *database.pool);
    else if (due)
        write_record(record, {started, db::now_unix_ms()});
    if (auto refreshed = ensure_exact_fingerprints_current(state, database); !refreshed)
        report("exact fingerprint refresh", refreshed.error(), *database.pool);
}

namespace {

// A thread of its own: the lowered priority must not stay with a pool's thread.
template <class Work>
void run_in_background(const std::shared_ptr<AppState>& state, Work work) {
    std::thread([state, work] {
        platform::lower_current_thread_priority();
        const auto access = acquire_database(*state);
        if (!access) return;
        // At a million questions these hold the gate for longer than a due backup's patience.
        const SelfEndingRead self_ending(*state);
        work(*state, access->database);
    }).detach();
}

}  // namespace

void start_after_paint_checks(const std::shared_ptr<AppState>& state) {
    if (state->after_paint_checks_started.exchange(true)) return;
    run_in_background(state, &run_after_paint_checks);
}

void start_search_index_repair(const std::shared_ptr<AppState>& state) {
    if (!db::ConnectionPool::any_index_repair_asked()) return;
    const auto database = state->database.read();
    if (!database || !database->pool->take_index_repair()) return;
    state->search_index_damaged = true;
    run_in_background(state, [](AppState& state, const OpenDatabase& database) {
        if (auto rebuilt = rebuild_search_index(state, database); !rebuilt)
            report("search index repair", rebuilt.error(), *database.pool);
    });
}

}  // namespace kevrano::api
