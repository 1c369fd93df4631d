// The managed-image commands through the dispatcher, beside floors made of the same steps done
// directly: reading, hashing, Base64, writing with fsync. Note: figures on a shared machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "data_root_fixture.hpp"
#include "api/state.hpp"
#include "base/base64.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "platform/huge_pages.hpp"

namespace {

namespace fs = std::filesystem;
using kevrano::base::codec::Json;
using namespace kevrano;

constexpr std::size_t kMiB = 1'048'576;

// Most significant byte first, as PNG stores its integers: 640 is written as 00 00 02 80.
void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, so a chunk takes 12 bytes more than its data. The CRC field is
// filled with zeros, which limits these pictures to readers that do not verify it.
std::string chunk(std::string_view type, std::string_view data) {
    std::string out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.append(type).append(data);
    put_be32(out, 0);
    return out;
}

// A PNG container of exactly `size` bytes whose content depends on `seed`.
std::string png_of_size(std::size_t size, std::uint64_t seed) {
    std::string ihdr;
    put_be32(ihdr, 640);
    put_be32(ihdr, 480);
    // The explicit length is needed because the literal holds zero bytes; without it append would
    // stop after the first two. With width and height this makes the 13 bytes of an IHDR.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    // 57 is all that is not IDAT data: signature 8, IHDR 12 + 13, IDAT frame 12, IEND 12. For 8
    // MiB that leaves 8,388,551 bytes. The size must be at least 65, since a smaller one wraps
    // around or leaves no room for the seed copied in below.
    std::string data(size - 57, 'x');
    for (std::size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>(seed + i / 4096);
    // The single bytes set above repeat once the seed has grown by 256. The whole seed in the
    // first eight bytes keeps pictures of different seeds different.
    std::memcpy(data.data(), &seed, sizeof seed);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", data) + chunk("IEND", "");
}

// A data root of its own with an open database, for the whole run.
using Fixture = bench::DataRootFixture;
using bench::read_whole;
using bench::write_synced;

// Built on first use and shared by the benchmarks here, so what one of them stores is still there
// for the next.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Turns the dispatcher's callback into a blocking call: the callback fulfils the promise, on
// whatever thread it runs, and get() waits for it. The promise sits behind a shared_ptr so that
// the lambda stays copyable and the promise outlives this frame if need be. The callback may run
// only once, as a second set_value throws.
api::CommandAnswer call(std::string name, Json args) {
    auto answer = std::make_shared<std::promise<api::CommandAnswer>>();
    auto settled = answer->get_future();
    api::CommandCall command{std::move(name), std::move(args), false,
                             [answer](api::CommandAnswer a) { answer->set_value(std::move(a)); }};
    // A command that was not accepted ends the run here; waiting for its answer could block
    // forever.
    if (!api::dispatch_command(fixture().env, command)) std::abort();
    api::CommandAnswer result = settled.get();
    // A failed command aborts, so that no benchmark times an error path. The printed text is cut
    // at 300 bytes because answers can be megabytes long.
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.json.substr(0, 300).c_str());
        std::abort();
    }
    return result;
}



// Peak resident memory since the last reset, in bytes.
std::int64_t peak_rss() {
    // The kernel gives the figure in kB after a six-character label, and atoll skips the blanks
    // between: "VmHWM: 1234 kB" becomes 1,263,616. Without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}
std::int64_t current_rss() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}
// Writing 5 makes the kernel lower VmHWM to the present resident size. The temporary stream closes
// at the end of the statement, so the reset has been written before the next measurement.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// ---- get_managed_image, 8 MiB ---------------------------------------------------------------

std::string stored_id() {
    // Stored once per run. Callers ask for the id before their loop, which keeps the store out of
    // their timings.
    static const std::string id = [] {
        const std::string png = png_of_size(8 * kMiB, 1);
        const auto answer = Json::parse(
            call("store_managed_images", Json{{"request", {{"images", {{{"dataBase64", base::base64_encode(png)}}}}}}})
                .json);
        return answer[0]["resourceId"].get<std::string>();
    }();
    return id;
}

