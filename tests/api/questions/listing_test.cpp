/*
 * Checks the question list command on a real bank: paging, order, filters, the recycle bin and the
 * keyword index. The Listing tests save questions through commands, then set times and other
 * columns by SQL so that the expected order does not depend on the clock. The keyword tests first
 * pin the index query built from a keyword, then fill a bank with random text and require the same
 * ids, order and total as a plain scan under the same conditions. That comparison guards changes
 * to the index path, since a hit dropped or added there makes the two lists differ.
 */
#include "api/questions/listing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "base/unicode_text.hpp"
#include "db/clock.hpp"

#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::error_of;
using test::QuestionBank;

std::string validation(std::string_view message) { return error_of("VALIDATION_ERROR", message); }

class Listing : public testing::Test {
protected:
    Json list(Json filters) {
        return test::ok_value(bank.db.call("list_questions", {{"filters", std::move(filters)}}));
    }
    // The ids of a page, in order.
    std::vector<std::string> ids(Json filters) {
        std::vector<std::string> out;
        const Json page = list(std::move(filters));
        for (const auto& item : page["items"]) out.push_back(item["id"]);
        return out;
    }
    // Goes through the save command and returns the new id. A short_answer draft is stripped of
    // its options first, so a keyword cannot find such a question through option text.
    std::string save(std::string_view stem, std::vector<std::string> tags = {}, std::string type = "single_choice") {
        Json draft = bank.draft(stem, std::move(tags));
        draft["type"] = type;
        if (type == "short_answer") draft["options"] = Json::array();
        return bank.save(draft)["id"];
    }
    // Newest first, so later saves come first; ties broken by the tests' own stamps.
    void stamp(const std::string& id, std::int64_t updated) {
        bank.db.exec("UPDATE questions SET updated_at_ms = ? WHERE id = ?", updated, id);
    }

    // The fixture is built anew for each test, so totals such as 25 count only the rows that test
    // has saved.
    QuestionBank bank;
};

TEST_F(Listing, PagingClampsAndOrder) {
    std::vector<std::string> made;
    for (int i = 0; i < 25; ++i) {
        made.push_back(save("题 " + std::to_string(i)));
        // Distinct stamps from 1000 to 1024 make made[24] the newest, whatever the clock said
        // during the saves.
        stamp(made.back(), 1000 + i);
    }
    const Json first = list(Json::object());
    EXPECT_EQ(first["total"], 25);
    EXPECT_EQ(first["page"], 1);
    EXPECT_EQ(first["pageSize"], 20);
    EXPECT_EQ(first["items"][0]["id"], made[24]);
    // Page sizes outside 1 to 100 are pulled to the nearer end and page 0 becomes 1. None of them
    // is an error, and the answer reports the values actually used.
    EXPECT_EQ(list({{"pageSize", 0}})["pageSize"], 1);
    EXPECT_EQ(list({{"pageSize", 0}})["items"].size(), 1u);
    EXPECT_EQ(list({{"pageSize", 101}})["pageSize"], 100);
    EXPECT_EQ(list({{"page", 0}})["page"], 1);
    // The largest 32-bit page number with 100 rows a page puts the offset at 4294967294 * 100 =
    // 429496729400, far past 32 bits. Computed too narrowly it could wrap round to a low offset
    // and return rows. The expected answer is an empty page that still carries the full total.
    const Json beyond = list({{"page", 4294967295u}, {"pageSize", 100}});
    EXPECT_EQ(beyond["items"].size(), 0u);
    EXPECT_EQ(beyond["total"], 25);
    EXPECT_EQ(ids({{"page", 2}, {"pageSize", 20}}).size(), 5u);
    // Equal times fall back to ascending id.
    bank.db.exec("UPDATE questions SET updated_at_ms = 5");
    // With all times equal, the page must hold the three smallest ids, so the ids are sorted here
    // rather than taken in the order of saving.
    std::vector<std::string> sorted = made;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids({{"pageSize", 3}}), std::vector<std::string>(sorted.begin(), sorted.begin() + 3));
}

