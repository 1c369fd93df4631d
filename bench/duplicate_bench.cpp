// Duplicate detection on a generated bank of 100,000 questions (CJK stems of 60 to 120
// characters, planted exact and near copies) with a chapter of 5,000: the anchor (one profile
// comparison and one profile build of 90-character questions), the chapter scan cold and warm
// on one thread and on all of them with its phases, the peak RSS growth of a cold scan and the
// profile cache's bytes, one single check, a 100-draft "full" batch and a 5,000-entry "import".
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "api/commands.hpp"
#include "api/questions/duplicate_check.hpp"
#include "api/questions/duplicate_scan.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/similarity.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "process_memory.hpp"
#include "base/ids.hpp"
#include "base/task_pools.hpp"
#include "base/unicode_text.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"

namespace {

using namespace kevrano;
using bench::must;

// The bank size divided by the chapter size gives the step at which questions go into the scanned
// chapter: 100,000 / 5,000 = 20. It has to divide evenly for the chapter to hold exactly
// kChapterSize questions.
constexpr std::int64_t kBank = 100'000;
constexpr std::int64_t kChapterSize = 5'000;
constexpr std::string_view kScopeChapter = "00000000-0000-7000-8000-000000000003";

// The alphabet of the generated stems. It lacks 甲 and 乙, so planting those two in a copy puts in
// characters that no freshly drawn stem contains.
const std::u32string kCommon =
    U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
    U"行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其"
    U"些然"
    U"前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公"
    U"无系";

std::string utf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) base::append_utf8(out, c);
    return out;
}

// Takes the remainder of the raw generator output. The standard fixes the sequence of mt19937 for
// a seed but not the results of its distributions, so this gives the same stems with any standard
// library.
std::u32string random_stem(std::mt19937& random, std::size_t length) {
    std::u32string stem;
    for (std::size_t i = 0; i < length; ++i) stem.push_back(kCommon[random() % kCommon.size()]);
    return stem;
}

// Every 50th question repeats an earlier one exactly, every 40th changes two characters of one.
const api::CommandEnv& bank() {
    // Built on the first call and shared by the benchmarks below, which call this before their
    // loops so that the building is not timed. A set state is the sign that the bank is complete,
    // so it is assigned last, after the commit.
    static api::CommandEnv env;
    if (env.state) return env;
    const auto root = bench::fresh_folder() / "vazo";
    auto opened = db::initialize_database(root, "0.1.77");
    must(opened.has_value(), "initialize");
    {
        auto connection = opened->pool->acquire();
        must(connection.has_value(), "acquire");
        db::Connection& c = **connection;
        bench::fill_questions(c, 0);
        must(
            c.execute("INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                      "VALUES (?, ?, '导数', '导数', 2048, 1, 1)",
                      kScopeChapter, bench::kSubjectId)
                .has_value(),
            "chapter");
        // One transaction spans all 100,000 inserts; without it each insert would be a commit of
        // its own.
        auto tx = db::Transaction::begin(c, db::Transaction::Mode::immediate);
        must(tx.has_value(), "begin");
        // ?1 is used three times: as the tail of the id and as both timestamps. Question i binds i
        // + 100, so the first id ends in 000000000100.
        auto insert = c.prepare(
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, "
            "stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms) VALUES (printf('00000000-0000-"
            "7000-8000-%012d', ?1), 'short_answer', ?2, ?3, '{}', '{}', '{}', ?4, '略', ?5, ?1, ?1)");
        must(insert.has_value(), "prepare");
        std::mt19937 random(2026);
        std::vector<std::u32string> stems;
        stems.reserve(kBank);
        for (std::int64_t i = 0; i < kBank; ++i) {
            std::u32string stem;
            // The order of the tests decides the shared multiples: question 200 is divisible by
            // both 50 and 40 and becomes an exact copy. That leaves 1,999 exact copies and 2,000
            // near ones. Question 0 is kept out because there is no earlier stem to draw from.
            if (i > 0 && i % 50 == 0) {
                stem = stems[random() % stems.size()];
            } else if (i > 0 && i % 40 == 0) {
                stem = stems[random() % stems.size()];
                // The stem is UTF-32, so an index is a whole character. The two draws are
                // independent: if they hit the same place, the second overwrites the first and one
                // character differs.
                stem[random() % stem.size()] = U'甲';
                stem[random() % stem.size()] = U'乙';
            } else {
                stem = random_stem(random, 60 + random() % 61);
            }
            stems.push_back(stem);
            const std::string text = utf8(stem);
            // C++ has no arrays of length zero, so an array of one is declared and a span of
            // length 0 is passed: a short-answer question without options.
            const std::string_view no_options[1] = {};
            base::Sha256 digest;
            digest.update(api::exact_fingerprint_text(text, std::span(no_options, 0), "略"));
            const auto fingerprint = digest.finish();
            // True for every 20th question. As 40 is a multiple of 20, all near copies land in the
            // scanned chapter, while their sources are drawn from the whole bank.
            const bool in_scope = i % (kBank / kChapterSize) == 0;
            must(insert->bind_all(i + 100, std::string(bench::kSubjectId),
                                  std::string(in_scope ? kScopeChapter : bench::kChapterId), text,
                                  db::Blob(fingerprint.begin(), fingerprint.end()))
                         .has_value() &&
                     insert->run().has_value() && insert->reset().has_value(),
                 "insert");
        }
        must(tx->commit().has_value(), "commit");
    }
    env.state =
        std::make_shared<api::AppState>(opened->paths.root, "0.1.77", api::OpenDatabase{opened->paths, opened->pool});
    return env;
}

