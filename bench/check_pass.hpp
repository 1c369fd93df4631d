#pragma once
// The floor of an open: one integrity pass over the file, quick_check and then
// foreign_key_check one after the other on one connection, as a plain reading of the whole file
// costs without any overlap.
#include <filesystem>
#include <string>

#include "db/pool.hpp"

namespace kevrano::bench {

// True when the file passes; false on any failure.
inline bool one_sequential_check_pass(const std::filesystem::path& file) {
    auto connection = db::open_database_connection(file, false);
    if (!connection) return false;
    const auto quick = connection->query_one<std::string>("PRAGMA quick_check");
    if (!quick || *quick != "ok") return false;
    const auto violation = connection->query_optional<std::string>("PRAGMA foreign_key_check");
    return violation && !*violation;
}

}  // namespace kevrano::bench