TEST_F(Listing, TagFilterChecksInOrder) {
    // This request breaks three rules at once, with 101 tags, repeated tags and a bad match mode.
    // Only the count is reported, so that check has to stay ahead of the other two.
    std::vector<std::string> hundred_one(101, "x");
    EXPECT_EQ(bank.db.call("list_questions", {{"filters", {{"tagIds", hundred_one}, {"tagMatchMode", "ANY"}}}}),
              validation("一次最多筛选 100 个标签。"));
    // The mode is checked even without tags, and its case matters: "ANY" is refused where "any" is
    // accepted.
    EXPECT_EQ(bank.db.call("list_questions", {{"filters", {{"tagMatchMode", "ANY"}}}}),
              validation("标签匹配方式无效。"));
    EXPECT_EQ(bank.db.call("list_questions", {{"filters", {{"tagIds", {"a", "a"}}}}}),
              validation("筛选标签不能重复。"));
    // A null keyword already fails while the arguments are read, so the answer is searched for a
    // fragment instead of compared with a validation error. A null subjectId, by contrast, is
    // accepted and means no condition.
    EXPECT_NE(bank.db.call("list_questions", {{"filters", {{"keyword", nullptr}}}}).find("invalid args `filters`"),
              std::string::npos);
}

TEST_F(Listing, FiltersAloneAndTogether) {
    const std::string red = bank.add_tag("红");
    const std::string blue = bank.add_tag("蓝");
    const std::string other = bank.add_chapter("第二章", bank.subject_id);
    const std::string q_red = save("苹果 apple", {red});
    const std::string q_both = save("香蕉", {red, blue});
    const std::string q_none = save("樱桃 50x8", {}, "short_answer");
    const std::string q_moved = save("葡萄 abc");
    // Falling stamps fix the order q_red, q_both, q_none, q_moved, and the expected lists below
    // are written in that order.
    stamp(q_red, 40);
    stamp(q_both, 30);
    stamp(q_none, 20);
    stamp(q_moved, 10);
    bank.db.exec("UPDATE questions SET chapter_id = ? WHERE id = ?", other, q_moved);
    // Three states of use are needed: q_red was used long ago, q_both just now, and the other two
    // have no time at all. "never" takes only the last kind, while "recently_unused" takes the
    // first kind as well.
    bank.db.exec("UPDATE questions SET last_used_at_ms = ? WHERE id = ?", std::int64_t{1}, q_red);
    bank.db.exec("UPDATE questions SET last_used_at_ms = ? WHERE id = ?", db::now_unix_ms(), q_both);
    using Ids = std::vector<std::string>;
    struct Case {
        const char* why;
        Json filters;
        Ids expected;
    };
    // Words are treated differently by field: an unknown usage word adds no condition, whereas an
    // unknown tag match mode is an error. Tags must all be present unless the mode is "any", so
    // red and blue together find only q_both by default.
    const Case cases[] = {
        {"no filter", Json::object(), {q_red, q_both, q_none, q_moved}},
        {"ASCII keyword ignores case", {{"keyword", " APPLE\u3000"}}, {q_red}},
        {"blank keyword", {{"keyword", "\u3000 "}}, {q_red, q_both, q_none, q_moved}},
        {"percent is a wildcard", {{"keyword", "50%"}}, {q_none}},
        {"underscore is a wildcard", {{"keyword", "a_c"}}, {q_moved}},
        {"keyword in options", {{"keyword", "B"}}, {q_red, q_both, q_moved}},
        {"keyword in tags_plain", {{"keyword", "蓝"}}, {q_both}},
        {"chapter", {{"chapterId", other}}, {q_moved}},
        {"empty subject matches nothing", {{"subjectId", ""}}, {}},
        {"null subject is no condition", {{"subjectId", nullptr}}, {q_red, q_both, q_none, q_moved}},
        {"type", {{"type", "short_answer"}}, {q_none}},
        {"never used", {{"usage", "never"}}, {q_none, q_moved}},
        {"recently unused: 90 days by default", {{"usage", "recently_unused"}}, {q_red, q_none, q_moved}},
        {"other usage words apply nothing", {{"usage", "ALL"}}, {q_red, q_both, q_none, q_moved}},
        {"all of two tags", {{"tagIds", {red, blue}}}, {q_both}},
        {"any of two tags", {{"tagIds", {red, blue}}, {"tagMatchMode", "any"}}, {q_red, q_both}},
        {"combined", {{"tagIds", {red}}, {"usage", "never"}}, {}},
        {"combined with keyword", {{"keyword", "香蕉"}, {"tagIds", {blue}}, {"subjectId", bank.subject_id}}, {q_both}},
    };
    for (const Case& c : cases) {
        const Json page = list(c.filters);
        Ids got;
        for (const auto& item : page["items"]) got.push_back(item["id"]);
        EXPECT_EQ(got, c.expected) << c.why;
        // All hits fit on one page here, so the total must equal the number of ids expected.
        EXPECT_EQ(page["total"], c.expected.size()) << c.why;
    }
    // A stored setting of 5000 days is lowered to 3650: a use 3000 days ago is recent.
    bank.db.exec("UPDATE app_settings SET recent_unused_days = 5000 WHERE singleton_id = 1");
    // 3000 days lie outside the default 90 but inside the window now in force, so q_red leaves the
    // list it was in above. The LL matters: the product is 259200000000 ms, which a 32-bit int
    // cannot hold.
    bank.db.exec("UPDATE questions SET last_used_at_ms = ? WHERE id = ?", db::now_unix_ms() - 3000LL * 86'400'000,
                 q_red);
    EXPECT_EQ(ids({{"usage", "recently_unused"}}), (Ids{q_none, q_moved}));
}