// Both profiles are built before the loop, from two successive draws of one generator, so the time
// is that of the comparison alone.
void BM_AnchorCompare90(benchmark::State& state) {
    std::mt19937 random(1);
    const auto a = api::char_bigram_counts(api::scan_similarity_text(utf8(random_stem(random, 90)), "", "略"));
    const auto b = api::char_bigram_counts(api::scan_similarity_text(utf8(random_stem(random, 90)), "", "略"));
    for (auto _ : state) benchmark::DoNotOptimize(api::dice_percent_from_counts(a, b));
}
BENCHMARK(BM_AnchorCompare90);

void BM_AnchorProfileBuild90(benchmark::State& state) {
    std::mt19937 random(2);
    const std::string stem = utf8(random_stem(random, 90));
    for (auto _ : state) benchmark::DoNotOptimize(api::char_bigram_counts(api::scan_similarity_text(stem, "", "略")));
}
BENCHMARK(BM_AnchorProfileBuild90);

// Args: threads (0 = every core), warm (0/1).
void BM_ScanChapter(benchmark::State& state) {
    const auto& env = bank();
    // A process-wide setting: it is made before the warm-up scan and put back to 0 at the end, or
    // the benchmarks that run later would keep this thread count.
    api::testing_hooks::set_duplicate_scan_threads(static_cast<std::size_t>(state.range(0)));
    const bool warm = state.range(1) != 0;
    api::QuestionDuplicateScanRequestApi request{std::string(bench::kSubjectId), std::string(kScopeChapter)};
    if (warm) must(api::scan_question_duplicates(env, request).has_value(), "warm-up scan");
    std::int64_t rss_growth_kib = 0;
    for (auto _ : state) {
        // A cold run empties the profile cache before each scan with the timer stopped. On Linux,
        // writing 5 to clear_refs resets the peak VmHWM to the present resident size; the
        // temporary stream is flushed and closed at the end of that statement, before timing
        // resumes.
        if (!warm) {
            state.PauseTiming();
            api::testing_hooks::clear_duplicate_profile_cache();
            std::ofstream("/proc/self/clear_refs") << "5";
            state.ResumeTiming();
        }
        const std::int64_t before = bench::status_kib("VmRSS");
        auto result = api::scan_question_duplicates(env, request);
        must(result.has_value(), "scan");
        // Keeps the largest growth of the iterations. Warm runs do not reset the peak, which is
        // why the counter below is reported for cold runs alone.
        rss_growth_kib = std::max(rss_growth_kib, bench::status_kib("VmHWM") - before);
        benchmark::DoNotOptimize(result);
    }
    // These figures describe the last scan, not an average over the iterations.
    const auto t = api::testing_hooks::last_duplicate_scan_timings();
    state.counters["row_query_ms"] = t.row_query_ms;
    state.counters["loading_ms"] = t.profile_loading_ms;
    state.counters["compare_ms"] = t.comparison_ms;
    state.counters["grouping_ms"] = t.grouping_ms;
    state.counters["pairs"] = static_cast<double>(t.comparisons);
    state.counters["merged"] = static_cast<double>(t.merges);
    state.counters["threads"] = static_cast<double>(t.threads);
    state.counters["cache_MiB"] = static_cast<double>(api::testing_hooks::duplicate_profile_cache_bytes()) / (1 << 20);
    if (!warm) state.counters["peak_rss_growth_MiB"] = static_cast<double>(rss_growth_kib) / 1024;
    api::testing_hooks::set_duplicate_scan_threads(0);
}
BENCHMARK(BM_ScanChapter)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The stem is put into the HTML without escaping, which works because the generated characters
// include no markup. The draft goes into bench::kChapterId, the chapter holding the other 95,000
// questions, and not into the scanned one.
api::QuestionDraftApi draft_of(const std::string& stem) {
    api::QuestionDraftApi draft;
    draft.type = "short_answer";
    draft.stem.plain_text = stem;
    draft.stem.html = "<p>" + stem + "</p>";
    draft.answer.plain_text = "略";
    draft.answer.html = "<p>略</p>";
    draft.stem.schema_version = draft.answer.schema_version = draft.explanation.schema_version = 1;
    draft.subject_id = std::string(bench::kSubjectId);
    draft.chapter_id = std::string(bench::kChapterId);
    return draft;
}

