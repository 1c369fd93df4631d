/*
 * Drives the analysis and draw commands of the random draw through their JSON interface, over a
 * small bank that each test builds for itself. The tables of bad requests fix which check answers
 * first: the scope is checked before the count mode, and the counts before any question is drawn.
 * Most answers are compared as whole strings, so messages and key order count as well. Drawn
 * questions come in random order, so those tests compare sets and sizes. The last test calls the
 * function that puts reloaded questions back into draw order directly.
 */
#include "api/random_draw.hpp"

#include <gtest/gtest.h>

#include <set>

#include "questions/question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::error_of;
using test::ok_value;
using test::QuestionBank;

std::string validation(std::string_view message) { return error_of("VALIDATION_ERROR", message); }

// New ids are well formed and distinct but belong to no row, so they pass the checks and match
// nothing.
Json ids(std::size_t count) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(base::new_uuid_v7());
    return out;
}

// Three single-choice and two fill-blank questions, one more of each in the recycle bin, and a
// tag on two of them.
struct DrawBank : QuestionBank {
    DrawBank() {
        for (int i = 0; i < 3; ++i) single.push_back(db.add_question(subject_id, chapter_id, "single_choice"));
        for (int i = 0; i < 2; ++i) fill.push_back(db.add_question(subject_id, chapter_id, "fill_blank"));
        db.add_question(subject_id, chapter_id, "single_choice", 5);
        db.add_question(subject_id, chapter_id, "fill_blank", 5);
        tag = add_tag("重点");
        other_tag = add_tag("难题");
        // The first single-choice question gets both tags and the first fill-blank one only `tag`.
        // Asking for both tags therefore finds one question, and asking for either finds two.
        for (const auto& id : {single[0], fill[0]}) {
            db.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", id, tag);
        }
        db.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", single[0],
                other_tag);
        const std::string empty_slot = R"({"schemaVersion":1,"html":"","plainText":""})";
        // The one bound text fills all three columns through ?1, in the recycled questions as
        // well.
        db.exec("UPDATE questions SET stem_json = ?1, answer_json = ?1, explanation_json = ?1", empty_slot);
    }

    std::string analyze(Json scope) { return db.call("analyze_random_draw", {{"scope", scope}}); }
    std::string draw(Json request) { return db.call("draw_random_questions", {{"request", request}}); }

    std::vector<std::string> single, fill;
    std::string tag, other_tag;
};

