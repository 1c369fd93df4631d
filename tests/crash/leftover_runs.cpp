// One data root, killed again and again: backups into a folder of the teacher's, restore
// preparations, bank and template exports into that folder, template imports, each killed at a
// random moment of its run. Then one clean start and one more run of each: the data root and the
// folder hold only finished files, whatever the kills left before.
#include <sqlite3.h>

#include <iostream>
#include <random>
#include <string>

#include "base/ids.hpp"
#include "crash/scenarios.hpp"
#include "db/working_files.hpp"
#include "support/docx_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::crash {

namespace fs = std::filesystem;
using base::codec::Json;

namespace {

// `name` only labels the log line. `run` takes a session because run_killed_after starts the host
// and hands it over; the HOME argument goes unused here, the paths being captured instead.
struct Operation {
    std::string name;
    std::function<void(HostSession&, const fs::path& home)> run;
};

// The lambdas capture their paths by value, so the list may outlive the arguments. `chosen.rmz` in
// `out` and the file `source` must exist before a run, since no operation here makes them.
std::vector<Operation> operations(const fs::path& out, const fs::path& source) {
    // Called when an operation runs, not when the list is built: each run writes to a new name, so
    // a later run cannot hide what a killed one left by writing over it.
    const auto fresh = [out](std::string_view extension) {
        return (out / (base::new_uuid_v7() + std::string(extension))).string();
    };
    return {
        {"backup",
         [fresh](HostSession& h, const fs::path&) {
             ask_ok(h, "create_backup", Json{{"outputPath", fresh(".rmz")}});
         }},
        {"prepare_restore",
         [out](HostSession& h, const fs::path&) {
             // Prepared but never scheduled, so the bank is not switched and later runs go on with
             // the same data.
             ask_ok(h, "prepare_restore", Json{{"backupPath", (out / "chosen.rmz").string()}});
         }},
        {"export_docx",
         [fresh](HostSession& h, const fs::path&) {
             ask_ok(h, "export_question_bank", Json{{"format", "docx"}, {"outputPath", fresh(".docx")}});
         }},
        {"export_xlsx",
         [fresh](HostSession& h, const fs::path&) {
             ask_ok(h, "export_question_bank", Json{{"format", "xlsx"}, {"outputPath", fresh(".xlsx")}});
         }},
        {"excel_template",
         [fresh](HostSession& h, const fs::path&) {
             ask_ok(h, "create_excel_import_template", Json{{"outputPath", fresh(".xlsx")}});
         }},
        {"import_template",
         [source](HostSession& h, const fs::path&) {
             // The source file is the same each time; the new name keeps repeated imports from
             // sharing one.
             ask_ok(h, "import_template", Json{{"sourcePath", source.string()}, {"name", base::new_uuid_v7()}});
         }},
    };
}

// Every entry below `folder` whose name is one of the program's working names, and the
// operation folders of preparations that never got their plan.
std::vector<std::string> unfinished(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives the end iterator, and so an empty
    // list instead of an exception.
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string parent = it->path().parent_path().filename().string();
        // A folder directly under `.restore` or `.data-move` counts until it holds `plan.json`; a
        // plain file there, such as `.restore/active.json`, does not count by this rule.
        const bool operation = (parent == ".restore" || parent == ".data-move") && it->is_directory() &&
                               !fs::exists(it->path() / "plan.json");
        // Whatever lies directly in `.staging` counts, whatever its name; an empty `.staging`
        // folder adds nothing by that rule.
        if (db::is_working_file_name(name) || operation || parent == ".staging") found.push_back(it->path().string());
    }
    return found;
}

// Dot names are left out, so the count can be held against the catalogue rows. Throws when
// `templates` is missing.
std::size_t managed_templates(const fs::path& root) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(root / "templates"))
        if (!entry.path().filename().string().starts_with('.')) ++count;
    return count;
}

