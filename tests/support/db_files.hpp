#pragma once
// Looking into database files and data-root folders from tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::test {

// A connection with the application's connect options; fails the test when it cannot open.
inline db::Connection open_existing(const std::filesystem::path& file) {
    auto connection = db::open_database_connection(file, false);
    EXPECT_TRUE(connection) << (connection ? "" : db::describe_database_initialization_error(connection.error()));
    if (!connection) throw std::runtime_error("cannot open " + file.string());
    return std::move(*connection);
}

template <class T>
T query(db::Connection& connection, std::string_view sql) {
    auto value = connection.query_one<T>(sql);
    EXPECT_TRUE(value) << sql << ": " << (value ? "" : value.error().message);
    if (!value) throw std::runtime_error(std::string(sql));
    return std::move(*value);
}

template <class T>
T query_file(const std::filesystem::path& file, std::string_view sql) {
    auto connection = open_existing(file);
    return query<T>(connection, sql);
}

// File names in a folder, sorted; empty when the folder does not exist.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

inline std::vector<std::string> names_starting_with(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<std::string> matching;
    for (auto& name : file_names(folder)) {
        if (name.starts_with(prefix)) matching.push_back(std::move(name));
    }
    return matching;
}

}  // namespace kevrano::test