TEST_F(Listing, RecycleBinTagCountsAndCorruptedContent) {
    const std::string tag = bank.add_tag("共用");
    const std::string a = save("一", {tag});
    const std::string b = save("二", {tag});
    const std::string c = save("三", {tag});
    EXPECT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {c}}}), R"({"ok":null})");
    // Pinning this deletion to 100 ms puts c behind b, which is recycled next at the current time.
    // Without it both could fall in the same millisecond and the order would rest on the ids.
    bank.db.exec("UPDATE questions SET deleted_at_ms = 100 WHERE id = ?", c);
    EXPECT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {b}}}), R"({"ok":null})");
    const Json bin = list({{"deleted", true}});
    ASSERT_EQ(bin["total"], 2);
    EXPECT_EQ(bin["items"][0]["id"], b);
    EXPECT_TRUE(bin["items"][0]["deletedAt"].is_number());
    // Counted over active questions only, the recycled one reporting it as well.
    EXPECT_EQ(bin["items"][1]["tags"][0]["questionCount"], 1);
    EXPECT_EQ(list(Json::object())["items"][0]["tags"][0]["questionCount"], 1);
    EXPECT_EQ(ids({{"deleted", true}, {"keyword", "三"}}), std::vector<std::string>{c});

    // Question a is the only active one left, and its explanation now lacks schemaVersion. The
    // listing must fail as a whole instead of leaving the row out.
    bank.db.exec("UPDATE questions SET explanation_json = '{\"html\":\"\",\"plainText\":\"\"}' WHERE id = ?", a);
    const std::string answer = bank.db.call("list_questions", {{"filters", Json::object()}});
    // rfind with position 0 tests only how the answer begins, so the tail of the parser's message
    // may vary.
    EXPECT_EQ(
        answer.rfind(
            R"({"err":{"code":"CONTENT_CORRUPTED","message":"题目富内容无法读取：missing field `schemaVersion`)", 0),
        0u)
        << answer;
}

