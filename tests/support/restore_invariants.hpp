#pragma once
// What a data root must show after an interrupted restore and one clean start, for the
// in-process fault runs and the real kills of tests/crash alike: one complete bank in place,
// nothing lost, no journal, and a recorded outcome that agrees with the bank in use.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/ids.hpp"
#include "db/search_tokenizer.hpp"
#include "restore/workflow/maintenance_area.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {

// Relative path -> SHA-256 of the bytes, regular files only (links are never followed).
using TreeFiles = std::map<std::string, std::string>;

inline TreeFiles tree_files(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    TreeFiles files;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(dir, error))) return files;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error) && !it->is_symlink(error)) {
            files[fs::relative(it->path(), dir).generic_string()] = base::sha256_hex(read_file(it->path()));
        }
    }
    return files;
}

// Every row of every table as one sorted set of text lines; nullopt when the file does not
// open or fails its quick check. Read from a copy with its journal or WAL, so that a hot
// journal left by a kill is rolled back as the next open would, without touching the original.
inline std::optional<std::set<std::string>> database_rows(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    if (!fs::is_regular_file(fs::symlink_status(file))) return std::nullopt;
    TempDir copy;
    const fs::path copied = copy.path() / file.filename();
    for (const char* suffix : {"", "-journal", "-wal"}) {
        std::error_code absent;
        fs::copy_file(file.string() + suffix, copied.string() + suffix, absent);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(copied.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return std::nullopt;
    }
    db::register_search_tokenizer(db);  // the whole-file check reads the search index too
    // Each row as "prefix|type:digest|…"; false when the statement fails.
    auto rows_of = [db](const std::string& sql, const std::string& prefix, std::vector<std::string>& out) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return false;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string line = prefix;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                const std::string value = bytes ? std::string(bytes, sqlite3_column_bytes(statement, c)) : "";
                line += '|' + std::to_string(sqlite3_column_type(statement, c)) + ':' +
                        (prefix.empty() ? value : base::sha256_hex(value));
            }
            out.push_back(std::move(line));
        }
        sqlite3_finalize(statement);
        return step == SQLITE_DONE;
    };
    std::vector<std::string> check;
    std::vector<std::string> tables;
    bool ok = rows_of("PRAGMA quick_check", "", check) && check == std::vector<std::string>{"|3:ok"} &&
              rows_of("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", "", tables);
    std::set<std::string> rows;
    for (const auto& table : tables) {
        const std::string name = table.substr(3);  // "|3:" + the name
        std::vector<std::string> lines;
        ok = ok && rows_of("SELECT * FROM \"" + name + "\"", name, lines);
        rows.insert(lines.begin(), lines.end());
    }
    sqlite3_close(db);
    if (!ok) return std::nullopt;
    return rows;
}

// The three switched components of one bank.
struct BankSnapshot {
    std::set<std::string> database;
    TreeFiles resources;
    TreeFiles templates;
};

inline std::optional<BankSnapshot> bank_snapshot(const std::filesystem::path& root) {
    auto database = database_rows(root / "database" / "kevrano.sqlite3");
    if (!database) return std::nullopt;
    return BankSnapshot{std::move(*database), tree_files(root / "resources"), tree_files(root / "templates")};
}

// The restored bank may carry the safety backup's registration: at most two rows more, in the
// backup catalogue and the operation log.
inline bool holds_candidate_database(const std::set<std::string>& found, const std::set<std::string>& candidate) {
    if (!std::ranges::includes(found, candidate)) return false;
    std::size_t extra = 0;
    for (const auto& row : found) {
        if (candidate.contains(row)) continue;
        if (!row.starts_with("backup_records|") && !row.starts_with("operation_logs|")) return false;
        ++extra;
    }
    return extra <= 2;
}

struct RestoreInvariantInput {
    BankSnapshot pre_switch;
    BankSnapshot candidate;
    // The pre-switch bank may have gained bookkeeping rows (a run killed while it wrote the
    // safety backup's record).
    bool pre_switch_bookkeeping_may_grow = false;
    // False while a run killed before extraction may have left no candidate on disk.
    bool candidate_on_disk = true;
};

// Each violation as one line; empty when every invariant holds.
inline std::vector<std::string> restore_invariant_violations(const std::filesystem::path& data_root,
                                                             const RestoreInvariantInput& in) {
    namespace fs = std::filesystem;
    std::vector<std::string> violations;
    const fs::path restore_root = data_root / ".restore";
    if (fs::exists(fs::symlink_status(restore_root / restore::kJournalFileName))) {
        violations.push_back("the journal is still there");
    }
    auto live = bank_snapshot(data_root);
    if (!live) {
        violations.push_back("the database in use does not open or fails its check");
        return violations;
    }
    auto pre_switch_database = [&](const std::set<std::string>& found) {
        return in.pre_switch_bookkeeping_may_grow ? holds_candidate_database(found, in.pre_switch.database)
                                                  : found == in.pre_switch.database;
    };
    const bool is_pre_switch = pre_switch_database(live->database) && live->resources == in.pre_switch.resources &&
                               live->templates == in.pre_switch.templates;
    const bool is_candidate = holds_candidate_database(live->database, in.candidate.database) &&
                              live->resources == in.candidate.resources && live->templates == in.candidate.templates;
    if (!is_pre_switch && !is_candidate) violations.push_back("the root holds neither bank whole");

    auto last = restore::read_last_restore_result(data_root);
    if (!last) {
        violations.push_back("the last result does not read: " + last.error().message);
    } else if (is_candidate && !is_pre_switch && (!*last || (*last)->outcome != "success")) {
        violations.push_back("the candidate is in use but no success is recorded");
    } else if (is_pre_switch && !is_candidate && *last && (*last)->outcome == "success") {
        violations.push_back("a success is recorded but the old bank is in use");
    }

    // Every file of both banks still somewhere: the root or an operation's kept folders.
    std::vector<fs::path> places = {data_root};
    std::error_code error;
    for (const auto& operation : fs::directory_iterator(restore_root, error)) {
        for (const char* kept : {"old", "failed-new", "incoming"}) places.push_back(operation.path() / kept);
    }
    for (const char* component : {"resources", "templates"}) {
        std::vector<TreeFiles> found;
        for (const auto& place : places) found.push_back(tree_files(place / component));
        for (const BankSnapshot* bank : {&in.pre_switch, &in.candidate}) {
            if (bank == &in.candidate && !in.candidate_on_disk) continue;
            const TreeFiles& wanted = std::string(component) == "resources" ? bank->resources : bank->templates;
            for (const auto& [rel, digest] : wanted) {
                const bool kept = std::ranges::any_of(found, [&](const TreeFiles& files) {
                    auto at = files.find(rel);
                    return at != files.end() && at->second == digest;
                });
                if (!kept) violations.push_back(std::string(component) + "/" + rel + " is nowhere");
            }
        }
    }
    bool pre_switch_kept = false;
    bool candidate_kept = false;
    for (const auto& place : places) {
        auto rows = database_rows(place / "database" / "kevrano.sqlite3");
        if (!rows) continue;
        pre_switch_kept = pre_switch_kept || pre_switch_database(*rows);
        candidate_kept = candidate_kept || holds_candidate_database(*rows, in.candidate.database);
    }
    if (!pre_switch_kept) violations.push_back("the pre-switch database is nowhere");
    if (!candidate_kept && in.candidate_on_disk) violations.push_back("the candidate database is nowhere");
    return violations;
}

}  // namespace kevrano::test
