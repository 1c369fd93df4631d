/*
 * Runs the scan and ignore commands against a filled bank and checks how questions are grouped,
 * which pairs stay hidden and which requests are refused. A scan takes its questions from one
 * subject or chapter but looks for their duplicates in the whole bank, so many tests place the
 * counterpart in another subject. The large test compares the answer across thread counts and
 * cache states, and with reference_scan, a plain version of the same search. Thread count, profile
 * cache and scan tickets are reached through testing hooks, outside the bank, so they can carry
 * over from one test to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "api/questions/duplicate_rows.hpp"
#include "api/questions/duplicate_scan.hpp"
#include "api/questions/similarity.hpp"
#include "api/state.hpp"
#include "base/unicode_text.hpp"
#include "duplicate_bank.hpp"
#include "question_bank.hpp"

namespace kevrano::test {
namespace {

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";
// 26 distinct code points other than the letters, for a second family of near pairs.
std::string cjk(std::size_t n) {
    // There are 26 characters, so n must not exceed 26. As with the letters, none repeats, and a
    // shared prefix fixes the number of shared pairs.
    static const std::u32string chars = U"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) base::append_utf8(out, chars[i]);
    return out;
}

class DuplicateScan : public ::testing::Test {
protected:
    // Runs after a failed assertion as well, so a test that sets the thread count to 1 cannot
    // leave it so for the next one.
    void TearDown() override { api::testing_hooks::set_duplicate_scan_threads(0); }

    Json scan(std::string_view subject, std::optional<std::string> chapter = std::nullopt) {
        Json request{{"subjectId", subject}};
        if (chapter) request["chapterId"] = *chapter;
        return Json::parse(bank.db.call("scan_question_duplicates", {{"request", request}}));
    }
    // Gives the answer as raw text, so that two scans can be compared byte for byte, including the
    // order of groups and members.
    std::string scan_text(std::string_view subject, std::optional<std::string> chapter = std::nullopt) {
        Json request{{"subjectId", subject}};
        if (chapter) request["chapterId"] = *chapter;
        return bank.db.call("scan_question_duplicates", {{"request", request}});
    }
    Json ignore(const std::string& a, std::int64_t va, const std::string& b, std::int64_t vb) {
        return Json::parse(bank.db.call("ignore_question_duplicate", {{"request",
                                                                       {{"firstQuestionId", a},
                                                                        {"firstContentVersion", va},
                                                                        {"secondQuestionId", b},
                                                                        {"secondContentVersion", vb}}}}));
    }
    DuplicateBank bank;
};

// The scope is one chapter with three live questions: a, s1 and the 25-character CJK stem. The
// bank holds nine live ones, since the recycled row counts in neither number.
TEST_F(DuplicateScan, GroupsOfAChapterAgainstTheBank) {
    const auto physics = bank.add_subject("物理");
    const auto mechanics = bank.add_chapter(physics, "力学");
    const auto second = bank.add_chapter(bank.subject, "第二章");
    // The three equal questions lie in different chapters and just this one is in scope, yet the
    // group lists them all. b and c share the creation time 10, so the smaller id puts c first; a
    // follows with 30. The group takes its id from that first member.
    const auto a = bank.put({.stem = "same", .created = 30}, {}, {}, "0190a0b0-0000-7000-8000-00000000000c");
    const auto b =
        bank.put({.stem = "same", .created = 10}, physics, mechanics, "0190a0b0-0000-7000-8000-00000000000b");
    const auto c =
        bank.put({.stem = "SAME", .created = 10}, bank.subject, second, "0190a0b0-0000-7000-8000-00000000000a");
    bank.put({.stem = "only outside"}, physics, mechanics);
    bank.put({.stem = "only outside"}, physics, mechanics);
    // Here id order and creation order disagree on purpose: s1 has the smaller id, but s2 was
    // created earlier. The group id follows the ids, the member list follows the times.
    const auto s1 = bank.put({.stem = kAlphabet, .created = 50}, {}, {}, "0190a0b0-0000-7000-8000-000000000001");
    const auto s2 = bank.put({.stem = kAlphabet.substr(0, 22) + "0000", .created = 40}, physics, mechanics,
                             "0190a0b0-0000-7000-8000-000000000002");
    bank.put({.stem = cjk(25)});
    bank.put({.stem = cjk(21) + "0000"}, physics, mechanics);
    bank.put({.stem = "recycled same", .deleted_at = 1});

    const auto result = scan(bank.subject, bank.chapter)["ok"];
    EXPECT_EQ(result["scannedQuestionCount"], 3);
    EXPECT_EQ(result["comparedQuestionCount"], 9);
    ASSERT_EQ(result["exactGroups"].size(), 1u) << "a fingerprint only outside the scope is not reported";
    const auto& exact = result["exactGroups"][0];
    EXPECT_EQ(exact["id"], "exact:" + c) << "earliest created, then smaller id";
    std::vector<std::string> members;
    for (const auto& m : exact["members"]) members.push_back(m["id"]);
    EXPECT_EQ(members, (std::vector<std::string>{c, b, a}));
    ASSERT_EQ(result["suspectedGroups"].size(), 1u) << "82 reported, 81 not, exact pairs never suspected";
    const auto& suspected = result["suspectedGroups"][0];
    EXPECT_EQ(suspected["id"], "suspected:" + s1 + ":" + s2);
    EXPECT_EQ(suspected["similarityPercent"], 82);
    EXPECT_EQ(suspected["members"][0]["id"], s2) << "members by creation time, not by id";
    EXPECT_EQ(suspected["members"][0]["subjectName"], "物理");
    EXPECT_EQ(suspected["members"][0]["chapterName"], "力学");

    EXPECT_EQ(scan(physics, bank.chapter)["err"]["code"], "DUPLICATE_SCAN_SCOPE_NOT_FOUND")
        << "chapter of another subject";
    const auto empty = scan(bank.subject, second)["ok"];
    EXPECT_EQ(empty["scannedQuestionCount"], 1);
}

TEST_F(DuplicateScan, RequestFailuresInOrder) {
    // The form of both ids is checked before either is looked up: a well-formed but unknown
    // subject with a malformed chapter still gets the chapter's message. The subject is checked
    // first when both are malformed.
    const struct {
        Json request;
        std::string code, message;
    } cases[] = {
        {{{"subjectId", "x"}, {"chapterId", "y"}}, "VALIDATION_ERROR", "学科标识无效，请刷新后重试。"},
        {{{"subjectId", "0190A0B0-0000-7000-8000-000000000001"}},
         "VALIDATION_ERROR",
         "学科标识格式无效，请刷新后重试。"},
        {{{"subjectId", "0190a0b0-0000-7000-8000-000000000001"}, {"chapterId", "y"}},
         "VALIDATION_ERROR",
         "章节标识无效，请刷新后重试。"},
        {{{"subjectId", "0190a0b0-0000-7000-8000-000000000001"}},
         "DUPLICATE_SCAN_SCOPE_NOT_FOUND",
         "要查重的学科或章节已经不存在，请刷新后重试。"},
    };
    for (const auto& c : cases) {
        const auto answer = Json::parse(bank.db.call("scan_question_duplicates", {{"request", c.request}}));
        EXPECT_EQ(answer["err"], (Json{{"code", c.code}, {"message", c.message}})) << c.request.dump();
    }
    // A request the reader rejects gets a plain string as its error, not an object with code and
    // message.
    EXPECT_TRUE(Json::parse(bank.db.call("scan_question_duplicates",
                                         {{"request", {{"subjectId", bank.subject}, {"extra", 1}}}}))["err"]
                    .is_string())
        << "unknown keys rejected by the reader";
}

// Exactly 5000 live questions pass even with a recycled one beside them, so recycled rows do not
// use up the limit. One more live question makes 5001, and the scan is refused as a whole.
TEST_F(DuplicateScan, ScopeLimit) {
    bank.db.exec("BEGIN");
    for (int i = 0; i < 5000; ++i) bank.put({.stem = "q" + std::to_string(i)});
    bank.put({.stem = "recycled", .deleted_at = 3});
    bank.db.exec("COMMIT");
    EXPECT_EQ(scan(bank.subject)["ok"]["scannedQuestionCount"], 5000);
    bank.put({.stem = "one more"});
    EXPECT_EQ(
        scan(bank.subject)["err"],
        Json::parse(
            R"({"code":"DUPLICATE_SCAN_SCOPE_TOO_LARGE","message":"一次最多扫描 5000 道题，请按章节分别查重。"})"));
}

TEST_F(DuplicateScan, IgnoredPairHiddenUntilEitherQuestionChanges) {
    const auto a = bank.put({.stem = kAlphabet});
    const auto b = bank.put({.stem = kAlphabet.substr(0, 22) + "0000"});
    ASSERT_EQ(scan(bank.subject)["ok"]["suspectedGroups"].size(), 1u);
    // The ids may be given in either order; the later call names them the other way round and
    // still means the same pair.
    EXPECT_EQ(ignore(b, 1, a, 1), Json::parse(R"({"ok":null})"));
    EXPECT_EQ(scan(bank.subject)["ok"]["suspectedGroups"].size(), 0u);
    // An ignore holds for the two content versions it was given. With a at version 2, the entry
    // made for version 1 no longer hides the pair.
    bank.db.exec("UPDATE questions SET content_version = 2 WHERE id = ?", a);
    EXPECT_EQ(scan(bank.subject)["ok"]["suspectedGroups"].size(), 1u) << "back after an edit";
    EXPECT_EQ(ignore(a, 2, b, 1), Json::parse(R"({"ok":null})"));
    // Ignoring the pair again takes the place of the outdated entry, so one row remains.
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM question_duplicate_ignores"), 1);
    EXPECT_EQ(scan(bank.subject)["ok"]["suspectedGroups"].size(), 0u);
}

TEST_F(DuplicateScan, IgnoreRequestRules) {
    const auto a = bank.put({.stem = "first"});
    const auto b = bank.put({.stem = "second", .version = 3});
    const auto twin = bank.put({.stem = "first", .version = 1});
    const auto recycled = bank.put({.stem = "gone", .deleted_at = 4});
    std::string upper = a;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // The cases follow the order of the checks: ids, then the same question twice, then versions,
    // then the stored state. Giving a twice with version 0 reports the repeated question, not the
    // version. b stands at version 3, so version 2 is stale, and a recycled question is treated as
    // stale too.
    const struct {
        std::string first;
        std::int64_t first_version;
        std::string second;
        std::int64_t second_version;
        std::string code, message;
    } cases[] = {
        {"x", 0, "y", 0, "VALIDATION_ERROR", "第一道题标识无效，请刷新后重试。"},
        {upper, 1, b, 3, "VALIDATION_ERROR", "第一道题标识格式无效，请刷新后重试。"},
        {a, 1, "y", 3, "VALIDATION_ERROR", "第二道题标识无效，请刷新后重试。"},
        {a, 0, a, 0, "VALIDATION_ERROR", "不能把同一道题标记为非重复。"},
        {a, 0, b, 3, "VALIDATION_ERROR", "题目内容版本无效，请刷新后重试。"},
        {a, 1, b, 2, "DUPLICATE_PAIR_STALE", "其中一道题已被修改，请重新查重后再判断。"},
        {a, 1, recycled, 1, "DUPLICATE_PAIR_STALE", "其中一道题已被修改，请重新查重后再判断。"},
        {twin, 1, a, 1, "DUPLICATE_PAIR_EXACT",
         "内容完全相同的题目不能标记为非重复；请选择保留题目或返回题库修改内容。"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ignore(c.first, c.first_version, c.second, c.second_version)["err"],
                  (Json{{"code", c.code}, {"message", c.message}}))
            << c.message;
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM question_duplicate_ignores"), 0);
    ASSERT_EQ(ignore(b, 3, a, 1), Json::parse(R"({"ok":null})"));
    // The pair is stored with the smaller id first, and each version must move with its id. If a
    // is the smaller, the low version is 1, otherwise it is b's 3.
    const auto low = std::min(a, b);
    EXPECT_EQ(bank.db.value<std::string>("SELECT question_id_low FROM question_duplicate_ignores"), low);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT content_version_low FROM question_duplicate_ignores"),
              low == a ? 1 : 3);
    bank.db.exec("DELETE FROM questions WHERE id = ?", a);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM question_duplicate_ignores"), 0) << "cascade";
}

// The scan as first described: per scope question, its plain texts loaded and every pair's
// sequences rebuilt, a seen-pair set across the scope.
std::string reference_scan(db::ConnectionPool& pool, const std::string& subject) {
    using namespace api;
    std::vector<DuplicateScanRow> rows;
    {
        // The block gives the connection back before the loop, where load_plain_texts_by_ids uses
        // the pool itself.
        auto connection = pool.acquire();
        rows = *load_duplicate_scan_rows(**connection, false);
    }
    std::map<std::string, const DuplicateScanRow*> by_id;
    for (const auto& row : rows) by_id[row.id] = &row;
    std::vector<const DuplicateScanRow*> order;
    for (const auto& row : rows) order.push_back(&row);
    // Sorted by text length, then the most recently updated, then the id, so that neighbours in
    // this list are close in length and ties have a fixed order. The entries point into rows,
    // which must stay unchanged from here on.
    std::sort(order.begin(), order.end(), [](auto* x, auto* y) {
        return std::tuple(x->similarity_length, -x->updated_at_ms, x->id) <
               std::tuple(y->similarity_length, -y->updated_at_ms, y->id);
    });
    // A pair inside the scope is met from both of its questions. The set holds it with the smaller
    // id first, so it is judged once.
    std::set<std::pair<std::string, std::string>> seen;
    const auto member = [](const DuplicateScanRow& r) {
        return QuestionDuplicateMemberApi{r.id,           r.question_type,   preview_text(r.stem_preview),
                                          r.subject_id,   r.chapter_id,      r.subject_name,
                                          r.chapter_name, r.content_version, r.created_at_ms,
                                          r.updated_at_ms};
    };
    std::vector<QuestionDuplicateGroupApi> groups;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& q = *order[k];
        // The scope limits which questions are looked at, not what they are compared with: the
        // window below draws on the whole bank.
        if (q.subject_id != subject) continue;
        std::vector<const DuplicateScanRow*> window;
        // Takes up to 256 positions on either side; the test on k keeps the unsigned subtraction
        // from wrapping. For k = 10 among 1000 rows, p runs from 0 to 266, which gives 266
        // neighbours without k itself. Sorting by distance in length then decides which 256
        // remain.
        for (std::size_t p = k >= 256 ? k - 256 : 0; p < std::min(order.size(), k + 257); ++p)
            if (p != k) window.push_back(order[p]);
        std::sort(window.begin(), window.end(), [&](auto* x, auto* y) {
            return std::tuple(std::abs(x->similarity_length - q.similarity_length), -x->updated_at_ms, x->id) <
                   std::tuple(std::abs(y->similarity_length - q.similarity_length), -y->updated_at_ms, y->id);
        });
        if (window.size() > 256) window.resize(256);
        std::vector<std::string> ids{q.id};
        for (auto* c : window) ids.push_back(c->id);
        auto texts = *load_plain_texts_by_ids(pool, ids);
        if (!texts.contains(q.id)) continue;
        const auto& qt = texts[q.id];
        const auto qs = scan_similarity_text(qt.stem_plain, qt.options_plain, qt.answer_plain);
        for (auto* c : window) {
            // minmax returns references to the two id strings. Both live in rows, so the
            // references stay valid for the rest of the loop body.
            const auto key = std::minmax(q.id, c->id);
            if (!seen.insert({key.first, key.second}).second) continue;
            // Questions with equal fingerprints belong to an exact group and are not reported as
            // suspected. A question whose texts were not loaded is passed over.
            if (q.exact_fingerprint == c->exact_fingerprint || !texts.contains(c->id)) continue;
            const auto& ct = texts[c->id];
            const auto percent =
                dice_percent(qs, scan_similarity_text(ct.stem_plain, ct.options_plain, ct.answer_plain));
            if (percent < 82) continue;
            // Members are listed by creation time, then id, while the group id keeps the smaller
            // id first whatever the times are.
            auto first = &q, second = c;
            if (std::tuple(second->created_at_ms, second->id) < std::tuple(first->created_at_ms, first->id))
                std::swap(first, second);
            groups.push_back(
                {"suspected:" + key.first + ":" + key.second, "suspected", percent, {member(*first), member(*second)}});
        }
    }
    // Highest percentage first, then by group id. The cast comes before the minus sign, because
    // negating an unsigned value would wrap around instead of turning negative.
    std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) {
        return std::tuple(-static_cast<int>(x.similarity_percent), x.id) <
               std::tuple(-static_cast<int>(y.similarity_percent), y.id);
    });
    return base::codec::to_json_text(groups);
}

TEST_F(DuplicateScan, LargeBankSameAnswerOnAnyThreadsWarmColdAndAsTheReference) {
    const auto other = bank.add_subject("语文");
    const auto other_chapter = bank.add_chapter(other, "一");
    // A fixed seed and plain remainders, not a library distribution, give the same bank on every
    // run.
    std::mt19937 random(7);
    const std::u32string pool_chars =
        U"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后"
        U"多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合"
        U"还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只"
        U"没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边"
        U"流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质";
    const auto text = [&](std::size_t length) {
        std::u32string out;
        // Draws from the first 24 characters of the pool, so there are at most 24 × 24 = 576
        // different pairs and unrelated texts have some in common.
        for (std::size_t i = 0; i < length; ++i) out.push_back(pool_chars[random() % 24]);
        return out;
    };
    const auto utf8 = [](const std::u32string& code_points) {
        std::string out;
        for (char32_t c : code_points) base::append_utf8(out, c);
        return out;
    };
    bank.db.exec("BEGIN");
    for (int i = 0; i < 20000; ++i) {
        // One in twenty is in scope, which makes 1000 of the 20000. The small remainders used for
        // the times repeat often, so the order among equals has to be settled by later sort keys.
        const bool in_scope = i % 20 == 0;
        std::u32string stem = text(20 + random() % 280);
        bank.put({.stem = utf8(stem), .created = 100 + i % 7, .updated = 100 + i % 11}, in_scope ? bank.subject : other,
                 in_scope ? bank.chapter : other_chapter);
        // Every fiftieth question gets a twin in the other subject, 400 in all. Those with i
        // divisible by 100, 200 of them, belong to a question in scope. Changing one character
        // alters at most two adjacent pairs, so the similarity stays high.
        if (i % 50 == 0) {
            stem[stem.size() / 2] = U'x';  // a near twin somewhere in the bank
            bank.put({.stem = utf8(stem), .created = 5, .updated = 100 + i % 13}, other, other_chapter);
        }
    }
    bank.db.exec("COMMIT");

    // The first scan starts with an empty cache on one thread and leaves profiles behind for the
    // second. The third starts empty again without the single-thread setting, so thread count and
    // cache state are both varied.
    api::testing_hooks::clear_duplicate_profile_cache();
    api::testing_hooks::set_duplicate_scan_threads(1);
    const std::string single = scan_text(bank.subject);
    api::testing_hooks::set_duplicate_scan_threads(0);
    const std::string warm = scan_text(bank.subject);
    api::testing_hooks::clear_duplicate_profile_cache();
    const std::string cold = scan_text(bank.subject);
    EXPECT_EQ(single, warm);
    EXPECT_EQ(cold, warm);
    const auto parsed = Json::parse(cold)["ok"];
    EXPECT_GT(parsed["suspectedGroups"].size(), 10u);
    EXPECT_EQ(parsed["suspectedGroups"], Json::parse(reference_scan(bank.db.pool(), bank.subject)));

    // A synchronised text changes without a new version: the cached profile must not answer.
    const auto some = parsed["suspectedGroups"][0]["members"][0]["id"].get<std::string>();
    // Text and fingerprint change while content_version and the update time stay as they were, so
    // neither of those can reveal that a cached profile is outdated.
    bank.db.exec(
        "UPDATE questions SET stem_plain = 'completely different text', exact_fingerprint = randomblob(32) "
        "WHERE id = ?",
        some);
    const auto after = Json::parse(scan_text(bank.subject))["ok"];
    for (const auto& group : after["suspectedGroups"])
        for (const auto& m : group["members"]) EXPECT_NE(m["id"], some);
}

TEST_F(DuplicateScan, NewerScanSupersedesTheOlderAndReleasesTheGate) {
    for (int i = 0; i < 50; ++i) bank.put({.stem = "question " + std::to_string(i)});
    // Holding the gate keeps both scans waiting until each has its ticket, so the result does not
    // depend on how fast they run.
    auto gate = api::acquire_exclusive_gate(*bank.db.env().state);
    // Each scan takes its ticket before it waits for the gate: the older one first.
    const std::uint64_t tickets = api::testing_hooks::duplicate_scan_tickets();
    const auto ticket_taken = [&](std::uint64_t count) {
        while (api::testing_hooks::duplicate_scan_tickets() < tickets + count) std::this_thread::yield();
    };
    auto older = std::async(std::launch::async, [&] { return scan_text(bank.subject); });
    // The second scan must not start before the first has its ticket, or the two could swap roles.
    ticket_taken(1);
    auto newer = std::async(std::launch::async, [&] { return scan_text(bank.subject); });
    ticket_taken(2);
    // Assigning an empty lock releases the gate. The older scan then finds that a newer ticket
    // exists and reports itself cancelled.
    gate = {};
    EXPECT_EQ(older.get(), R"({"err":{"code":"DUPLICATE_SCAN_CANCELLED","message":"重复题检查已取消。"}})");
    EXPECT_TRUE(Json::parse(newer.get()).contains("ok"));
    // Both scans have returned by now; taking the gate again shows that neither the cancelled nor
    // the finished one still holds it.
    auto again = api::acquire_exclusive_gate(*bank.db.env().state);
    EXPECT_TRUE(again.owns_lock());
}

}  // namespace
}  // namespace kevrano::test
