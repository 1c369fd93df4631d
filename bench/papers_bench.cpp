// Papers: save_paper of 1,000 items at 16/64/128 MiB of snapshots against its floor (read the
// argument, write each snapshot, insert the rows bare, read them back), get_paper against select +
// parse + write, and list_papers over 50,000 papers against the same page without the count
// subselect; and the peak memory save_paper adds, measured in a child process.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "api/papers/store.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "process_memory.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"

namespace {

using namespace kevrano;
using bench::must;
namespace codec = base::codec;

std::shared_ptr<db::ConnectionPool> open_pool() {
    const auto root = bench::fresh_folder() / "vazo";
    auto opened = db::initialize_database(root, "0.1.77");
    must(opened.has_value(), "initialize");
    {
        auto connection = opened->pool->acquire();
        must(connection.has_value(), "acquire");
        bench::fill_questions(**connection, 0);
    }
    return opened->pool;
}

// A paper of 1,000 items whose snapshots add up to about `mib` MiB, as JSON arguments.
codec::Json paper_argument(std::size_t mib) {
    api::QuestionApi snapshot;
    snapshot.type = "single_choice";
    snapshot.subject_id = std::string(bench::kSubjectId);
    snapshot.chapter_id = std::string(bench::kChapterId);
    snapshot.stem.schema_version = 1;
    snapshot.stem.plain_text.assign(mib * 1024 * 1024 / 1000 - 1000, 'x');
    snapshot.stem.html = "<p>x</p>";
    api::PaperApi paper;
    paper.title = "期中";
    paper.composition_mode = "manual";
    paper.status = "draft";
    paper.export_content_mode = "paper_only";
    for (std::uint32_t i = 0; i < 1000; ++i) {
        snapshot.id = base::new_uuid_v7();
        paper.items.push_back(api::PaperItemApi{base::new_uuid_v7(), std::nullopt, i, snapshot});
    }
    return codec::Json::parse(codec::to_json_text(paper));
}

void BM_SavePaper(benchmark::State& state) {
    auto pool = open_pool();
    const auto argument = paper_argument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto paper = codec::read_json_value<api::PaperApi>(argument);
        must(paper.has_value(), "read");
        auto saved = api::store_paper("0.1.77", *pool, *paper);
        must(saved.has_value(), "save");
        state.PauseTiming();
        auto connection = pool->acquire();
        must((*connection)->execute("DELETE FROM papers").has_value(), "clean");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SavePaper)->Arg(16)->Arg(64)->Arg(128)->Iterations(3)->Unit(benchmark::kMillisecond);

// The peak memory save_paper adds over what the process holds, measured in a child of its own:
// the child opens the database, gives free heap back, resets its high-water mark, reads and
// saves the argument and reports the new mark minus what it held before. The argument's tree is
// the parent's.
void BM_SavePaperPeakMemory(benchmark::State& state) {
    const auto argument = paper_argument(static_cast<std::size_t>(state.range(0)));
    const double argument_bytes = static_cast<double>(codec::to_json_text(argument).size());
    for (auto _ : state) {
        int channel[2];
        must(::pipe(channel) == 0, "pipe");
        const pid_t child = ::fork();
        must(child >= 0, "fork");
        if (child == 0) {
            auto pool = open_pool();
            // Freed but resident heap would take the save's allocations without showing them.
            const long before = bench::restart_peak_rss_kib();
            auto paper = codec::read_json_value<api::PaperApi>(argument);
            const bool saved = paper.has_value() && api::store_paper("0.1.77", *pool, *paper).has_value();
            const long extra = saved ? bench::status_kib("VmHWM") - before : -1;
            (void)!::write(channel[1], &extra, sizeof extra);
            ::_exit(0);
        }
        ::close(channel[1]);
        long extra = -1;
        must(::read(channel[0], &extra, sizeof extra) == sizeof extra && extra >= 0, "child measured");
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        state.counters["peak_extra_MiB"] = static_cast<double>(extra) / 1024.0;
        state.counters["argument_MiB"] = argument_bytes / (1024.0 * 1024.0);
        state.counters["ratio"] = static_cast<double>(extra) * 1024.0 / argument_bytes;
    }
}
BENCHMARK(BM_SavePaperPeakMemory)->Arg(16)->Arg(64)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same argument read, each snapshot written once, the rows inserted bare in one
// transaction and the snapshots read back and parsed.
void BM_SavePaperFloor(benchmark::State& state) {
    auto pool = open_pool();
    const auto argument = paper_argument(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto paper = codec::read_json_value<api::PaperApi>(argument);
        must(paper.has_value(), "read");
        auto connection = pool->acquire();
        auto& c = **connection;
        auto tx = db::Transaction::begin(c, db::Transaction::Mode::immediate);
        const std::string id = base::new_uuid_v7();
        must(c.execute("INSERT INTO papers (id, composition_mode, paper_status, created_at_ms, updated_at_ms) VALUES "
                       "(?, 'manual', 'draft', 1, 1)",
                       id)
                 .has_value(),
             "paper");
        for (const auto& item : paper->items) {
            must(c.execute("INSERT INTO paper_items (id, paper_id, position, question_type, subject_id_snapshot, "
                           "chapter_id_snapshot, tag_ids_snapshot_json, snapshot_json, created_at_ms, updated_at_ms) "
                           "VALUES (?, ?, ?, 'single_choice', ?, ?, '[]', ?, 1, 1)",
                           item.id, id, static_cast<std::int64_t>(item.position), item.snapshot.subject_id,
                           item.snapshot.chapter_id, codec::to_json_text(item.snapshot))
                     .has_value(),
                 "item");
        }
        must(tx->commit().has_value(), "commit");
        auto texts = c.query_all<std::string>("SELECT snapshot_json FROM paper_items WHERE paper_id = ?", id);
        for (const auto& text : *texts) must(api::parse_question_json(text).has_value(), "parse");
        state.PauseTiming();
        must(c.execute("DELETE FROM papers").has_value(), "clean");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SavePaperFloor)->Arg(16)->Arg(64)->Arg(128)->Iterations(3)->Unit(benchmark::kMillisecond);

// get_paper of a 64 MiB paper against its floor: select, parse, write.
void BM_GetPaper(benchmark::State& state) {
    auto pool = open_pool();
    auto paper = codec::read_json_value<api::PaperApi>(paper_argument(64));
    auto saved = api::store_paper("0.1.77", *pool, *paper);
    must(saved.has_value(), "save");
    const bool floor = state.range(0) != 0;
    for (auto _ : state) {
        auto connection = pool->acquire();
        if (floor) {
            auto texts =
                (*connection)
                    ->query_all<std::string>(
                        "SELECT snapshot_json FROM paper_items WHERE paper_id = ? ORDER BY position, id", saved->id);
            std::size_t bytes = 0;
            for (const auto& text : *texts) bytes += codec::to_json_text(*api::parse_question_json(text)).size();
            benchmark::DoNotOptimize(bytes);
        } else {
            auto loaded = api::load_paper(**connection, saved->id);
            benchmark::DoNotOptimize(codec::to_json_text(**loaded).size());
        }
    }
}
BENCHMARK(BM_GetPaper)->ArgName("floor")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// 50,000 papers of 4 items each; args: page, keyword (0/1), without the count subselect (0/1).
void BM_ListPapers(benchmark::State& state) {
    static std::shared_ptr<db::ConnectionPool> pool = [] {
        auto opened = open_pool();
        auto connection = opened->acquire();
        auto& c = **connection;
        auto tx = db::Transaction::begin(c, db::Transaction::Mode::immediate);
        must(c.execute_script(
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999) "
                  "INSERT INTO papers (id, title, composition_mode, paper_status, created_at_ms, updated_at_ms, "
                  "saved_at_ms) SELECT printf('00000000-0000-7000-8000-%012d', i), '期中考试 ' || i, 'manual', "
                  "CASE WHEN i % 2 = 0 THEN 'saved' ELSE 'draft' END, i, i, CASE WHEN i % 2 = 0 THEN i END FROM n;"
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199999) "
                  "INSERT INTO paper_items (id, paper_id, position, question_type, subject_id_snapshot, "
                  "chapter_id_snapshot, tag_ids_snapshot_json, snapshot_json, created_at_ms, updated_at_ms) "
                  "SELECT printf('00000000-0000-7000-9000-%012d', i), printf('00000000-0000-7000-8000-%012d', i / 4), "
                  "i % 4, 'single_choice', '00000000-0000-7000-8000-000000000001', "
                  "'00000000-0000-7000-8000-000000000002', '[]', '{}', 1, 1 FROM n;")
                 .has_value(),
             "fill");
        must(tx->commit().has_value(), "commit");
        return opened;
    }();
    api::PaperFiltersApi filters;
    filters.page = static_cast<std::uint32_t>(state.range(0));
    filters.keyword = state.range(1) != 0 ? "考试 12" : "";
    const bool bare = state.range(2) != 0;
    for (auto _ : state) {
        if (!bare) {
            auto page = api::list_paper_page(*pool, filters);
            must(page.has_value(), "list");
            benchmark::DoNotOptimize(page->items.size());
        } else {
            auto connection = pool->acquire();
            const std::string pattern = "%" + filters.keyword + "%";
            auto count = (*connection)
                             ->query_one<std::int64_t>(
                                 "SELECT COUNT(*) FROM papers WHERE (? = 'all' OR paper_status = ?) AND (? = '' OR "
                                 "title LIKE ?)",
                                 filters.status, filters.status, filters.keyword, pattern);
            auto rows = (*connection)
                            ->query_all<std::string>(
                                "SELECT p.id FROM papers p WHERE (? = 'all' OR p.paper_status = ?) AND (? = '' OR "
                                "p.title LIKE ?) "
                                "ORDER BY CASE WHEN p.paper_status = 'saved' THEN COALESCE(p.saved_at_ms, "
                                "p.updated_at_ms) ELSE "
                                "p.updated_at_ms END DESC, p.id LIMIT ? OFFSET ?",
                                filters.status, filters.status, filters.keyword, pattern, std::int64_t{50},
                                static_cast<std::int64_t>(filters.page - 1) * 50);
            benchmark::DoNotOptimize(*count + static_cast<std::int64_t>(rows->size()));
        }
    }
}
BENCHMARK(BM_ListPapers)
    ->ArgNames({"page", "keyword", "bare"})
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1000, 0, 0})
    ->Args({1000, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
