// The Excel import's reading of a workbook of just under 100 MiB (300,000 question rows, 5,000 of them
// loaded) against its floor: every part inflated once and one pass of the same XML reader over
// each, the two interleaved, five runs, min/median/max of each and of their ratio (goal: at most
// 1.5). The floor leaves out what only the reader does: reading the file, the package checks,
// attributes, text decoding and the rows. Memory against the bound file + 2 × the largest part
// + 16 MiB.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "api/excel_import/reading.hpp"
#include "base/xml/xml_reader.hpp"
#include "base/zip/zip_writer.hpp"
#include "measure.hpp"
#include "process_memory.hpp"
#include "support/temp_dir.hpp"
#include "support/xlsx_fixtures.hpp"

namespace {

using namespace kevrano;

// Text that deflates poorly, so the file is as large as the sheet is long.
std::string noise(std::size_t size, std::mt19937& rng) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s(size, 'a');
    for (auto& c : s) c = kLetters[rng() & 63];
    return s;
}

std::string build_workbook(std::uint64_t& largest_part) {
    std::mt19937 rng(7);
    std::string data = test::text_row(1, {"题型", "题干", "答案"});
    for (std::size_t row = 2; row <= 300001; ++row)
        data += test::text_row(row, {"单选题", noise(425, rng), "A"});
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    largest_part = 0;
    for (const auto& entry : test::xlsx_entries({{"题库", data}})) {
        largest_part = std::max<std::uint64_t>(largest_part, entry.data.size());
        (void)writer.add(base::zip::NewEntry{.name = entry.name}, base::as_bytes(entry.data));
    }
    (void)writer.finish();
    return std::string(base::as_text(sink.bytes()));
}

// Every part inflated once, then one reader pass over it.
void floor_pass(const std::string& bytes) {
    auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(bytes)));
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        auto part = base::zip::read_entry_capped(*reader, i, reader->entries()[i].uncompressed_size);
        base::xml::XmlReader xml(base::as_text(*part));
        std::size_t events = 0;
        for (auto event = xml.next(); event && event->kind != base::xml::EventKind::End; event = xml.next()) ++events;
        benchmark::DoNotOptimize(events);
    }
}

void BM_ReadExcelImport(benchmark::State& state) {
    test::TempDir dir;
    std::uint64_t largest = 0;
    const std::string bytes = build_workbook(largest);
    const auto file = dir.path() / "题库.xlsx";
    test::write_file(file, bytes);
    const api::ExcelImportRequestApi request{file.string(), std::nullopt};
    std::vector<double> reads, floors, ratios;
    std::uint32_t counted = 0;
    std::string failure;
    // Interleaved, so a change in the machine's load falls on both alike.
    for (auto _ : state) {
        reads.push_back(bench::seconds_of([&] {
            auto prepared = api::read_excel_import(request);
            counted = prepared ? prepared->analysis.source_item_count : 0;
            if (!prepared) failure = prepared.error().code + " " + prepared.error().message;
        }));
        floors.push_back(bench::seconds_of([&] { floor_pass(bytes); }));
        ratios.push_back(reads.back() / floors.back());
    }
    const long before = bench::restart_peak_rss_kib();
    (void)api::read_excel_import(request);
    const double peak = (bench::status_kib("VmHWM") - before) / 1024.0;
    const double file_mib = bytes.size() / 1048576.0;
    state.SetLabel(counted == 300000 ? "" : "READ FAILED " + failure);
    state.counters["file_MiB"] = file_mib;
    state.counters["largest_part_MiB"] = largest / 1048576.0;
    bench::put_spread(state, "read_cpu_s", reads);
    bench::put_spread(state, "floor_cpu_s", floors);
    bench::put_spread(state, "ratio_to_floor", ratios);  // target at most 1.5
    state.counters["peak_MiB"] = peak;
    state.counters["peak_bound_MiB"] = file_mib + 2 * largest / 1048576.0 + 16;
}
BENCHMARK(BM_ReadExcelImport)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