void BM_GetManagedImage8MiB(benchmark::State& state) {
    const std::string id = stored_id();
    for (auto _ : state) benchmark::DoNotOptimize(call("get_managed_image", Json{{"resourceId", id}}).json.size());
}
BENCHMARK(BM_GetManagedImage8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadHashEncode8MiBFloor(benchmark::State& state) {
    const std::string id = stored_id();
    const fs::path file = fs::path(fixture().env.state->database.read()->paths.resources_dir);
    fs::path found;
    // Any file will do, so the last one in directory order is kept: store_managed_images is given
    // only 8 MiB pictures in this program. stored_id() must have run first, or the folder could be
    // empty.
    for (const auto& entry : fs::recursive_directory_iterator(file / "images"))
        if (entry.is_regular_file()) found = entry.path();
    for (auto _ : state) {
        const std::string bytes = read_whole(found);
        benchmark::DoNotOptimize(base::sha256_of_bytes(bytes));
        benchmark::DoNotOptimize(base::base64_encode(bytes).size());
    }
}
BENCHMARK(BM_ReadHashEncode8MiBFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- store_managed_images, 4 x 8 MiB --------------------------------------------------------

Json four_new_images(std::uint64_t seed, std::uint64_t& decoded) {
    Json images = Json::array();
    decoded = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
        // Seed 1 gives 104 to 107, seed 2 gives 108 to 111. Contents therefore never repeat
        // between calls, nor match the picture of stored_id(), which uses 1.
        const std::string png = png_of_size(8 * kMiB, seed * 4 + i + 100);
        decoded += png.size();
        images.push_back({{"dataBase64", base::base64_encode(png)}});
    }
    return Json{{"request", {{"images", std::move(images)}}}};
}

void BM_StoreManagedImages4x8MiB(benchmark::State& state) {
    std::uint64_t seed = 0;
    double worst_ratio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::uint64_t decoded = 0;
        Json args = four_new_images(++seed, decoded);
        // The reset comes after the arguments are built, so their Base64 text, about 45 MB, is
        // part of the starting size and not of the extra memory measured.
        reset_peak_rss();
        const std::int64_t before = current_rss();
        state.ResumeTiming();
        benchmark::DoNotOptimize(call("store_managed_images", std::move(args)).json.size());
        state.PauseTiming();
        // Extra peak over decoded bytes, the worst of all runs: 64 MiB above the start for 32 MiB
        // of pictures would give 2.0.
        worst_ratio = std::max(worst_ratio, static_cast<double>(peak_rss() - before) / static_cast<double>(decoded));
        state.ResumeTiming();
    }
    state.counters["peak_extra_rss_per_decoded_byte"] = worst_ratio;
}
// The count is fixed because each run adds another 32 MiB to the data root. Real time is used
// since the calling thread only waits while work done elsewhere would not show in its CPU time.
BENCHMARK(BM_StoreManagedImages4x8MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

void BM_DecodeHashWriteReadEncode4x8MiBFloor(benchmark::State& state) {
    const fs::path folder = fixture().dir / "floor";
    fs::create_directories(folder);
    std::uint64_t seed = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> texts;
        // The seed goes up for each text, so the file names below, built from its last value, are
        // new in each run: 4016 to 4019, then 4032 to 4035. No write lands on an existing file.
        for (int i = 0; i < 4; ++i) texts.push_back(base::base64_encode(png_of_size(8 * kMiB, ++seed)));
        state.ResumeTiming();
        for (int i = 0; i < 4; ++i) {
            const std::string bytes = *base::base64_decode(texts[i]);
            benchmark::DoNotOptimize(base::sha256_of_bytes(bytes));
            const fs::path file = folder / std::to_string(seed * 4 + i);
            write_synced(file, bytes);
            for (int read = 0; read < 2; ++read) benchmark::DoNotOptimize(read_whole(file).size());
            benchmark::DoNotOptimize(base::base64_encode(bytes).size());
        }
    }
}
BENCHMARK(BM_DecodeHashWriteReadEncode4x8MiBFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// ---- read_wps_clipboard_images, 8 x 4 MiB -----------------------------------------------------

// Eight 4 MiB files in a ksohtml folder of the temporary folder, removed at exit.
struct ClipboardFolder {
    // The process id keeps runs side by side apart, and canonical resolves links in the temporary
    // path, so the listed paths are real ones.
    fs::path folder = fs::canonical(fs::temp_directory_path()) / ("ksohtml" + std::to_string(::getpid()));
    std::vector<std::string> paths;

    ClipboardFolder() {
        fs::create_directories(folder);
        for (int i = 0; i < 8; ++i) {
            const fs::path file = folder / ("wps" + std::to_string(i) + ".png");
            // The temporary stream closes at the end of the statement, so the file is complete
            // before its path is listed.
            std::ofstream(file, std::ios::binary) << png_of_size(4 * kMiB, 7000 + i);
            paths.push_back(file.string());
        }
    }
    ~ClipboardFolder() { fs::remove_all(folder); }
};

const std::vector<std::string>& clipboard_files() {
    // The first call writes the 32 MiB; the static's destructor removes them at exit.
    static const ClipboardFolder folder;
    return folder.paths;
}

void BM_ReadWpsClipboardImages8x4MiB(benchmark::State& state) {
    const Json args{{"request", {{"paths", clipboard_files()}}}};
    for (auto _ : state) benchmark::DoNotOptimize(call("read_wps_clipboard_images", args).json.size());
}
BENCHMARK(BM_ReadWpsClipboardImages8x4MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each file's buffers are recycled by the allocator from file to file and from run to run; the
// command must hand over one fresh answer of 45 MB per call, whose zero-fill by the kernel (with
// huge pages) is a cost the floor never pays.
void BM_ReadEncode8x4MiBFloor(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& path : clipboard_files())
            benchmark::DoNotOptimize(base::base64_encode(read_whole(path)).size());
}
BENCHMARK(BM_ReadEncode8x4MiBFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Not a floor, a reading aid: the floor's steps written into one fresh answer, as the command
// must write them.
void BM_ReadEncode8x4MiBIntoOneAnswer(benchmark::State& state) {
    for (auto _ : state) {
        std::string answer;
        // 4 MiB encode to 5,592,408 characters, plus two quotes, times eight: 44,739,280 bytes.
        // Reserving it all at once avoids growing and copying midway, and declaring the string
        // inside the loop makes each run pay for fresh memory.
        platform::reserve_with_huge_pages(answer, 8 * (base::base64_encoded_size(4 * kMiB) + 2));
        for (const std::string& path : clipboard_files())
            base::codec::write_json(answer, base::codec::Base64Bytes{read_whole(path)});
        benchmark::DoNotOptimize(answer.size());
    }
}
BENCHMARK(BM_ReadEncode8x4MiBIntoOneAnswer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