TEST(KeywordIndexQuery, RunsBetweenWildcards) {
    using Q = KeywordIndexQuery;
    // Wildcards split a keyword into runs joined by AND. A run of three or more code points
    // becomes a quoted phrase, a shorter one also gets a prefix star, and a quote inside a run is
    // doubled. So "ab%cde_fg" gives ab and fg with a star and cde without. A NUL byte ends the
    // text that is used, and a keyword of wildcards alone yields no query. The flag is true only
    // where one run stands for the whole keyword.
    const std::pair<std::string_view, std::optional<Q>> cases[] = {
        {"abc", Q{R"("abc")", true}},
        {"函数", Q{R"("函数" *)", true}},
        {"的", Q{R"("的" *)", true}},
        {"x\"y", Q{R"("x""y")", true}},
        {"ab%cde_fg", Q{R"("ab" * AND "cde" AND "fg" *)", false}},
        {"a\"bc%三角形", Q{R"("a""bc" AND "三角形")", false}},
        {"50%", Q{R"("50" *)", false}},
        {std::string_view("ab\0cd", 5), Q{R"("ab" *)", false}},
        {"%_%", std::nullopt},
    };
    for (const auto& [keyword, expected] : cases) EXPECT_EQ(keyword_index_query(keyword), expected) << keyword;
    // A very long keyword still yields a query, but one no longer marked exact.
    EXPECT_FALSE(keyword_index_query(std::string(50'000, 'x'))->exact);
}

// ---- the index pre-filter against the plain scan --------------------------------------------

const std::vector<std::string> kWords = {"函数",   "三角形", "方程组", "概率论", "的",    "Apple", "apple",
                                         "APPLE",  "banana", "Banana", "École",  "école", "ÉCOLE", "508",
                                         "50%",    "a_c",    "abc",    "ABC",    "x\"y",  "  ",    "\u3000",
                                         "几何体", "Δx",     "δx",     "é",      "É",     "2024",  "数",
                                         "K",      "\u212A",  "İ",      "i",      std::string("n\0ul", 4)};

// Leaving out about half of the spaces lets neighbouring words run together, which creates matches
// across word borders. Zero words give an empty text.
std::string random_text(std::mt19937& rng, int words) {
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    std::bernoulli_distribution spaced(0.5);
    for (int i = 0; i < words; ++i) {
        if (i > 0 && spaced(rng)) out.push_back(' ');
        out += kWords[pick(rng)];
    }
    return out;
}

// Code points of a UTF-8 text, as byte offsets (plus the end).
std::vector<std::size_t> code_point_starts(const std::string& text) {
    std::vector<std::size_t> starts;
    // UTF-8 continuation bytes have the form 10xxxxxx, so every other byte starts a code point.
    // "函a" has the bytes e5 87 bd 61 and gives 0, 3 and the end, 4.
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// Draws one of seven outcomes, two of which leave the keyword as it is, so unchanged pieces of the
// texts are tested too.
std::string mutate(std::mt19937& rng, std::string keyword) {
    switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
        case 0:
            // In the default C locale this changes ASCII letters only and leaves multi-byte
            // characters intact. The cast is required because toupper is undefined for negative
            // char values other than EOF.
            for (char& ch : keyword) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            break;
        case 1:
            for (char& ch : keyword) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            break;
        case 2: {
            const auto starts = code_point_starts(keyword);
            // Insertion happens at a code point start or at the very end, so a wildcard never
            // splits a character.
            const std::size_t at = starts[std::uniform_int_distribution<std::size_t>(0, starts.size() - 1)(rng)];
            keyword.insert(at, std::bernoulli_distribution(0.5)(rng) ? "%" : "_");
            break;
        }
        case 3:
            keyword = "\u3000" + keyword + " ";
            break;
        case 4: {
            const std::size_t at = keyword.find("é");
            // Both letters take two bytes in UTF-8, hence the length of 2.
            if (at != std::string::npos) keyword.replace(at, 2, "É");
            break;
        }
        default:
            break;
    }
    return keyword;
}

TEST(KeywordPreFilter, SameResultsAsThePlainScan) {
    QuestionBank bank;
    auto& db = bank.db;
    const std::string second_subject = test::ok_value(db.call("create_subject", {{"name", "物理"}}));
    const std::string second_chapter = bank.add_chapter("力学", second_subject);
    // A constant seed makes a failing keyword reproducible with the same standard library.
    std::mt19937 rng(20241217);
    std::vector<std::string> texts;
    // The content must carry schemaVersion, because the listing refuses to read it otherwise. The
    // random text goes into the plain columns only.
    const std::string slot_json = R"({"schemaVersion":1,"html":"","plainText":""})";
    for (int i = 0; i < 3000; ++i) {
        const bool other = i % 3 == 0;
        std::string stem = random_text(rng, 1 + i % 5);
        std::string options = random_text(rng, i % 3);
        std::string answer = random_text(rng, 1);
        std::string explanation = i % 4 == 0 ? random_text(rng, 2) : "";
        std::string tags = i % 7 == 0 ? random_text(rng, 2) : "";
        // Times take just 50 values over 3000 rows, so 60 rows share each one and the id tie-break
        // is tested throughout. Every third row belongs to the second subject and every eleventh
        // is in the recycle bin.
        db.exec(
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain, "
            "exact_fingerprint, deleted_at_ms, created_at_ms, updated_at_ms) "
            "VALUES (?, 'single_choice', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, randomblob(32), ?, 1, ?)",
            base::new_uuid_v7(), other ? second_subject : bank.subject_id, other ? second_chapter : bank.chapter_id,
            slot_json, slot_json, slot_json, stem, options, answer, explanation, tags,
            i % 11 == 0 ? std::optional<std::int64_t>(i) : std::nullopt, std::int64_t{i % 50});
        // The columns are joined without a separator, so a piece cut from here may span two of
        // them and match no row. Such keywords test that nothing is found by mistake.
        texts.push_back(stem + options + answer);
    }

    // One and two characters, wildcards alone and mixed scripts, then pieces of the texts.
    std::vector<std::string> keywords = {"的", "数", "函数", "函", "ab", "A", "a", "é", "É", "Δ", "k", "\u212A",
                                         "i", "İ", "_", "%", "%%", "5_", "50%", "a_c", "École", "ÉCOLE", "2024",
                                         "x\"y", "函数的", "Apple函数", "n", std::string("n\0", 2)};
    const std::size_t fixed_words = keywords.size();
    std::uniform_int_distribution<std::size_t> which(0, texts.size() - 1);
    while (keywords.size() < 600) {
        const std::string& text = texts[which(rng)];
        const auto starts = code_point_starts(text);
        // With only the end offset present, size() - 2 below would wrap round to a huge unsigned
        // number.
        if (starts.size() < 2) continue;
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, starts.size() - 2)(rng);
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 8)(rng);
        // Clamps the piece to the end of the text. With starts 0, 3, 4, from 1 and length 8, to
        // becomes min(9, 2) = 2 and the piece is the single byte at offset 3.
        const std::size_t to = std::min(from + length, starts.size() - 1);
        keywords.push_back(mutate(rng, text.substr(starts[from], starts[to] - starts[from])));
    }

    int pre_filtered = 0;
    for (std::size_t k = 0; k < keywords.size(); ++k) {
        const std::string& keyword = keywords[k];
        QuestionFiltersApi filters;
        filters.keyword = keyword;
        // The two filters overlap at k = 9, 29, 49 and so on, where the recycle bin of one subject
        // is searched.
        filters.deleted = k % 10 == 9;
        if (k % 4 == 1) filters.subject_id = second_subject;
        const bool uses_index = keyword_index_query(base::trim_unicode_white_space(keyword)).has_value();
        if (uses_index) ++pre_filtered;

        // The plain scan: the listing's own conditions over every row.
        db::StatementBuilder scan("SELECT q.id FROM questions q WHERE 1 = 1");
        build_question_list_filter(scan, filters, std::nullopt);
        // The id must be part of the order here too, or rows with equal times could come back in
        // another sequence and fail the comparison.
        scan.text(filters.deleted ? " ORDER BY q.deleted_at_ms DESC, q.id" : " ORDER BY q.updated_at_ms DESC, q.id");
        auto connection = bank.db.pool().acquire();
        ASSERT_TRUE(connection);
        auto expected = (*connection)->query_all<std::string>(scan);
        ASSERT_TRUE(expected) << expected.error().message;
        // Counted before the cut below, because the command's total covers all hits even when only
        // the first page is compared.
        const std::size_t expected_total = expected->size();
        if (!uses_index && expected->size() > 100) expected->resize(100);  // the scan itself: one page is enough

        Json json_filters{{"keyword", keyword}, {"deleted", filters.deleted}, {"pageSize", 100}};
        if (filters.subject_id) json_filters["subjectId"] = *filters.subject_id;
        std::vector<std::string> got;
        std::size_t total = 0;
        for (std::uint32_t page = 1;; ++page) {
            json_filters["page"] = page;
            const Json answer = test::ok_value(db.call("list_questions", {{"filters", json_filters}}));
            if (page == 1) total = answer["total"];
            for (const auto& item : answer["items"]) got.push_back(item["id"]);
            // A short page ends the walk. Exactly 200 hits therefore take a third, empty page.
            if (answer["items"].size() < 100 || !uses_index) break;
        }
        ASSERT_EQ(got, *expected) << "keyword [" << keyword << "]";
        ASSERT_EQ(total, expected_total) << "keyword [" << keyword << "]";

        // The plans of large hit sets, taken on this small bank for the fixed words and a share of
        // the others: the list's order walked or the hits joined, the total less the other side's
        // hits (found on the pass that counts the hits, from its first hit or past a few), or, with
        // a subject, counted whole.
        if (k >= fixed_words && k % 8 != 0) continue;
        for (const KeywordPlanLimits limits :
             {KeywordPlanLimits{0, 1}, KeywordPlanLimits{0, 1'000'000}, KeywordPlanLimits{5, 1}}) {
            QuestionFiltersApi paged = filters;
            paged.page_size = 100;
            std::vector<std::string> planned;
            for (paged.page = 1;; ++paged.page) {
                const auto answer = list_questions_within(bank.db.env(), paged, limits);
                ASSERT_TRUE(answer) << answer.error().message;
                // The total is checked on every page, not just the first, so a plan that counts
                // differently further on is noticed.
                ASSERT_EQ(answer->total, static_cast<std::int64_t>(expected_total)) << "keyword [" << keyword << "]";
                for (const auto& item : answer->items) planned.push_back(item.id);
                if (answer->items.size() < 100 || !uses_index) break;
            }
            ASSERT_EQ(planned, *expected) << "keyword [" << keyword << "] probe cost " << limits.probe_cost;
        }
    }
    // Without an index query the comparison sets one scan against another. This keeps the test
    // from passing with hardly any keyword having used the index.
    EXPECT_GT(pre_filtered, 200);
}

}  // namespace
}  // namespace kevrano::api
