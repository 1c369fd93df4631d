// The service double's sync half, checked over HTTP as the sync tests use it: the feed, the
// spoiled pages, the push overrides and a held request.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "base/codec/json_text.hpp"
#include "support/cloud_double.hpp"

namespace kevrano::test {
namespace {

using base::codec::Json;

// Keeps one account's token in token_, and call() sends whatever token is there. A test switches
// accounts by overwriting it, as PushOverrides does.
class CloudDoubleSync : public ::testing::Test {
protected:
    void SetUp() override {
        token_ = service_.register_account("teacher", "secret-1")["access_token"].get<std::string>();
        client_ = base::HttpClient::create({});
    }

    struct Answer {
        long status = 0;
        Json body;
    };
    // Sends one authorised request. Without a body it sets neither content nor content type. A
    // transport failure is reported and yields status 0 with a null body, while an answer that is
    // not JSON keeps its real status and gets a null body.
    Answer call(const std::string& method, const std::string& target, const Json* body = nullptr) {
        base::HttpRequest request;
        request.method = method;
        request.url = service_.url() + target;
        request.headers.push_back({"Authorization", "Bearer " + token_});
        if (body) {
            request.headers.push_back({"Content-Type", "application/json"});
            request.body = base::codec::json_value_text(*body);
        }
        auto answer = client_->send(request);
        EXPECT_TRUE(answer.has_value());
        if (!answer) return {};
        auto parsed = base::codec::parse_json(answer->body);
        return {answer->status, parsed ? *parsed : Json()};
    }
    // The cursor is exclusive: the answer holds changes numbered above it, so 0 reads from the
    // start. The status is dropped, so a test that needs it uses call() instead.
    Json pull(long long cursor = 0) { return call("GET", "/api/v1/sync/pull?cursor=" + std::to_string(cursor) + "&limit=500").body; }
    // Plays another writer by changing the entity through the double's control side and not
    // through a push. It acts on "teacher" whatever account token_ belongs to.
    Json publish(const std::string& id, const std::string& name) {
        return service_.control("publish", {{"account", "teacher"},
                                            {"entityKind", "tag"},
                                            {"entityId", id},
                                            {"payload", {{"id", id}, {"name", name}}}});
    }
    // base_revision is the revision the pusher believes is current, with 0 for an entity it takes
    // to be new. The mutation id comes from the entity id, so "t2" gives "m-t2", and pushing the
    // same entity again repeats it.
    static Json mutation(const std::string& id, const std::string& name, long long base_revision) {
        Json payload = {{"id", id}, {"name", name}};
        // The digest is taken from the very payload that is sent, so the two agree.
        return {{"mutationId", "m-" + id}, {"entityKind", "tag"},  {"entityId", id},
                {"baseRevision", base_revision}, {"deleted", false}, {"payload", payload},
                {"contentHash", base::codec::content_digest(&payload)}};
    }
    Answer push(std::initializer_list<Json> mutations) {
        const Json body = {{"changes", Json(mutations)}};
        return call("POST", "/api/v1/sync/push", &body);
    }

