#pragma once
// The application as one start opens it over a data root, for the tests of the keyword index.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/state.hpp"
#include "db/checks.hpp"
#include "db/initialize.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "question_bank.hpp"
#include "support/db_files.hpp"

namespace kevrano::test {

// The application as one start opens it: its own state over the root.
struct Start {
    explicit Start(const std::filesystem::path& root) {
        auto opened = db::initialize_database(root, "9.9.9");
        healthy = opened.has_value();
        if (!opened) {
            error = db::describe_database_initialization_error(opened.error());
            return;
        }
        pool = opened->pool;
        env.state = std::make_shared<api::AppState>(root, "9.9.9", api::OpenDatabase{opened->paths, opened->pool});
    }
    ~Start() {
        if (pool) pool->close();
    }
    std::string call(std::string name, Json args = Json::object()) {
        return call_command(env, std::move(name), std::move(args));
    }
    // The ids of the first page of a keyword search.
    std::vector<std::string> search(std::string_view keyword) {
        const Json page = ok_value(call("list_questions", {{"filters", {{"keyword", keyword}, {"pageSize", 500}}}}));
        std::vector<std::string> ids;
        for (const Json& item : page["items"]) ids.push_back(item["id"]);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::int64_t rebuilds(const std::filesystem::path& file) {
        return query_file<std::int64_t>(file, "SELECT COUNT(*) FROM operation_logs WHERE action = 'search_index.rebuild'");
    }

    bool healthy = false;
    std::string error;
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;
};

// A bank at `schema` as an older release left it: stamped, in WAL mode, without its app_meta row
// (the upgrade writes it). Open on the connection returned.
inline db::Connection create_old_bank(const std::filesystem::path& file, std::int64_t schema) {
    std::filesystem::create_directories(file.parent_path());
    auto old = db::open_database_connection(file, true);
    EXPECT_TRUE(old);
    EXPECT_TRUE(db::ensure_application_id(*old, true));
    EXPECT_TRUE(db::set_journal_mode_wal(*old));
    EXPECT_TRUE(db::apply_migrations(*old, schema));
    return std::move(old.value());
}

// A draft for the generated bank's first chapter.
inline Json draft_in_bank(const std::filesystem::path& file, const std::string& stem) {
    const QuestionBank shape;  // only its draft's form
    Json draft = shape.draft(stem);
    draft["subjectId"] = query_file<std::string>(file, "SELECT subject_id FROM chapters ORDER BY id LIMIT 1");
    draft["chapterId"] = query_file<std::string>(file, "SELECT id FROM chapters ORDER BY id LIMIT 1");
    return draft;
}

}  // namespace kevrano::test
