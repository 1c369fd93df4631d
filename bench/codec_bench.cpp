// Record codec throughput on a large record: writing, reading text, reading a parsed value.
#include <benchmark/benchmark.h>

#include "api/records.hpp"
#include "base/codec/record.hpp"

namespace {

using namespace kevrano::api;

AppInitializeResultApi large_record() {
    AppInitializeResultApi r;
    r.data_root = "/home/teacher/Documents/vazo";
    r.app_version = "0.1.0";
    for (int s = 0; s < 40; ++s) {
        SubjectApi subject{.id = "0190a0b0-0000-7000-8000-" + std::to_string(100000000000 + s),
                           .name = "学科 \"" + std::to_string(s) + "\"",
                           .sort_order = s * 1024,
                           .question_count = s * 7,
                           .last_accessed_at = s % 2 ? std::optional<std::int64_t>(1700000000000 + s) : std::nullopt,
                           .chapters = {}};
        for (int c = 0; c < 50; ++c) {
            subject.chapters.push_back(ChapterApi{.id = subject.id + "-" + std::to_string(c),
                                                  .subject_id = subject.id,
                                                  .name = "第" + std::to_string(c) + "章\t函数与方程",
                                                  .sort_order = c * 1024,
                                                  .question_count = c,
                                                  .last_accessed_at = std::nullopt});
        }
        r.subjects.push_back(std::move(subject));
    }
    for (int t = 0; t < 500; ++t) {
        r.tags.push_back(TagApi{.id = "tag-" + std::to_string(t),
                                .name = "标签" + std::to_string(t),
                                .question_count = t,
                                .created_at = 1700000000000,
                                .updated_at = 1700000000001});
    }
    return r;
}

void BM_WriteRecord(benchmark::State& state) {
    const auto record = large_record();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = codec::to_json_text(record);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteRecord);

void BM_ReadRecordText(benchmark::State& state) {
    const auto text = codec::to_json_text(large_record());
    for (auto _ : state) {
        auto back = codec::read_json_text<AppInitializeResultApi>(text);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadRecordText);

void BM_ReadRecordValue(benchmark::State& state) {
    const auto text = codec::to_json_text(large_record());
    const auto value = *codec::parse_json(text);
    for (auto _ : state) {
        auto back = codec::read_json_value<AppInitializeResultApi>(value);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ReadRecordValue);

void BM_ParseValue(benchmark::State& state) {
    const auto text = codec::to_json_text(large_record());
    for (auto _ : state) {
        auto value = codec::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_ParseValue);

}  // namespace
