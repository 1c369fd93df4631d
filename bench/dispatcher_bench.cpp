// Command selection cost per call, beside a hash-set lookup of the same names.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "api/commands.hpp"

namespace {

const std::vector<std::string>& probe_names() {
    static const std::vector<std::string> names = {
        "cancel_question_duplicate_scan", "save_question", "list_questions", "app_initialize",
        "cancel_question_duplicate_scab", "no_such",       "get_settings",   "export_paper_docx",
    };
    return names;
}

void BM_SelectCommand(benchmark::State& state) {
    const auto& names = probe_names();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kevrano::api::is_command_name(names[i++ % names.size()]));
    }
}
BENCHMARK(BM_SelectCommand);

void BM_HashSetLookup(benchmark::State& state) {
    const auto& names = probe_names();
    std::unordered_set<std::string_view> set(names.begin(), names.end());
    set.erase("no_such");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.contains(names[i++ % names.size()]));
    }
}
BENCHMARK(BM_HashSetLookup);

}  // namespace
