/*
 * Builds the valid sample records, plans and empty data roots that the data-move tests start from
 * and then spoil one field at a time.
 */
#pragma once
// Small data roots and records for the data-move tests.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

#include "base/ids.hpp"
#include "data_move/checks.hpp"
#include "data_move/state_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::data_move {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DataMoveError; failed comparisons then show the code and message.
inline void PrintTo(const DataMoveError& error, std::ostream* out) {
    *out << data_move_fault_code(error.fault) << " " << error.message;
}

}  // namespace kevrano::data_move

namespace kevrano::test {

// The five component folders, empty.
inline void lay_out_data_root(const std::filesystem::path& root) {
    for (std::string_view component : data_move::kDataRootComponents) std::filesystem::create_directories(root / component);
}

// Ids are new on each call, so two calls give unequal records: compare against a kept copy. Fields
// not set here keep their defaults.
inline data_move::LocationRecord location_record(std::string state, std::string active_root, std::int64_t created_at,
                                                 std::string operation_id = base::new_uuid_v7()) {
    data_move::LocationRecord record;
    record.record_id = base::new_uuid_v7();
    record.created_at = created_at;
    record.operation_id = std::move(operation_id);
    record.state = std::move(state);
    record.active_data_root = std::move(active_root);
    record.source_database_uuid = base::new_uuid_v7();
    record.target_tree_sha256_hex = std::string(64, 'a');
    return record;
}

inline data_move::DataMovePlanFile move_plan(const std::string& token) {
    // Positional, so the values must follow the member order of DataMovePlanFile. The token serves
    // as both move token and operation id.
    return {1, token, token, 1000, 1'801'000, "/data/vazo", "/data/new", base::new_uuid_v7(), 3, 300};
}

}  // namespace kevrano::test
