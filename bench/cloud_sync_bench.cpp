// The synchronisation against the service double on 127.0.0.1 (no latency), each measure beside
// its floor in the same run, on a bank of 10,000 questions with 4 options and 2 tags each:
// - the first synchronisation against its request bodies, taken from the double's log, replayed
//   over one kept-alive libcurl connection to a fresh account of the same double;
// - a synchronisation with nothing to do against one collect_local_sync_entities;
// - canonical_json_text + SHA-256 of the 10,000 question payloads against json_value_text +
//   sha256_hex of the same values.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/cloud/session_store.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/run.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "cloud_world.hpp"
#include "support/generated_bank.hpp"

namespace {

using namespace kevrano;
using bench::must;
using Clock = std::chrono::steady_clock;
using Json = base::codec::Json;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

constexpr std::int64_t kQuestions = 10'000;

// A bank of kQuestions questions (2 tags and 4 options each) beside the logged-in client.
struct SyncWorld : bench::LoggedIn {
    SyncWorld() {
        auto connection = pool->acquire();
        must(connection.has_value(), "connection");
        test::BankShape shape;
        shape.questions = kQuestions;
        shape.tags_per_question = 2;
        must(test::fill_generated_bank(**connection, shape).empty(), "bank");
        must((*connection)
                 ->execute_script("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
                                  "INSERT INTO question_options (id, question_id, position, content_json, plain_text, "
                                  "created_at_ms, updated_at_ms) "
                                  "SELECT printf('00000000-0000-7000-8005-%012d', q.rowid * 4 + n.i), q.id, n.i, "
                                  "json_object('schemaVersion', 1, 'html', '<p>选项' || n.i || '</p>', 'plainText', "
                                  "'选项' || n.i), '选项' || n.i, 1, 1 FROM questions q, n")
                 .has_value(),
             "options");
    }

    api::ApiResult<api::cloud::sync::CloudSyncResultApi> sync() {
        const auto snapshot = api::cloud::snapshot_cloud_session(*cloud);
        return api::cloud::sync::run_cloud_sync(*cloud, database, snapshot, snapshot.session->user.id);
    }
};

// The same requests without the client: one kept-alive connection, the bodies as logged.
double replay_seconds(test::CloudDouble& service, const Json& log) {
    const Json auth = service.register_account("floor-" + base::new_uuid_v7(), "secret-1");
    const std::string bearer = "Authorization: Bearer " + auth["access_token"].get<std::string>();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, bearer.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &discard);
    const auto started = Clock::now();
    for (const Json& request : log) {
        const std::string url = service.url() + request["target"].get<std::string>();
        const std::string body = request["body"].get<std::string>();
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        if (request["method"] == "POST") {
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else {
            curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
        }
        must(curl_easy_perform(handle.get()) == CURLE_OK, "replayed request");
    }
    const double seconds = seconds_since(started);
    curl_slist_free_all(headers);
    return seconds;
}

void BM_FirstSyncAgainstReplayedRequests(benchmark::State& state) {
    double sync = 0;
    double floor = 0;
    for (auto _ : state) {
        SyncWorld world;
        world.service.clear_log();
        auto started = Clock::now();
        auto result = world.sync();
        sync += seconds_since(started);
        must(result.has_value() && result->uploadedCount > kQuestions, "first sync");
        floor += replay_seconds(world.service, world.service.requests());
    }
    state.counters["sync_s"] = sync / static_cast<double>(state.iterations());
    state.counters["floor_s"] = floor / static_cast<double>(state.iterations());
    state.counters["ratio"] = sync / floor;
}
BENCHMARK(BM_FirstSyncAgainstReplayedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_QuietSyncAgainstOneCollection(benchmark::State& state) {
    SyncWorld world;
    must(world.sync().has_value(), "first sync");
    must(world.sync().has_value(), "echoes");
    const std::string account = world.cloud->session.session->user.id;
    double sync = 0;
    double collection = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        auto result = world.sync();
        sync += seconds_since(started);
        must(result.has_value() && result->pulledCount == 0 && result->uploadedCount == 0, "quiet sync");
        started = Clock::now();
        auto map = api::cloud::sync::collect_local_sync_entities(world.database, account, {});
        collection += seconds_since(started);
        must(map.has_value(), "collection");
    }
    state.counters["sync_ms"] = sync / static_cast<double>(state.iterations()) * 1e3;
    state.counters["collection_ms"] = collection / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = sync / collection;
}
BENCHMARK(BM_QuietSyncAgainstOneCollection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanonicalDigestAgainstCompactDigest(benchmark::State& state) {
    SyncWorld world;
    auto map = api::cloud::sync::collect_local_sync_entities(world.database, std::string(36, 'a'), {});
    must(map.has_value(), "collection");
    std::vector<Json> payloads;
    for (const auto& [key, entity] : *map) {
        if (entity.entity_kind == "question") payloads.push_back(*entity.payload);
    }
    double canonical = 0;
    double compact = 0;
    for (auto _ : state) {
        auto started = Clock::now();
        for (const Json& p : payloads) benchmark::DoNotOptimize(base::sha256_hex(base::codec::canonical_json_text(p)));
        canonical += seconds_since(started);
        started = Clock::now();
        for (const Json& p : payloads) benchmark::DoNotOptimize(base::sha256_hex(base::codec::json_value_text(p)));
        compact += seconds_since(started);
    }
    state.counters["payloads"] = static_cast<double>(payloads.size());
    state.counters["canonical_ms"] = canonical / static_cast<double>(state.iterations()) * 1e3;
    state.counters["compact_ms"] = compact / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = canonical / compact;
}
BENCHMARK(BM_CanonicalDigestAgainstCompactDigest)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