// The seed is fixed, so a longer batch starts with the same stems as a shorter one: the first 100
// entries of the import batch are those of the full batch. Lengths run from 60 to 120, since the
// remainder is 0 to 60.
api::QuestionDuplicateBatchRequestApi batch_of(std::size_t count, const char* mode) {
    std::mt19937 random(3);
    api::QuestionDuplicateBatchRequestApi request;
    request.mode = mode;
    for (std::size_t i = 0; i < count; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "0190a0b0-0000-7000-8000-%012zu", i + 1);
        request.items.push_back({id, draft_of(utf8(random_stem(random, 60 + random() % 61)))});
    }
    return request;
}

void BM_SingleCheck(benchmark::State& state) {
    const auto& env = bank();
    std::mt19937 random(4);
    const auto draft = draft_of(utf8(random_stem(random, 90)));
    for (auto _ : state) {
        auto checked = api::check_question_duplicate(env, draft);
        if (!checked) std::fprintf(stderr, "%s\n", checked.error().message.c_str());
        must(checked.has_value(), "check");
    }
}
BENCHMARK(BM_SingleCheck)->Unit(benchmark::kMillisecond);

void BM_BatchFull100(benchmark::State& state) {
    const auto& env = bank();
    const auto request = batch_of(100, "full");
    for (auto _ : state) must(api::check_question_duplicates_batch(env, request).has_value(), "batch");
}
BENCHMARK(BM_BatchFull100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BatchImport5000(benchmark::State& state) {
    const auto& env = bank();
    const auto request = batch_of(5000, "import");
    for (auto _ : state) must(api::check_question_duplicates_batch(env, request).has_value(), "import");
}
BENCHMARK(BM_BatchImport5000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
