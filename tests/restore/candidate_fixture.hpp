/*
 * Builds a complete bank in a temporary directory through db::initialize_database and keeps the
 * path of its database and the identity stored in it. Tests then damage that bank: change opens
 * its own connection for each script, and bytes hands back the raw file for comparison.
 */
#pragma once
// A data root made by the application itself, its database closed again: the candidate that
// the restore checks read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "support/db_files.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {

struct CandidateRoot {
    TempDir temp;
    // Computed from temp, so it has to stay declared after it.
    std::filesystem::path root = temp.path() / "root";
    std::filesystem::path file;
    std::string uuid;

    CandidateRoot() {
        auto opened = db::initialize_database(root, "0.1.0");
        EXPECT_TRUE(opened);
        file = opened->paths.database_file;
        // The pool is dropped before the first query, so later edits meet a file it no longer
        // holds.
        opened->pool.reset();
        uuid = query_file<std::string>(file, "SELECT database_uuid FROM app_meta WHERE singleton_id = 1");
    }
    void change(const std::string& sql) const {
        auto connection = open_existing(file);
        auto done = connection.execute_script(sql);
        // A failed assertion leaves only change itself; the calling test runs on.
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }
    // A ready resource whose file holds `content` under resources/<rel>.
    void add_resource(const std::string& rel, const std::string& content, const std::string& status = "ready") const {
        const auto path = root / "resources" / rel;
        std::filesystem::create_directories(path.parent_path());
        write_file(path, content);
        change("INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
               "availability_status, created_at_ms) VALUES ('" + base::new_uuid_v7() + "', x'" +
               base::sha256_hex(content) + "', 'image', 'image/png', '" + rel + "', " +
               std::to_string(content.size()) + ", '" + status + "', 0);");
    }
    std::string bytes() const { return read_file(file); }
};

}  // namespace kevrano::test
