// The cloud account against the service double on 127.0.0.1 (no latency), each measure beside its
// floor in the same run:
// - get_cloud_account_status while logged in, against a bare libcurl GET of /api/v1/auth/me on a
//   kept-alive connection plus the status statement run bare; and how many connections the
//   double saw for 100 calls;
// - validate_cloud_api_base_url against libcurl's curl_url_set on the same 1,000 addresses;
// - save + read of the session against AES-GCM encrypt + decrypt of the same bytes, key in hand;
//   the save flushes the file and its folder, so the same steps are also timed with flushes that
//   do nothing (the FileOps seam), which leaves our own code's cost.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/cloud/account.hpp"
#include "api/cloud/address.hpp"
#include "api/cloud/requests.hpp"
#include "api/cloud/session_store.hpp"
#include "api/state.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "platform/protected_data.hpp"
#include "cloud_world.hpp"
#include "support/cloud_double.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kevrano;
using Clock = std::chrono::steady_clock;

// Each benchmark builds its own world, then alternates our code and its floor inside one loop,
// adding each side's time to a separate sum. The sums become per-unit averages and a ratio in the
// counters, so a slow spell of the machine tends to touch both sides. The session benchmark also
// switches the file steps of one client state between the system's and a variant without flushes.
// A failed check aborts the process before any figure of that benchmark is reported.
void must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
}

// The steady clock does not jump when the system time is set, so a difference cannot turn
// negative.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// libcurl takes any return value other than the full byte count as a write error and ends the
// transfer. Without a callback it would print the body to standard output.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_AccountStatusAgainstFloor(benchmark::State& state) {
    bench::LoggedIn world;
    const int calls = 100;
    // Read before the loop, so the counter at the end is the growth over the whole run, 300 calls
    // of each kind, and not a figure per call.
    const int connections_before = world.service.control("state")["connections"].get<int>();
    double status_seconds = 0;
    double floor_seconds = 0;
    // One handle serves every bare request, which lets libcurl keep the connection open between
    // them.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    const std::string url = world.service.url() + "/api/v1/auth/me";
    const std::string bearer = "Authorization: Bearer " + *world.cloud->session.access_token;
    // libcurl does not copy this list, so it has to live until the last request; it is freed after
    // the loop.
    curl_slist* headers = curl_slist_append(nullptr, bearer.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &discard);
    const std::string user_id = world.cloud->session.session->user.id;
    // Held for the whole run, so the floor contains the statement but not the cost of acquiring a
    // connection.
    auto connection = world.pool->acquire();
    must(connection.has_value(), "connection");
    // Gives one row of four values whatever the tables hold: a missing binding or sync row yields
    // NULL, and no conflicts yield 0. The three placeholders all take the user id.
    constexpr std::string_view kStatement = R"(
        SELECT (SELECT account_id FROM cloud_database_binding WHERE singleton_id = 1),
        (SELECT last_sync_at_ms FROM cloud_sync_meta WHERE account_id = ?),
        (SELECT COUNT(*) FROM cloud_sync_conflicts WHERE account_id = ? AND conflict_kind = 'content'
         AND resolved_at_ms IS NULL),
        (SELECT COUNT(*) FROM cloud_sync_conflicts WHERE account_id = ? AND conflict_kind = 'deferred_apply'
         AND resolved_at_ms IS NULL))";
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto started = Clock::now();
            auto status = api::cloud::build_cloud_account_status(*world.cloud, *world.app);
            status_seconds += seconds_since(started);
            // Checked outside the timed stretch; a logged-out answer would be a different,
            // possibly cheaper path and would spoil the comparison.
            must(status.has_value() && status->loggedIn, "status");
            started = Clock::now();
            must(curl_easy_perform(handle.get()) == CURLE_OK, "bare GET");
            must((*connection)->execute(kStatement, user_id, user_id, user_id).has_value(), "bare statement");
            floor_seconds += seconds_since(started);
        }
    }
    curl_slist_free_all(headers);
    // Three iterations of 100 calls make 300 runs, so a sum of 0.15 s is reported as 500 µs. The
    // ratio needs no division by runs because both sides made the same number of calls.
    const double runs = static_cast<double>(state.iterations()) * calls;
    state.counters["status_us"] = status_seconds / runs * 1e6;
    state.counters["floor_us"] = floor_seconds / runs * 1e6;
    state.counters["ratio"] = status_seconds / floor_seconds;
    // The floor's own handle keeps one connection; the client's pool the other.
    state.counters["connections_for_calls"] =
        world.service.control("state")["connections"].get<int>() - connections_before;
}
BENCHMARK(BM_AccountStatusAgainstFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> addresses() {
    std::vector<std::string> out;
    const char* forms[] = {"https://cloud{}.example.com", "https://Cloud{}.Example.com:8443/", "http://127.0.0.1:{}",
                           "https://[2001:db8::{}]", "http://localhost:{}//", "https://cloud.example.com/api/{}"};
    for (int i = 0; out.size() < 1000; ++i) {
        std::string text = forms[i % 6];
        // Each form must contain the two-character placeholder; otherwise find returns npos and
        // replace throws.
        text.replace(text.find("{}"), 2, std::to_string(1000 + i));
        out.push_back(text);
    }
    return out;
}

// Only time is compared; whether an address is accepted is not looked at, and DoNotOptimize keeps
// the unused results from being optimized away.
void BM_ValidateAddressAgainstCurl(benchmark::State& state) {
    const auto inputs = addresses();
    double ours = 0;
    double curl = 0;
    // One handle is reused, each address replacing the one before, so allocating a handle is not
    // part of curl's figure.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    for (auto _ : state) {
        auto started = Clock::now();
        for (const auto& input : inputs) benchmark::DoNotOptimize(api::cloud::validate_cloud_api_base_url(input));
        ours += seconds_since(started);
        started = Clock::now();
        for (const auto& input : inputs) benchmark::DoNotOptimize(curl_url_set(parsed.get(), CURLUPART_URL, input.c_str(), 0));
        curl += seconds_since(started);
    }
    // Each iteration handles all 1,000 addresses, so 0.1 s over 200 iterations reads as 500 µs per
    // 1,000, or half a microsecond for one.
    state.counters["ours_us_per_1000"] = ours / static_cast<double>(state.iterations()) * 1e6;
    state.counters["curl_us_per_1000"] = curl / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = ours / curl;
}
BENCHMARK(BM_ValidateAddressAgainstCurl)->Iterations(200)->UseRealTime();