    CloudDouble service_;
    std::string token_;
    std::shared_ptr<base::HttpClient> client_;
};

TEST_F(CloudDoubleSync, TheFeedHoldsEveryAcceptedChangeThePushesIncluded) {
    publish("t1", "a");
    const Answer pushed = push({mutation("t2", "b", 0)});
    ASSERT_EQ(pushed.status, 200);
    EXPECT_EQ(pushed.body["results"][0]["status"], "applied");
    EXPECT_EQ(pushed.body["results"][0]["current"]["revision"], 1);

    // The same content again is taken without a new revision or feed entry.
    EXPECT_EQ(push({mutation("t2", "b", 0)}).body["results"][0]["current"]["revision"], 1);
    // publish() already created t1, so a push based on revision 0 is out of date and must not
    // overwrite it.
    EXPECT_EQ(push({mutation("t1", "stale", 0)}).body["results"][0]["status"], "conflict");

    const Json entities = service_.control("entities", {{"account", "teacher"}})["entities"];
    ASSERT_EQ(entities.size(), 2u);
    // What a push returns as "current" is the entity as stored, not an echo of the mutation.
    EXPECT_EQ(entities[1], pushed.body["results"][0]["current"]);

    const Json page = pull();
    // Four writes were tried: a publish, a push, its repeat and a stale push. Only the first two
    // may leave an entry.
    ASSERT_EQ(page["changes"].size(), 2u);
    EXPECT_EQ(page["changes"][0]["entityId"], "t1");
    EXPECT_EQ(page["changes"][1]["entityId"], "t2");
    EXPECT_EQ(page["nextCursor"], page["changes"][1]["changeCursor"]);
    EXPECT_EQ(page["hasMore"], false);
    for (const Json& change : page["changes"]) {
        // publish() sends no digest, so for t1 this checks one that the double worked out by
        // itself.
        EXPECT_EQ(change["contentHash"], base::codec::content_digest(&change["payload"]));
    }
}

TEST_F(CloudDoubleSync, SpoiledPagesLeaveTheFeedAsItWas) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "spoiled pages (this tests the double itself)");
    publish("t1", "a");
    publish("t2", "b");
    // Taken before anything is spoiled. The cursors the cases expect are derived from this page,
    // and it is what later pulls must equal again.
    const Json clean = pull();
    const long long first = clean["changes"][0]["changeCursor"].get<long long>();
    const long long last = clean["nextCursor"].get<long long>();
    // The spoiled pull asks from cursor first - 1. "backward" therefore answers first - 2, one
    // before the position asked for, and "beyond" answers last + 1, a cursor that no change
    // carries. "unordered" gives two changes the same cursor.
    const struct {
        Json entry;
        std::function<void(const Json&)> check;
    } cases[] = {
        {{{"misnumber", "backward"}}, [&](const Json& p) { EXPECT_EQ(p["nextCursor"], first - 2); }},
        {{{"misnumber", "unordered"}},
         [&](const Json& p) { EXPECT_EQ(p["changes"][1]["changeCursor"], p["changes"][0]["changeCursor"]); }},
        {{{"misnumber", "beyond"}}, [&](const Json& p) { EXPECT_EQ(p["nextCursor"], last + 1); }},
        {{{"misnumber", "stall"}},
         [&](const Json& p) {
             // An empty page that still promises more: a client that trusts hasMore alone would
             // ask forever.
             EXPECT_TRUE(p["changes"].empty());
             EXPECT_EQ(p["hasMore"], true);
         }},
        {{{"wrong_digest", true}}, [&](const Json& p) { EXPECT_EQ(p["changes"][0]["contentHash"], std::string(64, '0')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        // One entry in the array spoils one request, so the second pull below is answered
        // normally.
        service_.force("/api/v1/sync/pull", Json::array({c.entry}));
        // Starting just below the first change keeps both changes on the page, which "unordered"
        // needs.
        c.check(pull(first - 1));
        EXPECT_EQ(pull(), clean) << "only the one answer is spoiled";
    }
}

TEST_F(CloudDoubleSync, PushOverrides) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "push modes (this tests the double itself)");
    const struct {
        const char* why;
        Json control;
        std::function<void(const Json& results)> check;
        std::size_t feed_after;  // changes in the account's feed afterwards
    } cases[] = {
        {"a conflict over nothing: the pushed content is the other writer's", {{"mode", "conflict"}},
         [](const Json& r) {
             // t1 was new and its base of 0 was right, yet the answer is a conflict. The double
             // stores the pushed content as if someone else had written it, so the feed still
             // gains both changes.
             EXPECT_EQ(r[0]["status"], "conflict");
             EXPECT_EQ(r[0]["current"]["payload"]["name"], "a");
         },
         2},
        {"a merge into an entity of the service's own",
         {{"mode", "merged"}, {"merge", {{"entityId", "cloud-t"}, {"payload", {{"id", "cloud-t"}, {"name", "x"}}}}}},
         [](const Json& r) {
             // The merge target applies to the first mutation alone: t1 ends up in cloud-t with
             // the name x, while the second result keeps its own id t2.
             EXPECT_EQ(r[0]["status"], "merged");
             EXPECT_EQ(r[0]["current"]["entityId"], "cloud-t");
             EXPECT_EQ(r[0]["current"]["payload"]["name"], "x");
             EXPECT_EQ(r[1]["status"], "merged");
             EXPECT_EQ(r[1]["current"]["entityId"], "t2");
         },
         2},
        {"results in reverse", {{"mode", "reordered"}}, [](const Json& r) { EXPECT_EQ(r[0]["mutationId"], "m-t2"); }, 2},
        {"a result left out", {{"mode", "missing"}}, [](const Json& r) { EXPECT_EQ(r.size(), 1u); }, 2},
        {"an unknown status", {{"mode", "unknown_status"}}, [](const Json& r) { EXPECT_EQ(r[0]["status"], "rejected"); }, 2},
    };
    int account = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string name = "user-" + std::to_string(++account);
        // A fresh account starts with an empty feed, so feed_after counts this case's changes and
        // nothing from earlier ones.
        token_ = service_.register_account(name, "secret-1")["access_token"].get<std::string>();
        service_.control("push-mode", c.control);
        const Answer answer = push({mutation("t1", "a", 0), mutation("t2", "b", 0)});
        ASSERT_EQ(answer.status, 200);
        c.check(answer.body["results"]);
        // Counted before the t3 push below, which would add a third. In the last three cases only
        // the answer is bent, and both changes are stored all the same.
        EXPECT_EQ(pull()["changes"].size(), c.feed_after);
        EXPECT_EQ(push({mutation("t3", "c", 0)}).body["results"][0]["status"], "applied") << "the next push is plain";
    }

