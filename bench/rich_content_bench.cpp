// Rich-content checks and walks over slot HTML at its 2 MiB limit, beside their floors: one
// plain substring search, and the bare fragment parse.
#include <benchmark/benchmark.h>

#include <string>

#include "api/rich_content/checks.hpp"
#include "api/rich_content/export_blocks.hpp"
#include "api/rich_content/html_fragment.hpp"
#include "api/rich_content/image_refs.hpp"

namespace {

using namespace kevrano::api;

// A paragraph with a bold run, a formula and a picture, and the newline after it: 10 nodes.
std::string rich_paragraph() {
    return "<p>题干 <strong>粗体</strong> <span class=\"math-node\" data-latex=\"x^2+1\"></span> "
           "<img data-resource-id=\"0190a4c2-0000-7000-8000-000000000001\" "
           "data-node-id=\"0190a4c2-0000-7000-8000-00000000000a\"> on the line</p>\n";
}

// A paragraph of text with one italic word, and the newline after it: 6 nodes.
std::string text_paragraph(std::size_t text_bytes) {
    return "<p>" + std::string(text_bytes, 'a') + " <em>word</em> b</p>\n";
}

// Groups of one rich and three text paragraphs (28 nodes each) up to just under the node
// limit, padded with spaces to exactly 2 MiB.
const std::string& walk_html() {
    static const std::string html = [] {
        constexpr std::size_t kBytes = 2'097'152;
        constexpr std::size_t kGroups = (100'000 - 3) / 28;
        const std::size_t bare = rich_paragraph().size() + 3 * text_paragraph(0).size();
        const std::size_t text = (kBytes / kGroups - bare) / 3;
        std::string out;
        out.reserve(kBytes);
        for (std::size_t i = 0; i < kGroups; ++i)
            out += rich_paragraph() + text_paragraph(text) + text_paragraph(text) + text_paragraph(text);
        out.append(kBytes - out.size(), ' ');
        return out;
    }();
    return html;
}

const std::string& scan_html() { return walk_html(); }

void BM_UnsafeMarkupScan(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(contains_unsafe_markup(scan_html()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(scan_html().size()));
}
BENCHMARK(BM_UnsafeMarkupScan)->Unit(benchmark::kMillisecond);

void BM_FindScriptFloor(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::string_view(scan_html()).find("<script"));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(scan_html().size()));
}
BENCHMARK(BM_FindScriptFloor)->Unit(benchmark::kMillisecond);

void BM_RichContentToBlocks(benchmark::State& state) {
    const std::string& html = walk_html();
    for (auto _ : state) {
        const RichBlockList list = rich_content_to_blocks(html, "");
        benchmark::DoNotOptimize(list.blocks.data());
    }
    state.counters["nodes"] = static_cast<double>(HtmlFragment::parse(html).node_count());
    state.counters["bytes"] = static_cast<double>(html.size());
}
BENCHMARK(BM_RichContentToBlocks)->Unit(benchmark::kMillisecond);

void BM_ManagedImageSelector(benchmark::State& state) {
    const std::string& html = walk_html();
    for (auto _ : state) {
        auto nodes = managed_image_selector(html);
        benchmark::DoNotOptimize(nodes->data());
    }
}
BENCHMARK(BM_ManagedImageSelector)->Unit(benchmark::kMillisecond);

void BM_BareFragmentParseFloor(benchmark::State& state) {
    const std::string& html = walk_html();
    for (auto _ : state) {
        const HtmlFragment fragment = HtmlFragment::parse(html);
        benchmark::DoNotOptimize(fragment.node_count());
    }
}
BENCHMARK(BM_BareFragmentParseFloor)->Unit(benchmark::kMillisecond);

}  // namespace
