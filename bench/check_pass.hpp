#pragma once
// The floor of an open: one integrity pass over the file as the start makes it (every table's
// structure, then foreign_key_check), one step after the other on one connection, as a plain
// reading of the whole file costs without any overlap. Beside it, for comparison, the whole-file
// quick_check, which also recomputes the search index and which the start no longer runs.
#include <filesystem>
#include <string>

#include "db/checks.hpp"
#include "db/pool.hpp"

namespace kevrano::bench {

// True when the file passes; false on any failure.
inline bool one_sequential_check_pass(const std::filesystem::path& file) {
    auto connection = db::open_database_connection(file, false);
    if (!connection) return false;
    return db::check_connection_integrity(*connection, db::IntegrityPass::sequential).has_value();
}

inline bool one_whole_file_quick_check(const std::filesystem::path& file) {
    auto connection = db::open_database_connection(file, false);
    if (!connection) return false;
    const auto quick = connection->query_one<std::string>("PRAGMA quick_check");
    return quick && *quick == "ok";
}

}  // namespace kevrano::bench
