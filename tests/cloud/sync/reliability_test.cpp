// Runs that the service or the login fails midway: what each keeps, what it records, and that the
// next run finishes. The time-out cases wait for the client's 30 s request time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "cloud/sync/sync_fixture.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::api::cloud {
namespace {

using codec::Json;
using namespace std::chrono_literals;

constexpr const char* kPull = "/api/v1/sync/pull";
constexpr const char* kPush = "/api/v1/sync/push";
constexpr const char* kTimedOut = "连接云服务超时，请检查网络或稍后重试。";
const Json kNormal = Json::object();  // an entry of a forced queue that answers as usual

class SyncReliability : public test::SyncFixture {
protected:
    std::int64_t tag_states() { return count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag'"); }
    std::int64_t cursor() { return database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta"); }
    std::string last_error(const std::string& account) {
        return database_.value<std::string>("SELECT last_error FROM cloud_sync_meta WHERE account_id = ?", account);
    }
    std::size_t requests_to(const std::string& path) {
        std::size_t n = 0;
        for (const auto& t : targets()) n += t.substr(t.find(' ') + 1).starts_with(path) ? 1 : 0;
        return n;
    }
    // The account's live tags on the service.
    std::int64_t cloud_tags() {
        std::int64_t n = 0;
        const Json entities = service_.control("entities", {{"account", "teacher"}})["entities"];
        for (const auto& e : entities) {
            n += e["entityKind"] == "tag" && e["deleted"] == false ? 1 : 0;
        }
        return n;
    }
    void log_in_again() { ok("cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}}); }
    // Four tags on the service that come in pages of two.
    void publish_two_pages() {
        for (int i = 0; i < 4; ++i) publish_tag("云" + std::to_string(i));
        service_.control("page-size", {{"size", 2}});
    }

    // A run of several pages or several push batches, which the tests stop at one of its requests.
    struct MidRunCase {
        const char* where;
        std::function<void()> prepare;
        const char* path;
        std::string kept;   // counts what the run's pages or batches commit
        std::int64_t unit;  // what one page or batch commits
        std::int64_t all;
    };
    std::vector<MidRunCase> mid_run_cases() {
        return {
            {"pages",
             [&] {
                 for (int i = 0; i < 4; ++i) publish_tag("云" + std::to_string(i));
                 service_.control("page-size", {{"size", 1}});
             },
             kPull, "SELECT COUNT(*) FROM tags WHERE name LIKE '云%'", 1, 4},
            {"push batches", [&] { add_tags(301); }, kPush,
             "SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND entity_id IN (SELECT id FROM tags "
             "WHERE name LIKE '标签%')",
             100, 301},
        };
    }
    // After a new login the next run finishes the stopped one.
    void finish_after_a_new_login(const MidRunCase& c) {
        service_.control("refuse-refresh", {{"refuse", false}});
        service_.control("page-size", {{"size", 500}});
        log_in_again();
        EXPECT_EQ(ok("cloud_sync_now")["conflictCount"], 0) << c.where;
        EXPECT_EQ(count(c.kept), c.all) << c.where;
    }
};

// Each failed batch writes nothing of itself and keeps the batch before it; the next run sends it
// again and finishes without a conflict or a duplicate, also when the service took the batch.
TEST_F(SyncReliability, AFailedPushBatchKeepsTheEarlierBatchForTheNextRun) {
    log_in();
    ok("cloud_sync_now");
    const Json cut = {{"cut", "before"}};
    const Json refused = {{"status", 401}, {"body", ""}};
    struct Case {
        const char* reason;
        Json answers;  // the failing run's push answers, every one of them used
        const char* code;
        const char* message;  // the start of the message
        std::size_t refreshes;
        int resent;  // the next run's uploads: none when the service took the batch
    };
    const Case cases[] = {
        // A connection that dies before any answer: the transport sends nothing again.
        {"connection cut", Json::array({kNormal, cut}), "CLOUD_NETWORK_ERROR", "云服务网络请求失败：", 0, 1},
        {"answer cut after the service took the batch", Json::array({kNormal, {{"cut", "inside"}}}),
         "CLOUD_NETWORK_ERROR", "云服务网络请求失败：", 0, 0},
        {"refused twice", Json::array({kNormal, refused, refused}), "CLOUD_HTTP_401", "云服务请求失败（HTTP 401）。", 1,
         1},
        {"server error", Json::array({kNormal, {{"status", 502}, {"body", "<html>bad gateway</html>"}}}),
         "CLOUD_HTTP_502", "云服务请求失败（HTTP 502）。", 0, 1},
        {"server error with the service's own reply",
         Json::array({kNormal, {{"status", 503}, {"body", R"({"error":{"code":"MAINTENANCE","message":"维护中"}})"}}}),
         "CLOUD_MAINTENANCE", "维护中", 0, 1},
    };
    for (const Case& c : cases) {
        add_tags(101, c.reason);
        const std::int64_t before = tag_states();
        service_.clear_log();
        service_.force(kPush, c.answers);
        const Json error = err("cloud_sync_now");
        EXPECT_EQ(error["code"], c.code) << c.reason << ": " << error.dump();
        const std::string message = error["message"];
        EXPECT_TRUE(message.starts_with(c.message)) << c.reason << ": " << message;
        EXPECT_EQ(requests_to(kPush), c.answers.size()) << c.reason;
        EXPECT_EQ(requests_to("/api/v1/auth/refresh"), c.refreshes) << c.reason;
        EXPECT_EQ(tag_states(), before + 100) << c.reason << ": the first batch stays, the second leaves nothing";
        EXPECT_EQ(last_error(user_id()), message) << c.reason;

        const Json resumed = ok("cloud_sync_now");
        EXPECT_EQ(resumed["conflictCount"], 0) << c.reason;
        EXPECT_EQ(resumed["uploadedCount"], c.resent) << c.reason;
        EXPECT_EQ(tag_states(), before + 101) << c.reason;
        EXPECT_EQ(cloud_tags(), count("SELECT COUNT(*) FROM tags")) << c.reason;
        EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta WHERE last_error IS NULL"), 1) << c.reason;
    }
}

// The batch answered after the request time-out: the run stops, and the service takes the batch
// late; the next run meets it as its own and finishes.
TEST_F(SyncReliability, APushAnsweredAfterTheTimeOutIsTakenUpByTheNextRun) {
    log_in();
    ok("cloud_sync_now");
    add_tags(101);
    service_.force(kPush, Json::array({kNormal, {{"hold", "late batch"}}}));
    const Json error = err("cloud_sync_now");
    EXPECT_EQ(error, (Json{{"code", "CLOUD_NETWORK_ERROR"}, {"message", kTimedOut}}));
    EXPECT_EQ(tag_states(), 100);
    EXPECT_EQ(last_error(user_id()), kTimedOut);

    service_.release("late batch");
    for (int i = 0; i < 200 && cloud_tags() < 101; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(cloud_tags(), 101);
    const Json resumed = ok("cloud_sync_now");
    EXPECT_EQ(resumed["conflictCount"], 0);
    EXPECT_EQ(resumed["uploadedCount"], 0) << "the service has every tag already";
    EXPECT_EQ(tag_states(), 101);
    EXPECT_EQ(cloud_tags(), 101);
}

// The run's own uploads are not downloaded again: the cursor passes them, up to a change made
// elsewhere between two of its batches, which the next run brings.
TEST_F(SyncReliability, TheCursorPassesOwnUploadsUpToAChangeMadeElsewhereBetweenBatches) {
    log_in();
    ok("cloud_sync_now");
    const std::int64_t start = cursor();
    add_tags(101);
    service_.force(kPush, Json::array({kNormal, {{"hold", "second batch"}}}));
    Json first;
    std::thread run([&] { first = ok("cloud_sync_now"); });
    for (int i = 0; i < 500 && service_.held().empty(); ++i) std::this_thread::sleep_for(20ms);
    publish_tag("别处");
    service_.release("second batch");
    run.join();
    EXPECT_EQ(first["uploadedCount"], 101);
    EXPECT_EQ(cursor(), start + 100) << "past the first batch only";

    EXPECT_EQ(ok("cloud_sync_now")["pulledCount"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name = '别处'"), 1);
    const std::int64_t caught_up = cursor();
    EXPECT_EQ(caught_up, start + 102);
    add_tags(2, "又");
    ok("cloud_sync_now");
    EXPECT_EQ(cursor(), caught_up + 2);
}

TEST_F(SyncReliability, APageAnsweredAfterTheTimeOutLeavesTheCursorAfterTheFirstPage) {
    log_in();
    ok("cloud_sync_now");
    ok("cloud_sync_now");
    publish_two_pages();
    const std::int64_t start = cursor();
    service_.force(kPull, Json::array({kNormal, {{"hold", "late page"}}}));
    const Json error = err("cloud_sync_now");
    service_.release("late page");
    EXPECT_EQ(error, (Json{{"code", "CLOUD_NETWORK_ERROR"}, {"message", kTimedOut}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2);
    EXPECT_EQ(cursor(), start + 2);
    EXPECT_EQ(last_error(user_id()), kTimedOut);
    const Json resumed = ok("cloud_sync_now");
    EXPECT_EQ(resumed["pulledCount"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 4);
}

// The status check before the run: a refusal binds nothing and records nothing, before and after
// the bank is bound.
TEST_F(SyncReliability, AServiceCheckThatFailsWritesNothing) {
    log_in();
    const Json refused = {{"status", 401}, {"body", ""}};
    struct Case {
        const char* reason;
        Json answers;
        Json error;
        std::vector<std::string> requests;
    };
    const std::string status = "GET /api/v1/sync/status";
    const Case cases[] = {
        {"server error",
         Json::array({{{"status", 500}, {"body", ""}}}),
         {{"code", "CLOUD_HTTP_500"}, {"message", "云服务请求失败（HTTP 500）。"}},
         {status}},
        {"refused twice",
         Json::array({refused, refused}),
         {{"code", "CLOUD_HTTP_401"}, {"message", "云服务请求失败（HTTP 401）。"}},
         {status, "POST /api/v1/auth/refresh", status}},
    };
    for (const bool bound : {false, true}) {
        for (const Case& c : cases) {
            service_.clear_log();
            service_.force("/api/v1/sync/status", c.answers);
            EXPECT_EQ(err("cloud_sync_now"), c.error) << c.reason;
            EXPECT_EQ(targets(), c.requests) << c.reason;
            EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_database_binding"), bound ? 1 : 0) << c.reason;
            EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta WHERE last_error IS NOT NULL"), 0) << c.reason;
        }
        ok("cloud_sync_now");
    }
}

// The service refuses the refresh after a 401 in the middle of a run: the login ends, what was
// committed stays, the failure is recorded under the account of the run; after a new login the
// next run finishes.
TEST_F(SyncReliability, ARefreshRefusedMidRunLogsOutAndKeepsWhatWasCommitted) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "refused refreshes");
    log_in();
    ok("cloud_sync_now");
    ok("cloud_sync_now");
    const Json refused = {{"status", 401}, {"body", ""}};
    for (const MidRunCase& c : mid_run_cases()) {
        c.prepare();
        const std::string account = user_id();
        service_.force(c.path, Json::array({kNormal, refused}));
        service_.control("refuse-refresh", {{"refuse", true}});
        EXPECT_EQ(err("cloud_sync_now"),
                  (Json{{"code", "CLOUD_SESSION_EXPIRED"}, {"message", "云账号登录已过期，请重新登录。"}}))
            << c.where;
        EXPECT_FALSE(std::filesystem::exists(cloud_.session_file())) << c.where;
        EXPECT_EQ(ok("get_cloud_account_status")["loggedIn"], false) << c.where;
        EXPECT_EQ(count(c.kept), c.unit) << c.where;
        EXPECT_EQ(last_error(account), "云账号登录已过期，请重新登录。") << c.where;
        finish_after_a_new_login(c);
    }
}

// The account status, asked while the double holds a page or a batch of the run, has its refresh
// refused and so ends the login: the run stops at its next request with the session change; what it
// committed stays and the failure is recorded under the account of the run.
TEST_F(SyncReliability, ALoginEndedWhileARequestIsHeldStopsTheRunAtItsNextRequest) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "refused refreshes");
    log_in();
    ok("cloud_sync_now");
    ok("cloud_sync_now");
    for (const MidRunCase& c : mid_run_cases()) {
        c.prepare();
        const std::string account = user_id();
        service_.force(c.path, Json::array({{{"hold", "held"}}}));
        Json refused;
        std::thread run([&] { refused = err("cloud_sync_now"); });
        while (service_.held().empty()) std::this_thread::sleep_for(20ms);
        service_.force("/api/v1/auth/me", Json::array({{{"status", 401}, {"body", ""}}}));
        service_.control("refuse-refresh", {{"refuse", true}});
        Json status;
        std::thread ask([&] { status = ok("get_cloud_account_status"); });
        std::this_thread::sleep_for(300ms);  // the status waits for the held request's session lock
        service_.release("held");
        ask.join();
        run.join();
        EXPECT_EQ(refused, (Json{{"code", "CLOUD_SESSION_CHANGED"},
                                 {"message", "云账号或服务地址已发生变化，本次同步已安全停止，请重新同步。"}}))
            << c.where;
        EXPECT_EQ(status["loggedIn"], false) << c.where;
        const std::int64_t kept = count(c.kept);
        EXPECT_TRUE(kept >= c.unit && kept < c.all && kept % c.unit == 0) << c.where << ": " << kept;
        EXPECT_EQ(last_error(account), refused["message"].get<std::string>()) << c.where;
        finish_after_a_new_login(c);
    }
}

// An address change, like a login or a logout, shares the run's lock: made while the service holds
// a page, it waits; the run finishes under the login it started with, and the change follows.
TEST_F(SyncReliability, AnAddressChangeWaitsForTheRunItMeets) {
    log_in();
    ok("cloud_sync_now");
    ok("cloud_sync_now");
    publish_tag("云");
    service_.force(kPull, Json::array({{{"hold", "held"}}}));
    Json result;
    std::thread run([&] { result = ok("cloud_sync_now"); });
    while (service_.held().empty()) std::this_thread::sleep_for(20ms);
    Json changed;
    std::thread change([&] { changed = ok("set_cloud_api_url", {{"apiBaseUrl", "http://127.0.0.1:9"}}); });
    std::this_thread::sleep_for(300ms);
    service_.release("held");
    change.join();
    run.join();
    EXPECT_EQ(result["pulledCount"], 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta WHERE last_error IS NULL"), 1);
    EXPECT_EQ(changed["loggedIn"], false);
    EXPECT_EQ(changed["apiBaseUrl"], "http://127.0.0.1:9");
}

// ---- the edit matrix ------------------------------------------------------------------------

// Two banks on one account, "here" (A) and "there" (B); in each round A syncs, then B, then A and B
// again. Each row is one entity with its own edits; afterwards the row holds one version on both
// banks and the service, or B lists a conflict that holds A's version while B keeps its own.
class SyncEditMatrix : public test::SyncFixture {
protected:
    struct Bank {
        test::CommandDatabase& database;
        const CommandEnv& env;
    };
    enum class Outcome { here, there, conflict };  // whose version wins, or a conflict at B
    struct Edit {
        int round;
        char bank;        // 'A' or 'B'
        std::string sql;  // one parameter: the entity's id
    };
    struct Row {
        const char* reason;
        std::string_view kind;
        std::vector<Edit> edits;
        Outcome outcome;
    };

    void SetUp() override {
        SyncFixture::SetUp();
        other_state_ = other_cloud_.open();
        other_env_ = other_database_.env();
        other_env_.cloud = other_state_;
    }
    Bank bank(char name) { return name == 'A' ? Bank{database_, env_} : Bank{other_database_, other_env_}; }

    std::string add_entity(std::string_view kind) {
        const std::string id = base::new_uuid_v7();
        const std::string name = "项" + std::to_string(++entities_);
        if (kind == sync::kKindQuestion) return test::add_filed_question(database_, name);
        if (kind == sync::kKindResource) {
            // A picture of its own size, as the other bank's picture checks take it.
            const std::string bytes = test::png(static_cast<std::uint32_t>(entities_), 1);
            const std::string hex = base::sha256_hex(bytes);
            const std::string rel = "images/" + hex.substr(0, 2) + "/" + hex + ".png";
            database_.exec(
                "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
                "created_at_ms) VALUES (?, unhex(?), 'image', 'image/png', ?, ?, 3)",
                id, hex, rel, static_cast<std::int64_t>(bytes.size()));
            const auto path = database_.paths().resources_dir / rel;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << bytes;
            return id;
        }
        const std::string table = kind == sync::kKindSubject ? "subjects" : "tags";
        database_.exec(
            "INSERT INTO " + table + " (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, 1, 1)", id,
            name, name);
        return id;
    }

    // Entity key -> content hash of every entity of the bank.
    std::map<std::string, std::string> hashes(Bank b) {
        auto map = sync::collect_local_sync_entities(b.database.open_database(), account_, {});
        EXPECT_TRUE(map) << map.error().message;
        std::map<std::string, std::string> out;
        if (map) {
            for (const auto& [key, entity] : *map) out[key] = entity.content_hash;
        }
        return out;
    }
    // The same for the service's live entities.
    // As a computer compares them: a question's digest without the tags' names it carries.
    std::map<std::string, std::string> cloud_hashes() {
        std::map<std::string, std::string> out;
        const Json entities = service_.control("entities", {{"account", "teacher"}})["entities"];
        for (const auto& e : entities) {
            if (e["deleted"] != false) continue;
            cloud::RemoteEntity held{e["entityKind"], e["entityId"], 1, 1, false, e["payload"], e["contentHash"]};
            sync::without_tag_names(held);
            out[sync::entity_key(held.entityKind, held.entityId)] = held.contentHash;
        }
        return out;
    }
    // The content hash of the service's version that B's open conflict of the key holds; "" for a
    // deletion, "none" without an open conflict.
    std::string conflict_at_b(std::string_view kind, const std::string& id) {
        const auto held = other_database_.texts(
            "SELECT CASE WHEN json_extract(remote_payload_json, '$.deleted') THEN '' ELSE "
            "json_extract(remote_payload_json, '$.contentHash') END FROM cloud_sync_conflicts "
            "WHERE entity_kind = ? AND entity_id = ? AND conflict_kind = 'content' AND resolved_at_ms IS NULL",
            std::string(kind), id);
        return held.empty() ? "none" : held.front();
    }
    void sync_round() {
        for (char name : {'A', 'B', 'A', 'B'}) {
            const Json result = test::command_ok(bank(name).env, "cloud_sync_now");
            if (name == 'A') {
                EXPECT_EQ(result["conflictCount"], 0) << "A syncs first: conflicts arise at B";
            }
        }
    }

    test::CloudFolder other_cloud_;
    test::CommandDatabase other_database_;
    std::shared_ptr<CloudClientState> other_state_;
    CommandEnv other_env_;
    std::string account_;
    int entities_ = 0;
};

TEST_F(SyncEditMatrix, NoEditIsLost) {
    const auto rename = [](const std::string& table, const std::string& mark, int at) {
        return "UPDATE " + table + " SET name = name || '" + mark + "', name_key = name_key || '" + mark +
               "', updated_at_ms = " + std::to_string(at) + " WHERE id = ?";
    };
    const std::string rename_subject_a = rename("subjects", "本机改", 20);
    const std::string rename_subject_b = rename("subjects", "云端改", 21);
    const std::string delete_subject = "DELETE FROM subjects WHERE id = ?";
    const std::string rename_tag_a = rename("tags", "本机改", 20);
    const std::string rename_tag_b = rename("tags", "云端改", 21);
    const std::string delete_tag = "DELETE FROM tags WHERE id = ?";
    // As the editor's save writes it: the search text and the fingerprint follow the stem.
    const auto edit_question = [](const std::string& text, int at) {
        return "UPDATE questions SET stem_json = json_set(stem_json, '$.html', '<p>" + text +
               "</p>', '$.plainText', '" + text + "'), stem_plain = '" + text + "', exact_fingerprint = unhex('" +
               test::saved_fingerprint_hex(text, "题") + "'), updated_at_ms = " + std::to_string(at) + " WHERE id = ?";
    };
    const std::string edit_question_a = edit_question("本机改", 20);
    const std::string edit_question_b = edit_question("云端改", 21);
    const std::string delete_question = "DELETE FROM questions WHERE id = ?";
    const std::string tag_question =
        "INSERT INTO question_tags (question_id, tag_id, created_at_ms) SELECT ?1, id, 9 "
        "FROM tags WHERE name LIKE '易错%' AND id NOT IN (SELECT tag_id FROM question_tags "
        "WHERE question_id = ?1) ORDER BY id LIMIT 1";
    // The tag text a save gives the links, in the order the service's payload lists them.
    const std::string tags_text =
        "UPDATE questions SET tags_plain = (SELECT group_concat(name, ' ') FROM (SELECT t.name FROM question_tags qt "
        "JOIN tags t ON t.id = qt.tag_id WHERE qt.question_id = ?1 ORDER BY qt.tag_id)) WHERE id = ?1";
    const std::string to_bin = "UPDATE questions SET deleted_at_ms = 30, updated_at_ms = 30 WHERE id = ?";
    const std::string restore = "UPDATE questions SET deleted_at_ms = NULL, updated_at_ms = 31 WHERE id = ?";
    const std::string delete_resource = "DELETE FROM resources WHERE id = ?";
    using O = Outcome;
    const auto subject = sync::kKindSubject;
    const auto tag = sync::kKindTag;
    const auto question = sync::kKindQuestion;
    const auto resource = sync::kKindResource;
    const std::vector<Row> rows = {
        {"subject untouched", subject, {}, O::here},
        {"subject renamed here", subject, {{1, 'A', rename_subject_a}}, O::here},
        {"subject renamed there", subject, {{1, 'B', rename_subject_b}}, O::there},
        {"subject renamed on both", subject, {{1, 'A', rename_subject_a}, {1, 'B', rename_subject_b}}, O::conflict},
        {"subject deleted here", subject, {{1, 'A', delete_subject}}, O::here},
        {"subject deleted there", subject, {{1, 'B', delete_subject}}, O::there},
        {"subject deleted on both", subject, {{1, 'A', delete_subject}, {1, 'B', delete_subject}}, O::here},
        {"subject deleted here, renamed there",
         subject,
         {{1, 'A', delete_subject}, {1, 'B', rename_subject_b}},
         O::conflict},
        {"subject renamed here, deleted there",
         subject,
         {{1, 'A', rename_subject_a}, {1, 'B', delete_subject}},
         O::conflict},
        {"subject renamed there, then here",
         subject,
         {{1, 'B', rename_subject_b}, {2, 'A', rename_subject_a}},
         O::here},
        {"tag renamed on both", tag, {{1, 'A', rename_tag_a}, {1, 'B', rename_tag_b}}, O::conflict},
        {"tag deleted there", tag, {{1, 'B', delete_tag}}, O::there},
        {"tag deleted here, renamed there", tag, {{1, 'A', delete_tag}, {1, 'B', rename_tag_b}}, O::conflict},
        {"question untouched", question, {}, O::here},
        {"question edited here", question, {{1, 'A', edit_question_a}}, O::here},
        {"question edited there", question, {{1, 'B', edit_question_b}}, O::there},
        {"question edited on both", question, {{1, 'A', edit_question_a}, {1, 'B', edit_question_b}}, O::conflict},
        {"question given another tag there", question, {{1, 'B', tag_question}, {1, 'B', tags_text}}, O::there},
        {"question deleted here", question, {{1, 'A', delete_question}}, O::here},
        {"question deleted on both", question, {{1, 'A', delete_question}, {1, 'B', delete_question}}, O::here},
        {"question deleted here, edited there",
         question,
         {{1, 'A', delete_question}, {1, 'B', edit_question_b}},
         O::conflict},
        {"question edited here, deleted there",
         question,
         {{1, 'A', edit_question_a}, {1, 'B', delete_question}},
         O::conflict},
        {"question to the recycle bin here", question, {{1, 'A', to_bin}}, O::here},
        {"question to the recycle bin here, edited there",
         question,
         {{1, 'A', to_bin}, {1, 'B', edit_question_b}},
         O::conflict},
        {"question to the recycle bin and restored here", question, {{1, 'A', to_bin}, {1, 'A', restore}}, O::here},
        {"question to the recycle bin here, restored there", question, {{1, 'A', to_bin}, {2, 'B', restore}}, O::there},
        {"resource untouched", resource, {}, O::here},
        {"resource deleted here", resource, {{1, 'A', delete_resource}}, O::here},
        {"resource deleted there", resource, {{1, 'B', delete_resource}}, O::there},
        {"resource deleted on both", resource, {{1, 'A', delete_resource}, {1, 'B', delete_resource}}, O::here},
    };

    log_in();
    account_ = user_id();
    std::vector<std::string> ids;
    for (const Row& row : rows) ids.push_back(add_entity(row.kind));
    ok("cloud_sync_now");
    test::command_ok(other_env_, "set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
    test::command_ok(other_env_, "cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}});
    sync_round();

    // Each bank's version of each row after its last edit ("" once gone).
    std::vector<std::string> here(rows.size());
    std::vector<std::string> there(rows.size());
    const auto version = [](const std::map<std::string, std::string>& m, const std::string& key) {
        return m.contains(key) ? m.at(key) : "";
    };
    for (int round : {1, 2}) {
        const auto before_a = hashes(bank('A'));
        const auto before_b = hashes(bank('B'));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (const Edit& edit : rows[i].edits) {
                if (edit.round == round) bank(edit.bank).database.exec(edit.sql, ids[i]);
            }
        }
        const auto a = hashes(bank('A'));
        const auto b = hashes(bank('B'));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string key = sync::entity_key(rows[i].kind, ids[i]);
            const auto edits_in = [&](char name) {
                if (rows[i].edits.empty()) return round == 1;
                return std::ranges::any_of(rows[i].edits,
                                           [&](const Edit& e) { return e.round == round && e.bank == name; });
            };
            if (edits_in('A')) here[i] = version(a, key);
            if (edits_in('B')) there[i] = version(b, key);
            for (const auto& [name, now, before] : {std::tuple{'A', &a, &before_a}, std::tuple{'B', &b, &before_b}}) {
                if (!rows[i].edits.empty() && edits_in(name)) {
                    EXPECT_NE(version(*now, key), version(*before, key)) << rows[i].reason << ": the edit changes it";
                }
            }
        }
        sync_round();
    }

    const auto a = hashes(bank('A'));
    const auto b = hashes(bank('B'));
    const auto cloud = cloud_hashes();
    std::set<std::string> in_conflict;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::string key = sync::entity_key(row.kind, ids[i]);
        const std::string held = conflict_at_b(row.kind, ids[i]);
        if (row.outcome == Outcome::conflict) {
            in_conflict.insert(key);
            EXPECT_EQ(version(a, key), here[i]) << row.reason << ": A keeps its version";
            EXPECT_EQ(version(cloud, key), here[i]) << row.reason << ": the service has A's version";
            EXPECT_EQ(version(b, key), there[i]) << row.reason << ": B keeps its version";
            EXPECT_EQ(held, here[i]) << row.reason << ": B's conflict holds A's version";
        } else {
            const std::string& winner = row.outcome == Outcome::here ? here[i] : there[i];
            EXPECT_EQ(version(a, key), winner) << row.reason;
            EXPECT_EQ(version(b, key), winner) << row.reason;
            EXPECT_EQ(version(cloud, key), winner) << row.reason;
            EXPECT_EQ(held, "none") << row.reason;
        }
    }
    // Everything else is the same on all three, with nothing doubled.
    for (const auto* side : {&a, &b, &cloud}) {
        for (const auto& [key, hash] : *side) {
            if (in_conflict.contains(key)) continue;
            EXPECT_EQ(version(a, key), hash) << key;
            EXPECT_EQ(version(b, key), hash) << key;
            EXPECT_EQ(version(cloud, key), hash) << key;
        }
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
    EXPECT_EQ(
        other_database_.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"),
        static_cast<std::int64_t>(in_conflict.size()));
    for (char name : {'A', 'B'}) {
        const Json quiet = test::command_ok(bank(name).env, "cloud_sync_now");
        EXPECT_EQ(quiet["uploadedCount"], 0) << name;
        EXPECT_EQ(quiet["pulledCount"], 0) << name;
    }
}

// An image deleted here while a question there starts to use it: B cannot apply the deletion and
// lists the conflict, A's copy of the question waits for the image. Keeping B's version sends the
// image again, and then A completes the question: both banks end equal.
TEST_F(SyncEditMatrix, AnImageDeletedHereButUsedThereComesBackWhenKeptThere) {
    log_in();
    account_ = user_id();
    const std::string image = add_entity(sync::kKindResource);
    const std::string question = add_entity(sync::kKindQuestion);
    ok("cloud_sync_now");
    test::command_ok(other_env_, "set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
    test::command_ok(other_env_, "cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}});
    sync_round();
    database_.exec("DELETE FROM resources WHERE id = ?", image);
    other_database_.exec(
        "INSERT INTO question_resource_refs (id, question_id, option_id, resource_id, content_slot, "
        "node_id, created_at_ms) VALUES (?, ?, NULL, ?, 'stem', 'n1', 7)",
        base::new_uuid_v7(), question, image);
    other_database_.exec("UPDATE questions SET updated_at_ms = 50 WHERE id = ?", question);
    sync_round();
    EXPECT_EQ(conflict_at_b(sync::kKindResource, image), "") << "B's conflict holds the deletion";
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE conflict_kind = 'deferred_apply' AND "
                    "resolved_at_ms IS NULL"),
              1)
        << "A's question waits for the image";

    const Json listed = test::command_ok(other_env_, "list_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 1u);
    test::command_ok(other_env_, "resolve_cloud_sync_conflict",
                     {{"request", {{"id", listed[0]["id"]}, {"resolution", "keep_local"}}}});
    EXPECT_EQ(test::command_ok(other_env_, "cloud_sync_now")["uploadedCount"], 1) << "the image goes up again";
    EXPECT_EQ(ok("cloud_sync_now")["skippedCount"], 0) << "A's question completes";
    EXPECT_EQ(count("SELECT COUNT(*) FROM question_resource_refs"), 1);
    EXPECT_EQ(hashes(bank('A')), hashes(bank('B')));
    EXPECT_EQ(hashes(bank('A')), cloud_hashes());
}

}  // namespace
}  // namespace kevrano::api::cloud