// Where a row has two faults, the expected message shows which check comes first: a malformed
// excluded id wins over a bad tag match mode.
TEST(RandomDraw, ScopeChecksInOrder) {
    DrawBank bank;
    // The same id in capitals is still a UUID but not in the stored spelling, so it gets the
    // message about the format, while "abc" gets the one for no id at all.
    std::string upper = bank.single[0];
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const Json twice = Json::array({bank.chapter_id, bank.chapter_id});
    const struct {
        Json scope;
        std::string answer;
    } cases[] = {
        {{{"subjectIds", ids(1000)}}, R"({"ok":{"availableTotal":0,"availableByType":{}}})"},
        {{{"subjectIds",
           [] {
               // With 1001 entries, the last of them malformed, the answer is about the number, so
               // the limit is checked before the single ids.
               Json l = ids(1000);
               l.push_back("x");
               return l;
           }()}},
         validation("学科标识数量超过安全上限（1000）。")},
        {{{"tagIds", ids(101)}}, validation("标签标识数量超过安全上限（100）。")},
        {{{"chapterIds", twice}}, validation("章节标识不能重复。")},
        {{{"subjectIds", {upper}}}, validation("学科标识格式无效，请刷新后重试。")},
        {{{"subjectIds", {"abc"}}}, validation("学科标识无效，请刷新后重试。")},
        {{{"excludedQuestionIds", {"abc"}}, {"tagMatchMode", "ANY"}}, validation("已选题目标识无效，请刷新后重试。")},
        {{{"tagMatchMode", "ANY"}}, validation("标签匹配方式无效。")},
        {{{"subjectIds", {bank.subject_id}}, {"excludedQuestionIds", {bank.subject_id}}},
         R"({"ok":{"availableTotal":5,"availableByType":{"fill_blank":2,"single_choice":3}}})"},
    };
    // The last row excludes a subject's id: it is well formed but is no question's id, so all 5
    // questions remain.
    for (const auto& c : cases) EXPECT_EQ(bank.analyze(c.scope), c.answer) << c.scope;
    // An unknown key already fails while the arguments are read, before the checks above. Only the
    // start of that message is compared.
    EXPECT_TRUE(bank.analyze({{"unknown", 1}}).starts_with(R"({"err":"invalid args `scope`)"));
}

// A disabled type is still counted: fill_blank keeps its 2 in the analysis although it is switched
// off first.
TEST(RandomDraw, AnalysisOfTagsExclusionsAndDisabledTypes) {
    DrawBank bank;
    bank.db.exec("UPDATE question_types SET is_enabled = 0 WHERE code = 'fill_blank'");
    const struct {
        Json scope;
        const char* answer;
    } cases[] = {
        {Json::object(), R"({"availableTotal":5,"availableByType":{"fill_blank":2,"single_choice":3}})"},
        {{{"tagMatchMode", "any"}}, R"({"availableTotal":5,"availableByType":{"fill_blank":2,"single_choice":3}})"},
        {{{"tagIds", {bank.tag, bank.other_tag}}}, R"({"availableTotal":1,"availableByType":{"single_choice":1}})"},
        {{{"tagIds", {bank.tag, bank.other_tag}}, {"tagMatchMode", "any"}},
         R"({"availableTotal":2,"availableByType":{"fill_blank":1,"single_choice":1}})"},
        {{{"excludedQuestionIds", {bank.single[0], bank.single[1]}}},
         R"({"availableTotal":3,"availableByType":{"fill_blank":2,"single_choice":1}})"},
        {{{"chapterIds", ids(1)}}, R"({"availableTotal":0,"availableByType":{}})"},
    };
    // With "any", the question that has both tags is counted once, so the total is 2 and not 3.
    // Types without a match are left out of the map and not listed as 0.
    for (const auto& c : cases) EXPECT_EQ(bank.analyze(c.scope), std::string(R"({"ok":)") + c.answer + "}") << c.scope;
}

// A total sent along with by_type is refused before the counts are added up, and a bad scope is
// reported before a bad mode.
TEST(RandomDraw, CountChecksInOrder) {
    DrawBank bank;
    const Json bad_scope{{"tagMatchMode", "x"}};
    const struct {
        Json request;
        std::string answer;
    } cases[] = {
        {{{"scope", bad_scope}, {"countMode", "bogus"}}, validation("标签匹配方式无效。")},
        {{{"scope", Json::object()}, {"countMode", ""}}, validation("随机抽题方式无效，请重新打开窗口。")},
        {{{"scope", Json::object()}, {"countMode", "Total"}}, validation("随机抽题方式无效，请重新打开窗口。")},
        {{{"scope", Json::object()}, {"countMode", "by_type"}, {"questionTypeCounts", {{"single_choice", 0}}}},
         validation("随机抽题总数必须是 1 到 1000。")},
        {{{"scope", Json::object()},
          {"countMode", "by_type"},
          {"totalCount", 1},
          {"questionTypeCounts", {{"a", 4294967295u}}}},
         validation("按题型抽取时不能同时提交总题量。")},
        {{{"scope", Json::object()}, {"countMode", "by_type"}, {"questionTypeCounts", {{"a", 4294967295u}, {"b", 1}}}},
         validation("随机抽题总数超过支持范围。")},
        {{{"scope", Json::object()}, {"countMode", "by_type"}, {"questionTypeCounts", {{"a", 600}, {"b", 500}}}},
         validation("随机抽题总数必须是 1 到 1000。")},
        {{{"scope", Json::object()}, {"countMode", "total"}, {"totalCount", 0}},
         validation("随机抽题总数必须是 1 到 1000。")},
        {{{"scope", Json::object()}, {"countMode", "total"}, {"totalCount", 1001}},
         validation("随机抽题总数必须是 1 到 1000。")},
        {{{"scope", Json::object()},
          {"countMode", "total"},
          {"totalCount", 10},
          {"questionTypeCounts", {{"single_choice", 1}}}},
         validation("按总题量抽取时不能同时提交分题型数量。")},
        {{{"scope", Json::object()}, {"countMode", "by_type"}, {"questionTypeCounts", {{"aa_unknown", 1}}}},
         validation("所选题型不存在或已经停用。")},
    };
    // 4294967295 + 1 no longer fits 32 bits and has its own message, while 600 + 500 = 1100 fits
    // but breaks the limit of 1000. A type that does not exist is reported only once the sum is in
    // range.
    for (const auto& c : cases) EXPECT_EQ(bank.draw(c.request), c.answer) << c.request;
    EXPECT_TRUE(bank.draw({{"scope", Json::object()}}).starts_with(R"({"err":"invalid args `request`)"));
}

std::vector<std::string> drawn_ids(const std::string& answer) {
    std::vector<std::string> out;
    for (const auto& question : ok_value(answer)) out.push_back(question["id"]);
    return out;
}

TEST(RandomDraw, DrawsByTypeInCodeOrderAndByTotal) {
    DrawBank bank;
    const std::set<std::string> single(bank.single.begin(), bank.single.end());
    const std::set<std::string> fill(bank.fill.begin(), bank.fill.end());
    // The unknown type asks for 0 questions and so does not fail the request, unlike the unknown
    // type with a count of 1 in the test above.
    const Json by_type{{"scope", Json::object()},
                       {"countMode", "by_type"},
                       {"questionTypeCounts", {{"single_choice", 3}, {"fill_blank", 2}, {"zz_unknown", 0}}}};
    const auto ids = drawn_ids(bank.draw(by_type));
    ASSERT_EQ(ids.size(), 5u);
    // fill_blank sorts before single_choice, so its two questions come first although the request
    // names it second.
    EXPECT_TRUE(fill.contains(ids[0]) && fill.contains(ids[1]));
    // The order within a type is random, so the last three are compared as a set.
    EXPECT_EQ(std::set<std::string>(ids.begin() + 2, ids.end()), single);
    // Fewer available than asked is no error; exclusions and the recycle bin are never drawn.
    const Json short_pool{{"scope", {{"excludedQuestionIds", {bank.single[0]}}}},
                          {"countMode", "total"},
                          {"totalCount", 1000},
                          {"questionTypeCounts", {{"single_choice", 0}}}};
    // Five questions less the excluded one leave 4. The type count of 0 may stand beside a total,
    // where a count of 1 is refused.
    const auto all = drawn_ids(bank.draw(short_pool));
    EXPECT_EQ(all.size(), 4u);
    // The set keeps its 4 entries only if no question was drawn twice.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 4u);
    EXPECT_FALSE(std::set<std::string>(all.begin(), all.end()).contains(bank.single[0]));
    // A scope that matches nothing gives an empty list and no error.
    EXPECT_EQ(bank.draw({{"scope", {{"chapterIds", test::Json::array({base::new_uuid_v7()})}}},
                         {"countMode", "total"},
                         {"totalCount", 3}}),
              R"({"ok":[]})");

    // A disabled type: refused by type even after earlier codes were drawn, drawn by total.
    bank.db.exec("UPDATE question_types SET is_enabled = 0 WHERE code = 'single_choice'");
    EXPECT_EQ(bank.draw(by_type), validation("所选题型不存在或已经停用。"));
    EXPECT_EQ(drawn_ids(bank.draw({{"scope", Json::object()}, {"countMode", "total"}, {"totalCount", 5}})).size(), 5u);
}

// The questions are handed over as a, b but were drawn as b, a, and the result has to follow the
// draw.
TEST(RandomDraw, OrderingKeepsDrawOrderAndRefusesAGap) {
    QuestionApi a, b;
    a.id = "a";
    b.id = "b";
    const std::vector<std::string> drawn{"b", "a"};
    const auto ordered = order_drawn_questions(drawn, {a, b});
    ASSERT_TRUE(ordered);
    EXPECT_EQ((*ordered)[0].id, "b");
    const std::vector<std::string> gap{"a", "c"};
    // The drawn id "c" has no question, and the whole call fails rather than return a shorter
    // list.
    EXPECT_EQ(order_drawn_questions(gap, {a, b}).error().message, "本地数据库操作失败：随机抽中的题目无法重新读取。");
}

}  // namespace
}  // namespace kevrano::api
