// The synchronisation against the service double on 127.0.0.1 (no latency), each measure beside
// its floor in the same run, on a bank of 10,000 questions with 2 tags each and 4 options on each choice question:
// - the first synchronisation against its request bodies, taken from the double's log, replayed
//   over one kept-alive libcurl connection to a fresh account of the same double (the double
//   keeps its state in memory, so neither side pays for its state file);
// - a synchronisation with nothing to do, and one of 50 edited questions, against their CPU goals
//   and beside the replay of their own requests;
// - the peak memory of a first synchronisation of 200 images of 1 MiB against their Base64 size,
//   and of a 1 GiB answer refused at the bound against its goal;
// - canonical_json_text + SHA-256 of the 10,000 question payloads against json_value_text +
//   sha256_hex of the same values.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/cloud/session_store.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/run.hpp"
#include "api/resources/imported_images.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "maintenance_bank.hpp"
#include "measure.hpp"
#include "process_memory.hpp"
#include "sync_world.hpp"
#include "support/generated_bank.hpp"

namespace {

using namespace kevrano;
using bench::must;
using bench::SyncWorld;
using bench::synced;
using Clock = std::chrono::steady_clock;
using Json = base::codec::Json;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

constexpr std::int64_t kQuestions = 10'000;

// Wall time of one side of the comparison, with the CPU time it cost this process (the client)
// and the double (the service).
struct Side {
    double wall_s = 0;
    double client_cpu_s = 0;
    double service_cpu_s = 0;
};

template <class Work>
Side measured(const test::CloudDouble& service, Work work) {
    const std::string service_pid = std::to_string(service.pid());
    const double client = bench::process_cpu_seconds();
    const double served = bench::process_cpu_seconds(service_pid);
    const auto started = Clock::now();
    work();
    return {seconds_since(started), bench::process_cpu_seconds() - client,
            bench::process_cpu_seconds(service_pid) - served};
}

// The same requests without the client: one kept-alive connection, the bodies as logged, each
// answered with success unless any answer will do.
void replay(test::CloudDouble& service, const Json& log, const std::string& access_token,
            bool any_answer = false) {
    const std::string bearer = "Authorization: Bearer " + access_token;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, bearer.c_str());
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &discard);
    for (const Json& request : log) {
        const std::string url = service.url() + request["target"].get<std::string>();
        const std::string& body = request["body"].get_ref<const std::string&>();
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        if (request["method"] == "POST") {
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else {
            curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
        }
        long status = 0;
        must(curl_easy_perform(handle.get()) == CURLE_OK, "replayed request");
        curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
        must(any_answer || (status >= 200 && status < 300), "replayed request answered with success");
    }
    curl_slist_free_all(headers);
}

// What the double holds for an account, each entity as one line; the feed positions are left out,
// as two accounts share one numbering.
std::vector<std::string> held_entities(test::CloudDouble& service, const std::string& account) {
    std::vector<std::string> lines;
    const Json held = service.control("entities", {{"account", account}});
    for (const Json& e : held["entities"]) {
        lines.push_back(e["entityKind"].get<std::string>() + "/" + e["entityId"].get<std::string>() + " r" +
                        std::to_string(e["revision"].get<std::int64_t>()) + (e["deleted"].get<bool>() ? " d " : " ") +
                        e["contentHash"].get<std::string>());
    }
    return lines;
}