    // Over a version of the service's own, a conflict takes nothing.
    service_.control("push-mode", {{"mode", "conflict"}});
    // token_ still belongs to user-5 from the last case, where t1 was stored as "a" at revision 1.
    // Base 1 is therefore current, and it is the mode alone that causes the conflict.
    const Json kept = push({mutation("t1", "z", 1)}).body["results"][0];
    EXPECT_EQ(kept["status"], "conflict");
    EXPECT_EQ(kept["current"]["payload"]["name"], "a");

    service_.force("/api/v1/sync/push", Json::array({{{"wrong_digest", true}}}));
    const Json spoiled = push({mutation("t4", "d", 0)}).body["results"][0]["current"];
    EXPECT_EQ(spoiled["contentHash"], std::string(64, '0'));
    // The zero digest was in the push answer only; the feed holds the true one for the same
    // payload.
    EXPECT_EQ(pull()["changes"].back()["contentHash"], base::codec::content_digest(&spoiled["payload"]));
}

TEST_F(CloudDoubleSync, AHeldRequestWaitsForItsRelease) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "hold and release (this tests the double itself)");
    service_.force("/api/v1/sync/pull", Json::array({{{"hold", "page"}}}));
    // The async policy matters: a deferred call would not be sent until get(), and nothing would
    // ever be held. Until then the worker alone uses client_, while this thread talks to service_.
    auto pending = std::async(std::launch::async, [&] { return call("GET", "/api/v1/sync/pull?cursor=0&limit=500"); });
    // Waits for the request to reach the double, for about 500 * 10 ms = 5 s at most, and leaves
    // the loop as soon as something is held.
    for (int i = 0; i < 500 && service_.held().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(service_.held(), Json::array({"page"}));
    publish("t1", "a");  // the service goes on meanwhile
    // A timeout is the wanted result, since it shows that the request is still waiting.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    service_.release("page");
    const Answer answer = pending.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body["changes"].size(), 1u) << "the page is read after the release";
    EXPECT_TRUE(service_.held().empty());
}

}  // namespace
}  // namespace kevrano::test
