#pragma once
// A bank of generated questions saved as the program saves them, beside a client logged in to the
// service double, and the sync the program runs for a client.
#include <cstdint>

#include "api/cloud/session_store.hpp"
#include "api/cloud/sync/run.hpp"
#include "bank_filler.hpp"
#include "cloud_world.hpp"
#include "saved_bank.hpp"
#include "support/generated_bank.hpp"

namespace kevrano::bench {

inline api::ApiResult<api::cloud::sync::CloudSyncResultApi> synced(Client& world) {
    const auto snapshot = api::cloud::snapshot_cloud_session(*world.cloud);
    return api::cloud::sync::run_cloud_sync(*world.app, *world.cloud, world.database, snapshot,
                                            snapshot.session->user.id);
}

// 2 tags on each question, 4 options on the questions of a choice type (true/false among them, as
// a save asks), and the texts a save derives.
struct SyncWorld : LoggedIn {
    explicit SyncWorld(std::int64_t questions) {
        auto connection = pool->acquire();
        must(connection.has_value(), "connection");
        test::BankShape shape;
        shape.questions = questions;
        shape.tags_per_question = 2;
        must(test::fill_generated_bank(**connection, shape).empty(), "bank");
        must((*connection)
                 ->execute_script("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
                                  "INSERT INTO question_options (id, question_id, position, content_json, plain_text, "
                                  "created_at_ms, updated_at_ms) "
                                  "SELECT printf('00000000-0000-7000-8005-%012d', q.rowid * 4 + n.i), q.id, n.i, "
                                  "json_object('schemaVersion', 1, 'html', '<p>选项' || n.i || '</p>', 'plainText', "
                                  "'选项' || n.i), '选项' || n.i, 1, 1 FROM questions q, n "
                                  "WHERE q.question_type IN (SELECT code FROM question_types WHERE behavior IN "
                                  "('single_choice', 'multiple_choice'))")
                 .has_value(),
             "options");
        derive_as_saved(**connection);
    }

    api::ApiResult<api::cloud::sync::CloudSyncResultApi> sync() { return synced(*this); }
};

}  // namespace kevrano::bench
