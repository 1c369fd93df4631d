// Drafts: the batch-import review draft saved and read with 1,000 and 5,000 items of about
// 1.5 KB under an import session (time, and peak RSS growth against the payload's JSON size),
// against the floor of reading and writing the same payload's JSON; the document-entry draft
// saved and read with 1, 8 and 32 MiB sources, against the floor of writing and selecting its
// row; list_question_drafts over 500 drafts of 100 KB against the floor of selecting and parsing
// the same rows.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "api/drafts/document_draft.hpp"
#include "api/drafts/identity.hpp"
#include "api/drafts/question_drafts.hpp"
#include "api/drafts/word_import_draft.hpp"
#include "api/state.hpp"
#include "bank_filler.hpp"
#include "process_memory.hpp"
#include "base/ids.hpp"
#include "db/initialize.hpp"

namespace {

using namespace kevrano;
using bench::must;
namespace codec = base::codec;

// Serves three uses that have to agree: the questions filled into the bank, the drafts inserted
// with one per question, and the row count that both listing benchmarks demand of their result.
constexpr std::int64_t kListedDrafts = 500;

// Two ways into one database: pool for the functions that take a pool or a connection, env for the
// command functions. env.state is built on the same pool, so rows written through one are there
// for the other.
struct Bench {
    std::shared_ptr<db::ConnectionPool> pool;
    api::CommandEnv env;
};

Bench open_bench(std::int64_t questions) {
    const auto root = bench::fresh_folder() / "vazo";
    auto opened = db::initialize_database(root, "0.1.77");
    must(opened.has_value(), "initialize");
    {
        // The inner block ends the connection's life before the Bench is built, so the setup holds
        // no connection while a benchmark acquires its own.
        auto connection = opened->pool->acquire();
        must(connection.has_value(), "acquire");
        bench::fill_questions(**connection, questions);
    }
    Bench out{opened->pool, {}};
    out.env.state = std::make_shared<api::AppState>(opened->paths.root, std::string("0.1.77"),
                                                    api::OpenDatabase{opened->paths, opened->pool});
    return out;
}

// A single-choice question of about 1.5 KB of JSON.
api::QuestionDraftApi review_question(std::size_t i) {
    api::QuestionDraftApi draft;
    draft.type = "single_choice";
    draft.stem = bench::slot(bench::default_stem(static_cast<std::int64_t>(i)));
    for (const char* text : {"最小值为 1", "最小值为 0", "最小值为 3/4", "不存在最小值"}) {
        api::QuestionOptionApi option;
        // Ids are made afresh on each call, so two drafts built from the same index share their
        // texts but not their option ids.
        option.id = base::new_uuid_v7();
        // Read before the push below, so the size is the option's own zero-based place: the four
        // options get positions 0, 1, 2 and 3.
        option.position = static_cast<std::uint32_t>(draft.options.size());
        option.content = bench::slot(text);
        draft.options.push_back(std::move(option));
    }
    draft.answer = bench::slot("A");
    draft.explanation = bench::slot("配方后在区间端点比较函数值即可。");
    draft.subject_id = std::string(bench::kSubjectId);
    draft.chapter_id = std::string(bench::kChapterId);
    return draft;
}

api::WordImportDraftPayloadApi review_payload(std::size_t items) {
    api::WordImportDraftPayloadApi payload;
    payload.schema_version = 1;
    payload.source_file_name = "期中试卷.docx";
    payload.source_file_size = 4'000'000;
    payload.parser_version = "w1-ooxml-images-5";
    for (std::size_t i = 0; i < items; ++i) {
        api::WordImportDraftItemApi item;
        item.id = base::new_uuid_v7();
        // Ordinals count from 1 while the question index counts from 0: the first item has ordinal
        // 1 and builds question 0, and a payload of 1,000 items ends at ordinal 1000.
        item.ordinal = static_cast<std::uint32_t>(i + 1);
        item.selected = true;
        item.payload = review_question(i);
        item.status = "ok";
        item.duplicate_kind = "none";
        item.needs_check = true;
        payload.items.push_back(std::move(item));
    }
    return payload;
}

// A stored review draft of `items` items with its import session, and the payload that saves it.
api::WordImportDraftPayloadApi review_draft_with_session(db::ConnectionPool& pool, std::size_t items) {
    api::WordImportDraftPayloadApi payload = review_payload(items);
    // The draft has to be saved first without a session, because the session row below names the
    // draft's id and that id comes from this save.
    auto first = api::store_word_import_draft(pool, payload);
    must(first.has_value(), "first save");
    // Set after the first save, so the stored draft does not carry the session yet. It gets there
    // when a caller saves the returned payload, which BM_GetReviewDraft does once before its loop
    // and BM_SaveReviewDraft does in every iteration.
    payload.import_session_id = base::new_uuid_v7();
    auto connection = pool.acquire();
    must(connection.has_value(), "acquire");
    // The row is inserted directly instead of through an import. No .docx stands behind the file
    // name, so the source hash is 32 random bytes; name, size and parser version are copied from
    // the payload so that both agree.
    must((*connection)
             ->execute("INSERT INTO word_import_sessions (id, draft_id, source_filename, source_sha256, "
                       "source_byte_size, parser_version, status, diagnostics_json, created_at_ms, updated_at_ms) "
                       "VALUES (?, ?, ?, randomblob(32), ?, ?, 'reviewing', '[]', 1, 1)",
                       *payload.import_session_id, first->id, payload.source_file_name,
                       static_cast<std::int64_t>(payload.source_file_size), payload.parser_version)
             .has_value(),
         "session");
    return payload;
}

// Turns the process's peak into counters. rss_before has to come from restart_peak_rss_kib after
// the setup, and the call has to follow the loop directly, since the peak covers whatever the
// process did in between. With 50,000 KiB before, a peak of 70,480 KiB and 5 MiB of JSON, growth
// is 20 MiB and rss_per_json is 4. json_bytes must not be 0, as it is the divisor.
void report_rss(benchmark::State& state, long rss_before, std::size_t json_bytes) {
    const double growth = static_cast<double>(bench::status_kib("VmHWM") - rss_before) * 1024.0;
    state.counters["json_MiB"] = static_cast<double>(json_bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_growth_MiB"] = growth / (1024.0 * 1024.0);
    state.counters["rss_per_json"] = growth / static_cast<double>(json_bytes);
}

void BM_SaveReviewDraft(benchmark::State& state) {
    auto bench = open_bench(0);
    const auto payload = review_draft_with_session(*bench.pool, static_cast<std::size_t>(state.range(0)));
    // The size is taken before the peak is restarted, because encoding builds the whole JSON text
    // in memory and would otherwise count towards the growth of the save.
    const std::size_t json_bytes = codec::to_json_text(payload).size();
    const long rss_before = bench::restart_peak_rss_kib();
    for (auto _ : state) {
        auto saved = api::store_word_import_draft(*bench.pool, payload);
        must(saved.has_value(), "save");
        benchmark::DoNotOptimize(saved);
    }
    report_rss(state, rss_before, json_bytes);
}
BENCHMARK(BM_SaveReviewDraft)->Arg(1000)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Times a whole read as a caller sees it: taking a connection, loading the record and encoding it
// as JSON. The encoding is timed because the floor benchmark encodes too.
void BM_GetReviewDraft(benchmark::State& state) {
    auto bench = open_bench(0);
    const auto payload = review_draft_with_session(*bench.pool, static_cast<std::size_t>(state.range(0)));
    // A second save of the draft, this time with its session id, so the loop reads a draft under
    // an import session and not the one from the first save.
    must(api::store_word_import_draft(*bench.pool, payload).has_value(), "save");
    const std::size_t json_bytes = codec::to_json_text(payload).size();
    const long rss_before = bench::restart_peak_rss_kib();
    for (auto _ : state) {
        auto connection = bench.pool->acquire();
        must(connection.has_value(), "acquire");
        auto record = api::load_word_import_draft(**connection);
        // Two layers: the outer check catches a failed load, the inner one a load that worked but
        // found no draft. The next line dereferences both.
        must(record.has_value() && record->has_value(), "load");
        benchmark::DoNotOptimize(codec::to_json_text(**record));
    }
    report_rss(state, rss_before, json_bytes);
}
BENCHMARK(BM_GetReviewDraft)->Arg(1000)->Arg(5000)->Iterations(5)->Unit(benchmark::kMillisecond);

// The part of a save before the database: normalise, collect the image nodes, check, encode.
void BM_PrepareReviewDraft(benchmark::State& state) {
    // No database is opened here. The payload is built once outside the loop and has no import
    // session id, unlike the one the save benchmark uses.
    const auto payload = review_payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto prepared = api::prepare_word_import_draft(payload);
        must(prepared.has_value(), "prepare");
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(BM_PrepareReviewDraft)->Arg(1000)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of both: the payload's JSON read into records and written again.
void BM_ReviewDraftJsonFloor(benchmark::State& state) {
    const std::string text = codec::to_json_text(review_payload(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        auto read = codec::read_json_text<api::WordImportDraftPayloadApi>(text);
        must(read.has_value(), "read");
        benchmark::DoNotOptimize(codec::to_json_text(*read));
    }
}
BENCHMARK(BM_ReviewDraftJsonFloor)->Arg(1000)->Arg(5000)->Iterations(5)->Unit(benchmark::kMillisecond);

// Builds a source whose plain text and HTML together come to about mib MiB, half in each. For mib
// = 1 the target is 1,044,480 bytes, so each half is at most 522,240. mib must be at least 1: with
// 0 the unsigned subtraction below would wrap round to a huge size.
api::DocumentQuestionDraftPayloadApi document_payload(std::size_t mib) {
    api::DocumentQuestionDraftPayloadApi payload;
    payload.schema_version = 2;
    payload.template_id = std::string(api::kBuiltInEntryTemplateId);
    std::string text;
    const std::size_t bytes = mib * 1024 * 1024 - 4096;  // the 32 MiB case stays under its limit
    while (text.size() < bytes) text += "【题干】" + bench::default_stem(static_cast<std::int64_t>(text.size())) + " ";
    // Half of the target, because the text is stored twice. The loop above made the text at least
    // twice this long, so text[cut] is in range. If cut lands on the third byte of a character,
    // the step back moves it two bytes to the lead byte, and resize drops that character whole.
    std::size_t cut = bytes / 2;
    while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    text.resize(cut);
    payload.source = api::RichContentApi{};
    payload.source->schema_version = 1;
    // Plain text takes a copy first and HTML then takes the string itself by move. The other order
    // would copy from a string that had already been moved from.
    payload.source->plain_text = text;
    payload.source->html = std::move(text);
    return payload;
}

// Goes through the command environment and not the pool, and encodes the returned record inside
// the timed part, so the JSON answer is part of the cost of a save.
void BM_SaveDocumentDraft(benchmark::State& state) {
    auto bench = open_bench(0);
    const auto payload = document_payload(static_cast<std::size_t>(state.range(0)));
    const std::size_t json_bytes = codec::to_json_text(payload).size();
    const long rss_before = bench::restart_peak_rss_kib();
    for (auto _ : state) {
        auto saved = api::save_document_question_draft(bench.env, payload);
        // The error's own message is printed first because must is given just the word "save",
        // which would not say why a save was refused.
        if (!saved) std::fprintf(stderr, "%s\n", saved.error().message.c_str());
        must(saved.has_value(), "save");
        benchmark::DoNotOptimize(codec::to_json_text(*saved));
    }
    report_rss(state, rss_before, json_bytes);
}
BENCHMARK(BM_SaveDocumentDraft)->Arg(1)->Arg(8)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GetDocumentDraft(benchmark::State& state) {
    auto bench = open_bench(0);
    const auto payload = document_payload(static_cast<std::size_t>(state.range(0)));
    // One save before the loop puts the row in place; the iterations then read and encode it
    // without writing.
    must(api::save_document_question_draft(bench.env, payload).has_value(), "save");
    const std::size_t json_bytes = codec::to_json_text(payload).size();
    const long rss_before = bench::restart_peak_rss_kib();
    for (auto _ : state) {
        auto record = api::get_document_question_draft(bench.env);
        must(record.has_value() && record->has_value(), "get");
        benchmark::DoNotOptimize(codec::to_json_text(**record));
    }
    report_rss(state, rss_before, json_bytes);
}
BENCHMARK(BM_GetDocumentDraft)->Arg(1)->Arg(8)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond);

// The floor of both: the same JSON text upserted as the row and selected back, nothing else.
void BM_DocumentDraftSqlFloor(benchmark::State& state) {
    auto bench = open_bench(0);
    const std::string text = codec::to_json_text(document_payload(static_cast<std::size_t>(state.range(0))));
    const std::string id = base::new_uuid_v7();
    // One connection is held for the whole loop, so acquiring it is not part of the floor.
    auto connection = bench.pool->acquire();
    must(connection.has_value(), "acquire");
    for (auto _ : state) {
        // The conflict is on draft_key, which is the same text each time: the first iteration
        // inserts the row and the later ones replace its payload_json, leaving the other columns
        // as they were.
        must((*connection)
                 ->execute("INSERT INTO document_question_drafts (id, draft_key, payload_schema_version, payload_json, "
                           "autosaved_at_ms, created_at_ms, updated_at_ms) VALUES (?, 'question_document:active', 1, "
                           "?, 1, 1, 1) ON CONFLICT(draft_key) DO UPDATE SET payload_json = excluded.payload_json",
                           id, text)
                 .has_value(),
             "upsert");
        // No WHERE is needed, since this fresh database holds the one row upserted above.
        // Comparing lengths catches a cut text without adding a full comparison to the time.
        auto back = (*connection)->query_one<std::string>("SELECT payload_json FROM document_question_drafts");
        must(back.has_value() && back->size() == text.size(), "select");
    }
}
BENCHMARK(BM_DocumentDraftSqlFloor)->Arg(1)->Arg(8)->Arg(32)->Iterations(3)->Unit(benchmark::kMillisecond);

// 500 edit drafts of about 100 KB, one per question, written straight into the table.
const Bench& listed_drafts() {
    // Built on the first call and then shared, so whichever listing benchmark runs first pays for
    // it, before its timed loop. Both must leave the rows unchanged, or the other would measure a
    // different table.
    static const Bench bench = [] {
        Bench out = open_bench(kListedDrafts);
        auto connection = out.pool->acquire();
        must(connection.has_value(), "acquire");
        for (std::int64_t i = 0; i < kListedDrafts; ++i) {
            char question[37];
            // The ids run from ...000000000100 for i = 0 to ...000000000599 for i = 499. Such an
            // id has 36 characters, and the buffer's 37th byte holds the terminating null.
            std::snprintf(question, sizeof question, "00000000-0000-7000-8000-%012lld",
                          static_cast<long long>(i + 100));
            api::QuestionDraftApi draft = review_question(static_cast<std::size_t>(i));
            // Replaces the short stem with 100 KiB of one ASCII letter, which JSON writes as one
            // byte per character without escapes.
            draft.stem = bench::slot(std::string(100 * 1024, 'z'));
            draft.id = base::new_uuid_v7();
            draft.question_id = question;
            draft.base_content_version = 1;
            // The key contains the question id, so it differs from row to row. Save times rise
            // from 1 to 500 without ties, so listing the newest first returns the rows in the
            // reverse of this order.
            must((*connection)
                     ->execute("INSERT INTO drafts (id, draft_key, draft_kind, target_question_id, "
                               "base_content_version, payload_schema_version, payload_json, autosaved_at_ms, "
                               "created_at_ms, updated_at_ms) VALUES (?, ?, 'question_edit', ?, 1, 1, ?, ?, 1, ?)",
                               *draft.id, "question:" + std::string(question), std::string(question),
                               api::write_question_draft_api(draft), i + 1, i + 1)
                     .has_value(),
                 "insert");
        }
        return out;
    }();
    return bench;
}

void BM_ListQuestionDrafts(benchmark::State& state) {
    const Bench& bench = listed_drafts();
    for (auto _ : state) {
        auto listed = api::list_question_drafts(bench.env);
        // A list that left out a draft would look faster than it is, so a result with other than
        // 500 entries fails here.
        must(listed.has_value() && listed->size() == kListedDrafts, "list");
        benchmark::DoNotOptimize(codec::to_json_text(*listed));
    }
}
BENCHMARK(BM_ListQuestionDrafts)->Iterations(5)->Unit(benchmark::kMillisecond);

// The floor: the same rows selected and their JSON parsed, nothing checked.
void BM_ListQuestionDraftsFloor(benchmark::State& state) {
    const Bench& bench = listed_drafts();
    for (auto _ : state) {
        auto connection = bench.pool->acquire();
        must(connection.has_value(), "acquire");
        auto rows = (*connection)
                        ->query_all<std::string>(
                            "SELECT payload_json FROM drafts WHERE draft_kind IN ('question_create', 'question_edit') "
                            "ORDER BY autosaved_at_ms DESC, id");
        must(rows.has_value() && rows->size() == kListedDrafts, "select");
        // All the texts are already in memory at this point; each is parsed by itself, and handing
        // the result to DoNotOptimize keeps the compiler from dropping the work.
        for (const std::string& text : *rows) benchmark::DoNotOptimize(api::parse_question_draft_json(text));
    }
}
BENCHMARK(BM_ListQuestionDraftsFloor)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
