// A small bank with a paper in "export" and an older archive in "backup", moved into an empty
// folder of the same HOME. Killed once while prepare and schedule run, and once while the next
// start switches to the copy.
#include <set>
#include <string>

#include "crash/scenarios.hpp"
#include "data_move/active_data_root.hpp"
#include "data_move/location_records.hpp"
#include "data_move/results.hpp"
#include "support/restore_invariants.hpp"

namespace kevrano::crash {

namespace fs = std::filesystem;
using base::codec::Json;

namespace {

fs::path bootstrap_of(const fs::path& home) { return home / ".local/share/com.kevrano.desktop/bootstrap"; }
fs::path target_of(const fs::path& home) { return home / "moved"; }

void prepare_and_schedule(HostSession& host, const fs::path& home) {
    const Json preview = ask_ok(host, "prepare_data_move", Json{{"targetDataRoot", target_of(home).string()}});
    if (!preview.is_object()) return;
    const Json request{{"moveToken", preview["moveToken"]},
                       {"expectedSourceDataRoot", preview["sourceDataRoot"]},
                       {"expectedTargetDataRoot", preview["targetDataRoot"]},
                       {"confirmedKeepOldData", true}};
    if (!ask_ok(host, "schedule_data_move", Json{{"request", request}}).is_object()) return;
    host.wait();
}

// The files a move copies as they are: everything but the database, whose catalogue gains the
// data-move archive's row, and the working files no move copies.
test::TreeFiles copied_files(const fs::path& root) {
    test::TreeFiles files;
    for (const char* component : {"resources", "templates", "backup", "export"}) {
        for (auto& [relative, sha] : test::tree_files(root / component)) {
            const std::string name = fs::path(relative).filename().string();
            if (name.starts_with(".data-move-") || name.starts_with(".backup-snapshot-") || name.ends_with(".partial.rmz"))
                continue;
            files[std::string(component) + "/" + relative] = sha;
        }
    }
    return files;
}

// One root in use, complete; the old root's files as they were; at most one settled record per
// move and exactly one once it was recorded as pending; the page's result naming the root in use.
std::vector<std::string> move_violations(const fs::path& home, const test::TreeFiles& old_files) {
    std::vector<std::string> found;
    auto records = data_move::read_data_location(bootstrap_of(home));
    if (!records) return {"the location records cannot be read: " + records.error().message};
    std::set<std::string> operations;
    for (const auto& record : *records) operations.insert(record.operation_id);
    fs::path active = data_root_of(home);
    for (const auto& operation : operations) {
        std::size_t pending = 0, settled = 0;
        for (const auto& record : *records) {
            if (record.operation_id != operation) continue;
            if (record.state == "pending") {
                ++pending;
            } else {
                ++settled;
                active = record.active_data_root;
            }
        }
        if (pending != 1 || settled != 1) {
            found.push_back("move " + operation + ": " + std::to_string(pending) + " pending and " +
                            std::to_string(settled) + " settled records");
        }
    }
    if (auto configured = data_move::check_configured_data_root(active); !configured) {
        found.push_back("the root in use is incomplete: " + configured.error().message);
    }
    if (!test::database_rows(active / "database" / "kevrano.sqlite3")) found.push_back("the database in use is unhealthy");
    if (copied_files(data_root_of(home)) != old_files) found.push_back("the old root's files changed");
    if (copied_files(active) != old_files) found.push_back("the root in use lacks files of the old root");
    auto last = data_move::load_last_data_move_result(bootstrap_of(home));
    if (!last) {
        found.push_back("the last result cannot be read: " + last.error().message);
    } else if (operations.empty() != !*last) {
        found.push_back("the last result does not match the records");
    } else if (*last && (*last)->active_data_root != active.string()) {
        found.push_back("the last result names " + (*last)->active_data_root + ", in use is " + active.string());
    }
    return found;
}

}  // namespace

std::vector<CrashScenario> data_move_crash_scenarios(const fs::path& work, const fs::path& run_work) {
    const fs::path before = work / "move-before-prepare";
    must(clean_start(before).empty(), "first start");
    const fs::path root = data_root_of(before);
    fs::create_directories(root / "export" / "papers");
    test::write_file(root / "export" / "papers" / "a.docx", "a paper" + std::string(8192, 'p'));
    test::write_file(root / "backup" / "older.rmz", "an older archive");
    // A teacher's own names, however close to ours, move with the data.
    test::write_file(root / "export" / "期末.partial", "the teacher's");
    test::write_file(root / "export" / ".资料.tmp", "the teacher's");
    fs::create_directories(target_of(before));
    const test::TreeFiles before_files = copied_files(root);

    // Scheduled where every run happens, so that the recorded paths hold in each run's copy.
    const fs::path run_home = run_home_of(run_work);
    copy_home(before, run_home);
    {
        HostSession host(run_home);
        prepare_and_schedule(host, run_home);
    }
    must(data_move::read_data_location(bootstrap_of(run_home)).value_or(std::vector<data_move::LocationRecord>{}).size() ==
             1,
         "schedule_data_move");
    const fs::path scheduled = work / "move-scheduled";
    copy_home(run_home, scheduled);
    const test::TreeFiles scheduled_files = copied_files(data_root_of(scheduled));

    auto checks = [](test::TreeFiles files) {
        return [files](const fs::path& home) { return move_violations(home, files); };
    };
    CrashScenario schedule{"move-prepare-schedule", before,
                           [](HostSession& host, const fs::path& home) { prepare_and_schedule(host, home); },
                           checks(before_files)};
    schedule.timer_kills = 200;
    CrashScenario start{"move-switch", scheduled,
                        [](HostSession& host, const fs::path&) {
                            host.ask(R"({"cmd":"get_last_data_move_result","args":{}})");
                        },
                        checks(scheduled_files)};
    start.timer_kills = 200;
    return {schedule, start};
}

}  // namespace kevrano::crash