// The floor replays the first sync's requests to a fresh account of the same double: it must
// leave that account holding exactly what the client's account holds (the same service work).
void BM_FirstSyncAgainstReplayedRequests(benchmark::State& state) {
    Side sync;
    Side floor;
    double requests = 0;
    double body_bytes = 0;
    for (auto _ : state) {
        SyncWorld world(kQuestions);
        world.service.clear_log();
        const Side client_side = measured(world.service, [&] {
            auto result = world.sync();
            must(result.has_value() && result->uploadedCount > kQuestions, "first sync");
        });
        const Json log = world.service.requests();
        const std::string account = "floor-" + base::new_uuid_v7();
        const Json auth = world.service.register_account(account, "secret-1");
        const Side floor_side =
            measured(world.service, [&] { replay(world.service, log, auth["access_token"].get<std::string>()); });
        must(held_entities(world.service, account) == held_entities(world.service, "teacher"), "the same service work");
        for (const Json& request : log)
            body_bytes += static_cast<double>(request["body"].get_ref<const std::string&>().size());
        requests += static_cast<double>(log.size());
        for (auto [total, side] : {std::pair{&sync, client_side}, std::pair{&floor, floor_side}}) {
            total->wall_s += side.wall_s;
            total->client_cpu_s += side.client_cpu_s;
            total->service_cpu_s += side.service_cpu_s;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_s"] = sync.wall_s / n;
    state.counters["floor_s"] = floor.wall_s / n;
    state.counters["ratio"] = sync.wall_s / floor.wall_s;
    state.counters["sync_client_cpu_s"] = sync.client_cpu_s / n;
    state.counters["floor_client_cpu_s"] = floor.client_cpu_s / n;
    state.counters["sync_service_cpu_s"] = sync.service_cpu_s / n;
    state.counters["floor_service_cpu_s"] = floor.service_cpu_s / n;
    state.counters["requests"] = requests / n;
    state.counters["body_MiB"] = body_bytes / n / (1 << 20);
}
BENCHMARK(BM_FirstSyncAgainstReplayedRequests)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The client's CPU of a sync beside its floor, each as min, median and max of the rounds: the
// floor is the same requests replayed over one kept-alive libcurl connection to an account of its
// own, which is what the client cannot do without (sending and reading the same bytes).
struct Spread {
    std::vector<double> sync_ms;
    std::vector<double> floor_ms;

    void report(benchmark::State& state, double goal_ms) {
        for (auto [name, values] : {std::pair{"sync_cpu", &sync_ms}, std::pair{"floor_cpu", &floor_ms}}) {
            std::ranges::sort(*values);
            state.counters[std::string(name) + "_min_ms"] = values->front();
            state.counters[std::string(name) + "_median_ms"] = (*values)[values->size() / 2];
            state.counters[std::string(name) + "_max_ms"] = values->back();
        }
        state.counters["goal_cpu_ms"] = goal_ms;
    }
};

// A synced bank whose rounds each measure one sync and the replay of its requests.
struct MeasuredWorld : SyncWorld {
    explicit MeasuredWorld(std::int64_t questions) : SyncWorld(questions) {
        must(sync().has_value(), "first sync");
        must(sync().has_value(), "echoes");
        floor_token = service.register_account("floor-" + base::new_uuid_v7(), "secret-1")["access_token"];
    }

    template <class Check>
    void round(Spread& spread, Check check) {
        service.clear_log();
        const double cpu = bench::own_cpu_seconds();
        auto result = sync();
        spread.sync_ms.push_back((bench::own_cpu_seconds() - cpu) * 1e3);
        must(result.has_value(), "sync");
        check(*result);
        const Json log = service.requests();
        const double floor = bench::own_cpu_seconds();
        replay(service, log, floor_token);
        spread.floor_ms.push_back((bench::own_cpu_seconds() - floor) * 1e3);
    }

    std::string floor_token;
};

constexpr int kRounds = 5;

// A sync with nothing to do at 10,000 and 20,000 questions, beside its goal of 150 ms (and no
// growth with the bank: 20k/10k at most 1.3), and one whole collection of the bank, which is what
// each push step used to cost.
void BM_QuietSyncAgainstItsGoal(benchmark::State& state) {
    MeasuredWorld world(state.range(0));
    Spread spread;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            world.round(spread, [](const auto& result) {
                must(result.pulledCount == 0 && result.uploadedCount == 0, "quiet sync");
            });
        }
    }
    // After the rounds: the heap it leaves behind would be the next sync's to tidy.
    const auto started = Clock::now();
    must(api::cloud::sync::collect_local_sync_entities(world.database, world.cloud->session.session->user.id, {})
             .has_value(),
         "collection");
    state.counters["collection_ms"] = seconds_since(started) * 1e3;
    spread.report(state, 150);
}
BENCHMARK(BM_QuietSyncAgainstItsGoal)->Arg(10'000)->Arg(20'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 50 questions edited since the last sync of 10,000, beside its goal of 500 ms; the sync of their
// echoes between rounds is not measured.
void BM_FiftyEditedSyncAgainstItsGoal(benchmark::State& state) {
    MeasuredWorld world(kQuestions);
    Spread spread;
    int edits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            {
                auto connection = world.pool->acquire();
                must(connection.has_value(), "connection");
                must((*connection)
                         ->execute("UPDATE questions SET stem_plain = stem_plain || ?, updated_at_ms = updated_at_ms + 1 "
                                   "WHERE local_id IN (SELECT local_id FROM questions ORDER BY local_id LIMIT 50)",
                                   std::to_string(++edits))
                         .has_value(),
                     "edits");
            }
            world.round(spread, [](const auto& result) { must(result.uploadedCount == 50, "50 uploads"); });
            must(world.sync().has_value(), "their echoes");
        }
    }
    spread.report(state, 500);
}
BENCHMARK(BM_FiftyEditedSyncAgainstItsGoal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A second computer of the same teacher pulling a whole bank of 10,000 and of 20,000 questions,
// its own push steps after the pull included: its CPU per question should not grow with the bank.
void BM_SecondComputerPullsTheBank(benchmark::State& state) {
    SyncWorld world(state.range(0));
    must(world.sync().has_value(), "first sync");
    double cpu = 0;
    double uploaded = 0;
    for (auto _ : state) {
        bench::Client second(world.service.url());
        const double before = bench::own_cpu_seconds();
        auto result = synced(second);
        cpu += bench::own_cpu_seconds() - before;
        must(result.has_value() && result->pulledCount > static_cast<std::uint64_t>(state.range(0)), "pull");
        uploaded += static_cast<double>(result->uploadedCount);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["uploaded"] = uploaded / n;
    state.counters["pull_cpu_s"] = cpu / n;
    state.counters["cpu_us_per_question"] = cpu / n / static_cast<double>(state.range(0)) * 1e6;
}
BENCHMARK(BM_SecondComputerPullsTheBank)->Arg(10'000)->Arg(20'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A second computer that pulled the whole bank of 20,000 or 60,000 questions, started again, syncs
// one question edited since: its wall time and CPU (the sync's threads included) beside the replay
// of its own requests, which is all the network asks of it.
void BM_FirstSyncAfterStartWithOneEdit(benchmark::State& state) {
    SyncWorld world(state.range(0));
    must(world.sync().has_value(), "first sync");
    bench::Client second(world.service.url());
    must(synced(second).has_value(), "pull");
    must(synced(second).has_value(), "settled");
    const std::string floor_token =
        world.service.register_account("floor-" + base::new_uuid_v7(), "secret-1")["access_token"];
    double sync_s = 0, cpu_s = 0, floor_s = 0;
    int edits = 0;
    for (auto _ : state) {
        {
            auto connection = second.pool->acquire();
            must(connection.has_value(), "connection");
            must((*connection)
                     ->execute("UPDATE questions SET stem_plain = stem_plain || ?, updated_at_ms = updated_at_ms + 1 "
                               "WHERE local_id = (SELECT min(local_id) FROM questions)",
                               std::to_string(++edits))
                     .has_value(),
                 "edit");
        }
        second.restart();
        world.service.clear_log();
        const auto started = Clock::now();
        const double cpu = bench::process_cpu_seconds();
        const auto result = synced(second);
        cpu_s += bench::process_cpu_seconds() - cpu;
        sync_s += seconds_since(started);
        must(result.has_value() && result->uploadedCount == 1, "one upload");
        const Json log = world.service.requests();
        const auto floor_started = Clock::now();
        // An account of its own answers the upload as stale: the same bytes go and come.
        replay(world.service, log, floor_token, true);
        floor_s += seconds_since(floor_started);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sync_s"] = sync_s / n;
    state.counters["sync_cpu_s"] = cpu_s / n;
    state.counters["floor_s"] = floor_s / n;
    state.counters["beyond_floor_s"] = (sync_s - floor_s) / n;
}
BENCHMARK(BM_FirstSyncAfterStartWithOneEdit)->Arg(20'000)->Arg(60'000)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

std::size_t kept(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// What a plain client of the service pays for the same pull: each logged page fetched over one
// kept-alive connection and parsed as JSON, nothing written.
void fetch_and_parse_pulls(test::CloudDouble& service, const Json& log) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    std::string body;
    const std::string login = R"({"account":"teacher","password":"secret-1","device_name":"floor"})";
    curl_slist* json_type = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &kept);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, json_type);
    const std::string login_url = service.url() + "/api/v1/auth/login";
    curl_easy_setopt(handle.get(), CURLOPT_URL, login_url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, login.c_str());
    must(curl_easy_perform(handle.get()) == CURLE_OK, "floor login");
    const auto auth = base::codec::parse_json(body);
    must(auth && auth->contains("access_token"), "floor token");
    const std::string bearer = "Authorization: Bearer " + (*auth)["access_token"].get<std::string>();
    curl_slist* headers = curl_slist_append(nullptr, bearer.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle.get(), CURLOPT_HTTPGET, 1L);
    for (const Json& request : log) {
        const std::string target = request["target"].get<std::string>();
        if (!target.starts_with("/api/v1/sync/pull")) continue;
        const std::string url = service.url() + target;
        body.clear();
        curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
        must(curl_easy_perform(handle.get()) == CURLE_OK, "fetched page");
        const auto page = base::codec::parse_json(body);
        must(page && page->contains("changes"), "parsed page");
        benchmark::DoNotOptimize(page);
    }
    curl_slist_free_all(headers);
    curl_slist_free_all(json_type);
}

// A second computer's first pull of the whole bank in wall time beside the plain client's floor
// (its own push steps after the pull included), and the write-ahead log's peak size meanwhile; and, before it, the first computer's next sync
// after its first upload, whose own items come back: what it counts as came in, and its time.
void BM_FirstPullAgainstPlainClient(benchmark::State& state) {
    SyncWorld world(state.range(0));
    must(world.sync().has_value(), "first sync");
    const auto echo_started = Clock::now();
    const auto echoes = world.sync();
    state.counters["own_echo_sync_s"] = seconds_since(echo_started);
    must(echoes.has_value(), "sync after the upload");
    state.counters["own_echo_pulled"] = static_cast<double>(echoes->pulledCount);
    double pull_s = 0, floor_s = 0, pull_cpu_s = 0, floor_cpu_s = 0;
    for (auto _ : state) {
        bench::Client second(world.service.url());
        world.service.clear_log();
        bench::FilePeak write_ahead_log(std::filesystem::path(second.database.paths.database_file.string() + "-wal"));
        const auto started = Clock::now();
        const double cpu_before = bench::process_cpu_seconds();
        const auto result = synced(second);
        pull_cpu_s += bench::process_cpu_seconds() - cpu_before;
        pull_s += seconds_since(started);
        state.counters["pull_log_peak_mib"] = write_ahead_log.stop_mib();
        must(result.has_value(), "pull");
        state.counters["pull_conflicts"] = static_cast<double>(result->conflictCount);
        state.counters["pull_uploaded"] = static_cast<double>(result->uploadedCount);
        const Json log = world.service.requests();
        const auto floor_started = Clock::now();
        const double floor_cpu_before = bench::process_cpu_seconds();
        fetch_and_parse_pulls(world.service, log);
        floor_cpu_s += bench::process_cpu_seconds() - floor_cpu_before;
        floor_s += seconds_since(floor_started);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_pull_s"] = pull_s / n;
    state.counters["pull_client_cpu_s"] = pull_cpu_s / n;
    state.counters["floor_s"] = floor_s / n;
    state.counters["floor_client_cpu_s"] = floor_cpu_s / n;
    state.counters["ratio"] = pull_s / floor_s;
    state.counters["cpu_ratio"] = pull_cpu_s / floor_cpu_s;
}
BENCHMARK(BM_FirstPullAgainstPlainClient)->Arg(20'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr std::size_t kImages = 200;
constexpr std::size_t kImageBytes = 1 << 20;

// kImages images of incompressible bytes, stored the way an upload from the editor is, in groups
// so that no more than a few are held in memory at once.
struct ImageWorld : bench::LoggedIn {
    ImageWorld() {
        std::mt19937_64 random(20'261'218);
        for (std::size_t stored = 0; stored < kImages; stored += 20) {
            std::vector<api::ImageOccurrence> group;
            for (std::size_t i = 0; i < 20; ++i) {
                group.push_back({"image/png", bench::maintenance::random_bytes(kImageBytes, random), std::nullopt, 0, 0,
                                 kImageBytes, 640, 480, std::nullopt, std::nullopt});
            }
            must(api::store_imported_images(database, std::move(group)).has_value(), "images");
        }
    }
};

// Peak resident memory of the first sync over the process's resident memory just before it
// (VmHWM restarted at the present size through /proc/self/clear_refs), against the Base64 text
// of the images, which is what the client must send.
void BM_FirstSyncOf200ImagesPeakMemory(benchmark::State& state) {
    const double base64_bytes = static_cast<double>(kImages * ((kImageBytes + 2) / 3 * 4));
    double over_idle = 0;
    double idle = 0;
    double sync = 0;
    for (auto _ : state) {
        ImageWorld world;
        const long idle_kib = bench::restart_peak_rss_kib();
        const auto started = Clock::now();
        auto result = synced(world);
        sync += seconds_since(started);
        over_idle += static_cast<double>(bench::status_kib("VmHWM") - idle_kib) * 1024.0;
        idle += static_cast<double>(idle_kib) * 1024.0;
        must(result.has_value() && result->uploadedCount >= kImages, "first sync with images");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["idle_MiB"] = idle / n / (1 << 20);
    state.counters["peak_over_idle_MiB"] = over_idle / n / (1 << 20);
    state.counters["base64_MiB"] = base64_bytes / (1 << 20);
    state.counters["ratio"] = over_idle / n / base64_bytes;
    state.counters["sync_s"] = sync / n;
}
BENCHMARK(BM_FirstSyncOf200ImagesPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A pull answered with 1 GiB, once with its length announced and once chunked: the peak resident
// memory over the process's before it (VmHWM restarted), beside the 256 MiB goal; the answer is
// refused at the 64 MiB bound as it arrives.
void BM_OneGibAnswerPeakMemory(benchmark::State& state) {
    bench::LoggedIn world;
    must(synced(world).has_value(), "first sync");
    double over_idle = 0;
    for (auto _ : state) {
        const long idle_kib = bench::restart_peak_rss_kib();
        world.service.force("/api/v1/sync/pull",
                            Json::array({{{"pad_to", std::int64_t{1} << 30}, {"chunked", state.range(0) == 1}}}));
        auto result = synced(world);
        over_idle += static_cast<double>(bench::status_kib("VmHWM") - idle_kib) * 1024.0;
        must(!result.has_value() && result.error().code == "CLOUD_RESPONSE_INVALID", "refused");
    }
    state.counters["peak_over_idle_MiB"] = over_idle / static_cast<double>(state.iterations()) / (1 << 20);
    state.counters["goal_MiB"] = 256;
    state.counters["bound_MiB"] = static_cast<double>(api::cloud::kCloudAnswerLimit >> 20);
}
BENCHMARK(BM_OneGibAnswerPeakMemory)->Arg(0)->Arg(1)->ArgNames({"chunked"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_CanonicalDigestAgainstCompactDigest(benchmark::State& state) {
    SyncWorld world(kQuestions);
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
