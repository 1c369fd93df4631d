// The pull side of synchronisation, each measure beside its floor in the same run:
// - the data-resource-id scan over 1 MiB of question HTML (MB/s), beside a plain search for the
//   attribute name over the same text;
// - matching 10,000 pulled images to local ones by digest: the digest decoded and compared as a
//   blob (the unique index serves), beside lower(hex(sha256)) = lower(?), which scans;
// - applying a pulled page of 500 questions (4 options, 2 tags each) into an empty bank, beside
//   inserting the same rows with bare prepared statements in one transaction. The floor writes
//   the bank's rows only (questions, options, tag links); the apply also writes the sync's own
//   rows (500 identity mappings in a transaction of their own, 500 synchronised states holding
//   each payload's canonical text, the cursor) and a savepoint per change, so its commit writes
//   about 2.6 times the floor's pages;
// - the same page beside a bank of 10,000 other questions (the page is decided on its own
//   entities, not on the whole bank's).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/page.hpp"
#include "bank_filler.hpp"
#include "base/ids.hpp"
#include "data_root_fixture.hpp"
#include "db/data_root.hpp"

namespace {

using namespace kevrano;
using namespace kevrano::api::cloud::sync;
using api::codec::Json;
using api::cloud::PullResponse;
using api::cloud::RemoteEntity;

// Pads n with zeros to twelve digits behind a fixed 24-character prefix, so id36(10) ends in
// 000000000010 and the result has 36 characters. As the width is fixed, text order equals numeric
// order. n must have at most twelve digits: with more, the unsigned 12 - digits.size() wraps round
// and the string constructor throws.
std::string id36(std::uint64_t n) {
    std::string digits = std::to_string(n);
    return "00000000-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// About 1 MiB of paragraphs, one image in four paired with a local id.
struct HtmlCase {
    std::string html;
    EntityIdMappings maps;
    HtmlCase() {
        // The size ends the loop, not a count: a paragraph is about 128 bytes, so some 8,000 of
        // them are written and the last may run a little past 1 MiB.
        for (std::uint64_t i = 0; html.size() < (1u << 20); ++i) {
            html += "<p>第" + std::to_string(i) + "段 some text around the image <img data-resource-id=\"" +
                    id36(i) + "\" src=\"x\"> and after it.</p>";
            // Images 0, 4, 8 and so on get a mapping and the other three in four have none, so the
            // rewrite meets both found and unknown ids. The offset of 1,000,000 lies far beyond
            // the paragraph count, so a paired id never equals one already in the text.
            if (i % 4 == 0) insert_by_entity_key(maps, kKindResource, id36(i + 1'000'000), id36(i));
        }
    }
};

// The text and its mappings are built once, outside the timed loop, and each iteration rewrites
// the whole text from the same input.
void BM_ResourceIdHtmlRewrite1MiB(benchmark::State& state) {
    const HtmlCase c;
    for (auto _ : state) {
        auto rewritten = rewritten_resource_id_html(c.html, c.maps, RewriteDirection::toward_local);
        benchmark::DoNotOptimize(rewritten);
    }
    // Iterations times text size gives the bytes per second that the report prints; the search
    // floor counts the same bytes, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.html.size()));
}
BENCHMARK(BM_ResourceIdHtmlRewrite1MiB)->Unit(benchmark::kMillisecond);

void BM_ResourceIdHtmlSearchFloor1MiB(benchmark::State& state) {
    const HtmlCase c;
    for (auto _ : state) {
        std::size_t found = 0;
        // Each search starts one past the last hit; starting at the hit itself would find it again
        // without end.
        for (std::size_t at = c.html.find("data-resource-id"); at != std::string::npos;
             at = c.html.find("data-resource-id", at + 1)) {
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.html.size()));
}
BENCHMARK(BM_ResourceIdHtmlSearchFloor1MiB)->Unit(benchmark::kMillisecond);

// A bank of 10,000 image rows, where row i has the id id36(i) and digests[i] is the hex text of
// the digest that its sha256 column holds as a blob.
struct ResourceBank {
    bench::DataRootFixture fixture;
    std::vector<std::string> digests;
    ResourceBank() {
        auto connection = fixture.pool->acquire();
        if (!connection) std::abort();
        // One transaction around all the inserts, so there is one commit rather than 10,000.
        // Whether it began is only tested beside the commit, where a failure aborts the run.
        auto transaction = db::Transaction::begin(**connection, db::Transaction::Mode::immediate);
        for (std::uint64_t i = 0; i < 10'000; ++i) {
            const std::string bytes = "image " + std::to_string(i);
            digests.push_back(base::sha256_hex(bytes));
            if (!(*connection)->execute(
                    "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
                    "availability_status, created_at_ms, last_verified_at_ms) VALUES (?, ?, 'image', 'image/png', ?, "
                    "1, 'ready', 1, 1)",
                    id36(i), base::sha256_of_bytes(bytes), "images/" + digests.back() + ".png")) {
                std::abort();
            }
        }
        if (!transaction || !transaction->commit()) std::abort();
    }
};

void BM_MatchTenThousandResourcesByBlob(benchmark::State& state) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the bank is then built on the first call only. The hex-text benchmark has a
    // static of its own, so each fills a separate bank.
    static ResourceBank bank;
    auto connection = bank.fixture.pool->acquire();
    for (auto _ : state) {
        for (const std::string& hex : bank.digests) {
            // The column is compared as it is stored, and decoding the hex text to a blob is part
            // of the measured time. One iteration looks up all 10,000 digests.
            auto found = (*connection)->query_optional<std::string>("SELECT id FROM resources WHERE sha256 = ? LIMIT 1",
                                                                    *decode_content_hash(hex));
            benchmark::DoNotOptimize(found);
        }
    }
}
BENCHMARK(BM_MatchTenThousandResourcesByBlob)->Unit(benchmark::kMillisecond);

void BM_MatchTenThousandResourcesByHexText(benchmark::State& state) {
    static ResourceBank bank;
    auto connection = bank.fixture.pool->acquire();
    for (auto _ : state) {
        for (const std::string& hex : bank.digests) {
            // The functions wrap the column, so an index on sha256 itself cannot answer this.
            // LIMIT 1 stops at the match, which is on average halfway: 10,000 lookups over about
            // 5,000 rows each make some 50 million rows an iteration.
            auto found = (*connection)->query_optional<std::string>(
                "SELECT id FROM resources WHERE lower(hex(sha256)) = lower(?) LIMIT 1", hex);
            benchmark::DoNotOptimize(found);
        }
    }
}
BENCHMARK(BM_MatchTenThousandResourcesByHexText)->Unit(benchmark::kMillisecond)->Iterations(1);

// The text goes into the HTML unescaped, so callers must pass text without markup for both forms
// to say the same.
Json rich(const std::string& text) {
    return {{"schemaVersion", 1}, {"html", "<p>" + text + "</p>"}, {"plainText", text}};
}

// These numbers lie above every question and option id of the pages built here, the highest of
// which is 15,094 (question 1,509, fourth option).
const std::string kSubject = id36(900'001), kChapter = id36(900'002), kTagA = id36(900'003), kTagB = id36(900'004);

// Question n takes id 10n and its options 10n + 1 to 10n + 4: question 2 is 20 with options 21 to
// 24, and question 3 starts at 30. The step of 10 leaves room for nine options before ids of
// neighbouring questions collide.
Json question_payload(std::uint64_t n) {
    const std::string id = id36(n * 10);
    Json options = Json::array();
    for (int i = 0; i < 4; ++i) {
        options.push_back({{"id", id36(n * 10 + 1 + i)}, {"questionId", id}, {"position", i},
                           {"content", rich("选项 " + std::to_string(i))}, {"plainText", "选项"},
                           {"createdAtMs", 5}, {"updatedAtMs", 6}});
    }
    // All questions link the same two tags, which seed_taxonomy must have inserted before a page
    // is applied.
    Json tags = Json::array({{{"questionId", id}, {"tagId", kTagA}, {"createdAtMs", 5}},
                             {{"questionId", id}, {"tagId", kTagB}, {"createdAtMs", 5}}});
    return {{"id", id},
            {"questionType", "single_choice"},
            {"subjectId", kSubject},
            {"chapterId", kChapter},
            {"contentSchemaVersion", 1},
            {"stem", rich("题干 " + std::to_string(n))},
            {"answer", rich("A")},
            {"explanation", rich("解析")},
            {"stemPlain", "题干"},
            {"optionsPlain", "选项"},
            {"answerPlain", "A"},
            {"explanationPlain", "解析"},
            {"tagsPlain", "a b"},
            {"fingerprintVersion", 1},
            {"exactFingerprintHex", base::sha256_hex(id)},
            {"contentVersion", 1},
            {"createdAtMs", 5},
            {"updatedAtMs", 6},
            {"options", options},
            {"tags", tags},
            {"resourceRefs", Json::array()}};
}

// The digest is computed in a statement of its own, before the payload is moved into the entity;
// taken afterwards it would cover a moved-from value.
RemoteEntity pulled(std::string kind, std::string id, std::int64_t cursor, Json payload) {
    std::string digest = api::codec::content_digest(&payload);
    return RemoteEntity{std::move(kind), std::move(id), 1, cursor, false, std::move(payload), std::move(digest)};
}

// Inserts the subject, chapter and tags that each question payload names. The subject comes before
// the chapter that carries its id, and && stops at the first failure.
void seed_taxonomy(db::Connection& connection) {
    const bool ok =
        connection.execute("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                           "VALUES (?, 's', 's', 1, 1, 1)",
                           kSubject) &&
        connection.execute("INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, "
                           "updated_at_ms) VALUES (?, ?, 'c', 'c', 1, 1, 1)",
                           kChapter, kSubject) &&
        connection.execute("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES "
                           "(?, 'a', 'a', 1, 1), (?, 'b', 'b', 1, 1)",
                           kTagA, kTagB);
    if (!ok) std::abort();
}

// Question n has the id id36(10 n); the filled bank's ids run from 100 to 10,099.
PullResponse question_page(std::uint64_t first = 1) {
    PullResponse page;
    // From 1 the ids run from 10 to 5,000; from 1,010 they run from 10,100 to 15,090.
    for (std::uint64_t n = first; n < first + 500; ++n) {
        page.changes.push_back(pulled("question", id36(n * 10), static_cast<std::int64_t>(n), question_payload(n)));
    }
    page.nextCursor = 500;
    return page;
}

// Times `work` (the page and a fresh bank holding its taxonomy and `others` other questions) on
// a new data root each round.
template <class Work>
void on_fresh_bank(benchmark::State& state, Work work, std::int64_t others = 0) {
    // Starting at 1,010 puts the first id at 10,100, just past the filled bank's last, so the page
    // meets no existing question. One page is built for all rounds, so `work` must leave it
    // unchanged.
    const PullResponse page = question_page(others > 0 ? 1'010 : 1);
    for (auto _ : state) {
        state.PauseTiming();
        auto fixture = std::make_unique<bench::DataRootFixture>();
        {
            // The inner scope gives the connection back to the pool before `work` takes its own
            // and before the fixture is destroyed.
            auto connection = fixture->pool->acquire();
            seed_taxonomy(**connection);
            if (others > 0) bench::fill_questions(**connection, others);
        }
        state.ResumeTiming();
        work(page, *fixture);
        // Removing the data root is kept out of the time as well. The clock must run again before
        // the loop turns, because the library expects a running timer at the next pause and at the
        // end.
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
    }
}

void apply_page(const PullResponse& page, bench::DataRootFixture& fixture) {
    const api::OpenDatabase database{db::data_root_layout(fixture.dir / "root"), fixture.pool};
    // A page that fails to apply ends the run, so no time is reported for work that was not done.
    if (!apply_pulled_page(database, "00000000-0000-7000-8000-0000000000aa", page)) std::abort();
}

void BM_ApplyPulledPageOf500Questions(benchmark::State& state) { on_fresh_bank(state, apply_page); }
// The count is fixed because paused time does not enter the library's own estimate, which could
// otherwise repeat the slow, untimed creation of a data root many times.
BENCHMARK(BM_ApplyPulledPageOf500Questions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ApplyPulledPageOf500QuestionsBeside10000(benchmark::State& state) {
    on_fresh_bank(state, apply_page, 10'000);
}
BENCHMARK(BM_ApplyPulledPageOf500QuestionsBeside10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Writes 500 questions, 2,000 options and 1,000 tag links, 3,500 rows in one commit. The literals
// in the SQL repeat values from question_payload and must change with it, or the floor no longer
// writes the same rows.
void insert_bare(db::Connection& connection, const PullResponse& page) {
    auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::immediate);
    for (const RemoteEntity& e : page.changes) {
        const Json& p = *e.payload;
        const std::string id = p["id"];
        // The question goes in before the options and tag links that carry its id. Once ok is
        // false the remaining inserts of this question are skipped, and the check after them
        // aborts.
        bool ok = connection
                      .execute("INSERT INTO questions (id, question_type, subject_id, chapter_id, "
                               "content_schema_version, stem_json, answer_json, explanation_json, stem_plain, "
                               "options_plain, answer_plain, explanation_plain, tags_plain, fingerprint_version, "
                               "exact_fingerprint, content_version, created_at_ms, updated_at_ms) VALUES (?, "
                               "'single_choice', ?, ?, 1, ?, ?, ?, '题干', '选项', 'A', '解析', 'a b', 1, ?, 1, 5, 6)",
                               id, kSubject, kChapter, api::codec::json_value_text(p["stem"]),
                               api::codec::json_value_text(p["answer"]),
                               api::codec::json_value_text(p["explanation"]), base::sha256_of_bytes(id))
                      .has_value();
        for (const Json& o : p["options"]) {
            ok = ok && connection
                           .execute("INSERT INTO question_options (id, question_id, position, content_json, "
                                    "plain_text, created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, '选项', 5, 6)",
                                    o["id"].get<std::string>(), id, o["position"].get<std::int64_t>(),
                                    api::codec::json_value_text(o["content"]))
                           .has_value();
        }
        for (const Json& t : p["tags"]) {
            ok = ok && connection
                           .execute("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 5)",
                                    id, t["tagId"].get<std::string>())
                           .has_value();
        }
        if (!ok) std::abort();
    }
    if (!transaction || !transaction->commit()) std::abort();
}

// Uses the same page and the same kind of fresh bank as the apply without other questions. Taking
// the connection and turning the JSON content into text are inside the measured time.
void BM_InsertSameRowsBareFloor(benchmark::State& state) {
    on_fresh_bank(state, [](const PullResponse& page, bench::DataRootFixture& fixture) {
        auto connection = fixture.pool->acquire();
        insert_bare(**connection, page);
    });
}
BENCHMARK(BM_InsertSameRowsBareFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
