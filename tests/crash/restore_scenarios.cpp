// A small bank with two pictures, a backup of it, then the bank changed: the restore takes it
// back. Killed once while prepare and schedule run, and once while the next start applies it.
#include <stdexcept>

#include "base/codec/json_text.hpp"
#include "crash/scenarios.hpp"
#include "support/restore_invariants.hpp"

namespace kevrano::crash {

namespace fs = std::filesystem;
using base::codec::Json;

namespace {

// A ready picture under resources/<rel> and a subject, written while no host runs.
void add_to_bank(const fs::path& root, const std::string& n) {
    const std::string rel = n.substr(0, 2) + "/picture-" + n + ".png";
    const std::string bytes = "picture " + n + std::string(4096, static_cast<char>('a' + n.size()));
    fs::create_directories((root / "resources" / rel).parent_path());
    test::write_file(root / "resources" / rel, bytes);
    exec_sql(root / "database" / "kevrano.sqlite3",
             "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
             "availability_status, created_at_ms) VALUES ('" +
                 base::new_uuid_v7() + "', x'" + base::sha256_hex(bytes) + "', 'image', 'image/png', '" + rel + "', " +
                 std::to_string(bytes.size()) + ", 'ready', 0);" +
                 "INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) VALUES ('" +
                 base::new_uuid_v7() + "', '科目" + n + "', '科目" + n + "', 0, 1, 1);");
}

// Prepare and schedule; the host then ends by itself to restart.
void prepare_and_schedule(HostSession& host, const fs::path& home) {
    const Json preview = ask_ok(host, "prepare_restore", Json{{"backupPath", (home / "chosen.rmz").string()}});
    if (!preview.is_object()) return;
    const Json request{{"restoreToken", preview["restoreToken"]},
                       {"expectedArchiveSha256Hex", preview["archiveInspection"]["archiveSha256Hex"]},
                       {"confirmedCurrentDataReplacement", true}};
    if (!ask_ok(host, "schedule_restore", Json{{"request", request}}).is_object()) return;
    host.wait();
}

fs::path only_operation(const fs::path& root) {
    for (const auto& entry : fs::directory_iterator(root / ".restore")) {
        if (entry.is_directory()) return entry.path();
    }
    throw std::runtime_error("crash set-up failed: no restore operation");
}

}  // namespace

std::vector<CrashScenario> restore_crash_scenarios(const fs::path& work) {
    // The bank as the backup holds it, then changed.
    const fs::path before = work / "restore-before-prepare";
    const fs::path before_root = data_root_of(before);
    must(clean_start(before).empty(), "first start");
    add_to_bank(before_root, "01");
    add_to_bank(before_root, "02");
    {
        HostSession host(before);
        must(ask_ok(host, "create_backup", Json{{"outputPath", (before / "chosen.rmz").string()}}).is_object(),
             "create_backup");
        host.close_input();
        host.wait();
    }
    add_to_bank(before_root, "03");

    // The same, with the restore scheduled and the host ended for its restart.
    const fs::path scheduled = work / "restore-scheduled";
    copy_home(before, scheduled);
    {
        HostSession host(scheduled);
        prepare_and_schedule(host, scheduled);
        must(fs::exists(data_root_of(scheduled) / ".restore" / "active.json"), "schedule_restore");
    }

    const fs::path scheduled_root = data_root_of(scheduled);
    test::RestoreInvariantInput at_start;
    at_start.pre_switch = test::bank_snapshot(scheduled_root).value();
    at_start.candidate = test::bank_snapshot(only_operation(scheduled_root) / "incoming").value();
    test::RestoreInvariantInput while_scheduling = at_start;
    while_scheduling.pre_switch = test::bank_snapshot(before_root).value();
    while_scheduling.pre_switch_bookkeeping_may_grow = true;
    while_scheduling.candidate_on_disk = false;

    auto checks = [](test::RestoreInvariantInput banks) {
        return [banks](const fs::path& home) { return test::restore_invariant_violations(data_root_of(home), banks); };
    };
    CrashScenario apply{"restore-apply", scheduled,
                        [](HostSession& host, const fs::path&) { host.ask(R"({"cmd":"get_last_restore_result","args":{}})"); },
                        checks(at_start)};
    apply.timer_kills = 200;
    CrashScenario prepare{"restore-prepare-schedule", before,
                          [before](HostSession& host, const fs::path&) { prepare_and_schedule(host, before); }, checks(while_scheduling)};
    prepare.timer_kills = 150;
    return {apply, prepare};
}

}  // namespace kevrano::crash
