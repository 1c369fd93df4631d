// A bank whose daily keyword-index rebuild is due, killed at random moments while the first list
// of a start has it running: the next start completes it, and the check's record leaves no
// temporary file behind.
#include <sqlite3.h>

#include <cstdio>

#include "crash/scenarios.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::crash {

namespace fs = std::filesystem;
using base::codec::Json;

namespace {

fs::path database_dir(const fs::path& home) { return data_root_of(home) / "database"; }

std::int64_t rebuild_rows(const fs::path& home) {
    sqlite3* db = nullptr;
    std::int64_t rows = -1;
    if (sqlite3_open_v2((database_dir(home) / "kevrano.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM search_index_rebuild", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Whether the record of the daily run says it ended.
bool run_ended(const fs::path& home) {
    std::error_code error;
    if (!fs::is_regular_file(database_dir(home) / "search-index-check", error)) return false;
    long long started = 0, ended = 0;
    const std::string text = test::read_file(database_dir(home) / "search-index-check");
    return std::sscanf(text.c_str(), "%lld %lld", &started, &ended) == 2 && ended > 0;
}

// The first list starts the daily run; keyword searches go on beside it until its record ends.
void list_until_rebuilt(HostSession& host, const fs::path& home) {
    if (!ask_ok(host, "list_questions", Json{{"filters", Json::object()}}).is_object()) return;
    for (int i = 0; i < 100'000 && !run_ended(home); ++i)
        if (!ask_ok(host, "list_questions", Json{{"filters", {{"keyword", "题干" + std::to_string(i % 50)}}}})
                 .is_object())
            return;
}

}  // namespace

std::vector<CrashScenario> search_index_crash_scenarios(const fs::path& work) {
    const fs::path home = work / "search-index";
    const fs::path root = data_root_of(home);
    must(clean_start(home).empty(), "first start");
    fill_small_bank(root / "database" / "kevrano.sqlite3", 5000,
                    [](int i) { return "题干" + std::to_string(i) + " 函数的最小值"; });
    CrashScenario daily{.name = "search_index_daily_rebuild",
                        .template_home = home,
                        .killed_run = list_until_rebuilt,
                        .syscalls = {"rename", "renameat", "renameat2"},
                        .timer_kills = 40};
    daily.violations = [](const fs::path& run) {
        std::vector<std::string> found;
        // The next start settles: its own daily run ends and completes the rebuild.
        {
            HostSession host(run);
            list_until_rebuilt(host, run);
            host.close_input();
            host.wait();
        }
        if (!run_ended(run)) found.push_back("the next start's daily run did not end");
        if (rebuild_rows(run) != 0) found.push_back("a rebuild is still marked after the next start");
        for (const auto& entry : fs::directory_iterator(database_dir(run))) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".search-index-check.tmp-")) found.push_back("left behind " + name);
        }
        return found;
    };
    return {daily};
}

}  // namespace kevrano::crash