// Opened read-only, so the check cannot change the catalogue. A failed open, prepare or step
// leaves 0, which the caller reports as a mismatch whenever template files exist.
std::size_t template_rows(const fs::path& root) {
    sqlite3* db = nullptr;
    std::size_t rows = 0;
    if (sqlite3_open_v2((root / "database" / "kevrano.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM word_templates", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
        // Before the close: sqlite3_close refuses a connection that still has a statement. Both
        // calls accept null, so the failed paths need no branch.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Feeds the printed summary only; no check depends on the size.
std::uintmax_t bytes_below(const fs::path& folder) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

}  // namespace

// All runs share one HOME that is never copied afresh, so leftovers pile up from one operation to
// the next. The returned violations count findings at the end, not runs, and the runs leave out
// the measuring and closing ones.
Tally run_leftover_kills(const fs::path& work, unsigned seed, int kills_per_operation) {
    const fs::path home = work / "leftovers";
    const fs::path root = data_root_of(home);
    const fs::path out = home / "out";
    // The first start has to come before the bank is filled, which needs the database in place and
    // no host running.
    must(clean_start(home).empty(), "first start");
    fs::create_directories(out);
    // A bank of a few questions (the Word export draws them), a backup to restore from, a template.
    fill_small_bank(root / "database" / "kevrano.sqlite3", 200, [](int) { return std::string("题干"); });
    const fs::path source = home / "模板.docx";
    test::write_file(source, test::docx_bytes("<w:p><w:r><w:t>{{KX_QUESTIONS}}</w:t></w:r></w:p>"));
    {
        HostSession host(home);
        must(ask_ok(host, "create_backup", Json{{"outputPath", (out / "chosen.rmz").string()}}).is_object(), "backup");
        // Closing the input lets the host end by itself; waiting for it keeps two hosts off the
        // same data root.
        host.close_input();
        host.wait();
    }

    Tally tally;
    std::mt19937 random(seed);
    for (const Operation& operation : operations(out, source)) {
        // The span of one whole run, measured once, to spread the kills over.
        const auto started = std::chrono::steady_clock::now();
        // Five minutes is a ceiling meant not to be reached. The time taken covers the host's
        // start and end as well as the command.
        run_killed_after(home, operation.run, std::chrono::minutes(5));
        const auto span =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        // In microseconds: a span of 400000 gives delays from 20000 to 400000, leaving out the
        // first twentieth.
        std::uniform_int_distribution<std::int64_t> pick(span.count() / 20, span.count());
        int killed_here = 0, runs_here = 0;
        // A run that ends before its delay counts as a run but not as a kill. The cap keeps the
        // loop finite: for 25 kills it stops after 75 runs at the latest.
        for (; killed_here < kills_per_operation && runs_here < 3 * kills_per_operation; ++runs_here) {
            const int status = run_killed_after(home, operation.run, std::chrono::microseconds(pick(random)));
            killed_here += killed(status);
        }
        tally.runs += runs_here;
        tally.killed += killed_here;
        std::cout << "leftovers " << operation.name << ": " << runs_here << " runs, " << killed_here << " killed over "
                  << span.count() / 1000 << " ms; unfinished entries now "
                  << unfinished(root).size() + unfinished(out).size() << std::endl;
    }
    // Measured before the clean start, as the "before" half of the closing summary; entries found
    // at this point are not violations.
    const std::uintmax_t root_before = bytes_below(root), out_before = bytes_below(out);
    const std::size_t unfinished_before = unfinished(root).size() + unfinished(out).size();

    // The next start, then one more run of each operation into the same folder.
    must(clean_start(home).empty(), "clean start");
    for (const Operation& operation : operations(out, source))
        run_killed_after(home, operation.run, std::chrono::minutes(5));
    must(clean_start(home).empty(), "last start");

    std::vector<std::string> left = unfinished(root);
    // A difference of any size adds one line: 27 files for 25 rows is a single violation.
    if (const std::size_t files = managed_templates(root), rows = template_rows(root); files != rows)
        left.push_back(std::to_string(files) + " template files for " + std::to_string(rows) + " catalogue rows");
    for (std::string& path : unfinished(out)) left.push_back(std::move(path));
    for (const std::string& path : left) std::cout << "VIOLATION leftovers: left behind " << path << '\n';
    tally.violations += static_cast<int>(left.size());
    std::cout << "leftovers: " << unfinished_before << " unfinished entries after the kills (data root " << root_before
              << " bytes, folder " << out_before << " bytes), " << left.size()
              << " after the next start and runs (data root " << bytes_below(root) << " bytes, folder "
              << bytes_below(out) << " bytes)" << std::endl;
    return tally;
}

}  // namespace kevrano::crash
