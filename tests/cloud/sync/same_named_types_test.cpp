// One custom question type name made on two computers before either heard of the other: the two
// types stay two, the later one under a name of its own, every question on its own type on every
// computer, a third that joins later included, and nothing left for the teacher. Through the
// real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <string>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

// The custom types by code with the stems of their questions, and what is left open.
std::string types_and_questions(Computer& computer) {
    return computer.value<std::string>(
               "SELECT ifnull(group_concat(line, ' | '), '') FROM (SELECT t.name || ':' || ifnull((SELECT "
               "group_concat(stem_plain, ',') FROM questions q WHERE q.question_type = t.code), '') AS line FROM "
               "question_types t WHERE t.is_builtin = 0 ORDER BY t.code)") +
           " || open " +
           std::to_string(
               computer.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"));
}

// A custom type "判断改错" with one question of it, on one computer.
std::string make_type_and_question(Computer& computer, const std::string& behavior, const std::string& stem) {
    const std::string code =
        computer.ok("save_question_type",
                    {{"request", {{"name", "判断改错"}, {"behavior", behavior}, {"isEnabled", true}}}})["code"];
    const std::string subject = computer.ok("create_subject", {{"name", "语文"}});
    const std::string chapter = computer.ok("create_chapter", {{"subjectId", subject}, {"name", "病句"}});
    Json draft = short_answer_draft(subject, chapter, stem, Json::array());
    draft["type"] = code;
    computer.ok("save_question", {{"draft", draft}});
    return code;
}

TEST(SameNamedTypes, BothStayWithTheirQuestionsOnEveryComputer) {
    test::CloudDouble service;
    Computer a(service), b(service);
    join_one_account(a, b);
    const std::string first = make_type_and_question(a, "open_response", "题甲");
    const std::string second = make_type_and_question(b, "open_response", "题乙");
    ASSERT_LT(first, second);

    for (int pass = 0; pass < 2; ++pass) {
        a.sync();
        b.sync();
    }
    const std::string expected = "判断改错:题甲 | 判断改错（2）:题乙 || open 0";
    EXPECT_EQ(types_and_questions(a), expected);
    EXPECT_EQ(types_and_questions(b), expected);
    for (Computer* quiet : {&a, &b}) EXPECT_EQ(quiet->sync(), result(0, 0, 0, 0, 0, done(0, 0, 0, 0)));

    Computer later(service);
    later.log_in("teacher");
    later.sync();
    EXPECT_EQ(types_and_questions(later), expected);
    EXPECT_EQ(later.value<std::string>("SELECT group_concat(code) FROM (SELECT code FROM question_types WHERE "
                                       "is_builtin = 0 ORDER BY code)"),
              first + "," + second);
}

}  // namespace
}  // namespace kevrano::api::cloud
