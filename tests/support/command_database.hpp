#pragma once
// A freshly initialised data root whose database is open in an AppState, as in the running
// application, for tests that drive commands against a real database.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/commands.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "support/db_files.hpp"
#include "support/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {

class CommandDatabase {
public:
    explicit CommandDatabase(std::string app_version = "9.9.9") {
        auto opened = db::initialize_database(dir_.path() / "root", app_version);
        if (!opened) throw std::runtime_error(db::describe_database_initialization_error(opened.error()));
        pool_ = opened->pool;
        paths_ = opened->paths;
        env_.state = std::make_shared<api::AppState>(opened->paths.root, std::move(app_version),
                                                     api::OpenDatabase{opened->paths, opened->pool});
        inspector_.emplace(open_existing(opened->paths.database_file));
    }
    ~CommandDatabase() {
        inspector_.reset();
        pool_->close();
    }
    CommandDatabase(const CommandDatabase&) = delete;
    CommandDatabase& operator=(const CommandDatabase&) = delete;

    const api::CommandEnv& env() const { return env_; }
    db::ConnectionPool& pool() const { return *pool_; }
    const db::DataRootPaths& paths() const { return paths_; }
    api::OpenDatabase open_database() const { return {paths_, pool_}; }

    // The answer as {"ok":VALUE} or {"err":VALUE}, through the dispatcher.
    std::string call(std::string name, base::codec::Json args = base::codec::Json::object()) {
        return call_command(env_, std::move(name), std::move(args));
    }

    // Statements and queries on a connection of their own, outside every command.
    template <class... A>
    void exec(std::string_view sql, const A&... params) {
        auto done = inspector_->execute(sql, params...);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }
    template <class T, class... A>
    T value(std::string_view sql, const A&... params) {
        auto row = inspector_->query_one<T>(sql, params...);
        EXPECT_TRUE(row) << sql << ": " << (row ? "" : row.error().message);
        return row ? std::move(*row) : T{};
    }
    template <class... A>
    std::vector<std::string> texts(std::string_view sql, const A&... params) {
        auto rows = inspector_->query_all<std::string>(sql, params...);
        EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message);
        return rows ? std::move(*rows) : std::vector<std::string>{};
    }

    // A question filed under the subject and chapter; in the recycle bin when deleted_at_ms is set.
    std::string add_question(std::string_view subject_id, std::string_view chapter_id,
                             std::string_view type = "single_choice",
                             std::optional<std::int64_t> deleted_at_ms = std::nullopt) {
        std::string id = base::new_uuid_v7();
        exec(
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, stem_plain, answer_plain, exact_fingerprint, deleted_at_ms, created_at_ms, "
            "updated_at_ms) VALUES (?, ?, ?, ?, '{}', '{}', '{}', 'stem', 'answer', randomblob(32), ?, 7, 7)",
            id, type, subject_id, chapter_id, deleted_at_ms);
        return id;
    }

    // One paper item of the type, in a paper of its own.
    void add_paper_item(std::string_view type) {
        const std::string paper_id = base::new_uuid_v7();
        const std::string subject_id = base::new_uuid_v7();
        exec(
            "INSERT INTO papers (id, composition_mode, paper_status, created_at_ms, updated_at_ms) "
            "VALUES (?, 'manual', 'draft', 7, 7)",
            paper_id);
        exec(
            "INSERT INTO paper_items (id, paper_id, position, question_type, subject_id_snapshot, "
            "chapter_id_snapshot, tag_ids_snapshot_json, snapshot_json, created_at_ms, updated_at_ms) "
            "VALUES (?, ?, 0, ?, ?, ?, '[]', '{}', 7, 7)",
            base::new_uuid_v7(), paper_id, type, subject_id, subject_id);
    }

private:
    TempDir dir_;
    std::shared_ptr<db::ConnectionPool> pool_;
    db::DataRootPaths paths_;
    api::CommandEnv env_;
    std::optional<db::Connection> inspector_;
};

}  // namespace kevrano::test