// The system's file steps with every flush to the disk left out.
class NoFlushes final : public test::ForwardingFileOps {
public:
    // An empty error code means success, so callers carry on as if the data had been flushed. All
    // three kinds are overridden, since any one left to the system would bring disk time back into
    // the figure.
    std::error_code sync_file(const fs::path&) override { return {}; }
    std::error_code sync_directory(const fs::path&) override { return {}; }
    std::error_code sync_descriptor(int) override { return {}; }
};

void BM_SessionSaveReadAgainstCipher(benchmark::State& state) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "local" / "cloud";
    api::cloud::CloudClientSetup setup;
    // The key source is kept here as well as in the setup, so the bare cipher below can ask the
    // same source for its key.
    auto keys = std::make_shared<platform::FileKeySource>(api::cloud::cloud_key_file(folder), "uid=1;machine=b");
    setup.keys = keys;
    auto cloud = api::cloud::open_cloud_client_state(folder, "0.1.77", setup);
    must(cloud.has_value(), "cloud state");
    const api::cloud::StoredSession session{std::string(48, 'r'), "2027-01-01T00:00:00Z",
                                            {std::string(36, 'u'), "teacher", "t@example.com", "2026-01-01"}};
    // The session's JSON text is what the bare cipher encrypts.
    const std::string plain = api::codec::to_json_text(session);
    // The first save happens before the key is requested and before the loop, so one-time work
    // stays out of the sums.
    must(api::cloud::save_cloud_session(**cloud, session).has_value(), "first save");
    const auto key = keys->data_key(false);
    must(key.has_value(), "key");
    // Destroyed before the client state, which holds a bare pointer to the steps in use; that is
    // why the system's steps are put back after the loop.
    NoFlushes no_flushes;
    // Switches the steps before the clock starts, then times one save and one read together. The
    // object passed in must outlive its use by the client state.
    auto save_and_read = [&](platform::FileOps& ops) {
        (*cloud)->file_ops = &ops;
        const auto started = Clock::now();
        must(api::cloud::save_cloud_session(**cloud, session).has_value(), "save");
        must(api::cloud::read_cloud_session_file(**cloud).has_value(), "read");
        return seconds_since(started);
    };
    double store = 0;
    double cipher = 0;
    double without_flushes = 0;
    // Each iteration takes the three measures in turn: the store with real flushes, the cipher
    // alone, and the store without flushes.
    for (auto _ : state) {
        store += save_and_read(platform::system_file_ops());
        auto started = Clock::now();
        auto sealed = platform::seal_with_key(*key, plain);
        benchmark::DoNotOptimize(platform::open_with_key(*key, *sealed));
        cipher += seconds_since(started);
        without_flushes += save_and_read(no_flushes);
    }
    (*cloud)->file_ops = &platform::system_file_ops();
    // Sums are turned into microseconds per iteration: 0.6 s of store time over 300 iterations is
    // 2,000 µs, and against 0.003 s of cipher time, or 10 µs, the ratio is 200.
    state.counters["store_without_flushes_us"] = without_flushes / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio_without_flushes"] = without_flushes / cipher;
    state.counters["store_us"] = store / static_cast<double>(state.iterations()) * 1e6;
    state.counters["cipher_us"] = cipher / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = store / cipher;
}
BENCHMARK(BM_SessionSaveReadAgainstCipher)->Iterations(300)->UseRealTime();

}  // namespace
