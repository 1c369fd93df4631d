// One custom question type name made on two computers before either heard of the other: the two
// types stay two, the later one under a name of its own, every question on its own type on every
// computer, a third that joins later included, and nothing left for the teacher. Through the
// real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <string>
#include <utility>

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

// A custom type "判断改错" (or another name) with one question of it, on one computer.
std::string make_type_and_question(Computer& computer, const std::string& behavior, const std::string& stem,
                                   const std::string& name = "判断改错") {
    const std::string code =
        computer.ok("save_question_type",
                    {{"request", {{"name", name}, {"behavior", behavior}, {"isEnabled", true}}}})["code"];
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

// A name the teacher gave with a number of its own keeps it when set apart.
TEST(SameNamedTypes, ANameSetApartKeepsTheTeachersOwnNumber) {
    const std::pair<std::string, std::string> cases[] = {{"阅读(1)", "阅读(1)（2）"}, {"第2课", "第2课（2）"}};
    for (const auto& [name, apart] : cases) {
        SCOPED_TRACE(name);
        test::CloudDouble service;
        Computer a(service), b(service);
        join_one_account(a, b);
        make_type_and_question(a, "open_response", "题甲", name);
        make_type_and_question(b, "open_response", "题乙", name);
        for (int pass = 0; pass < 2; ++pass) {
            a.sync();
            b.sync();
        }
        const std::string names =
            "SELECT group_concat(name, ',') FROM (SELECT name FROM question_types WHERE is_builtin = 0 ORDER BY code)";
        EXPECT_EQ(a.value<std::string>(names), name + "," + apart);
        EXPECT_EQ(b.value<std::string>(names), name + "," + apart);
    }
}

std::string custom_type_names(Computer& computer) {
    return computer.value<std::string>(
        "SELECT group_concat(name, ',') FROM (SELECT name FROM question_types WHERE is_builtin = 0 ORDER BY name)");
}

std::string type_named(Computer& computer, const std::string& name) {
    return computer.value<std::string>("SELECT code FROM question_types WHERE name = ?", name);
}

void rename_type(Computer& computer, const std::string& code, const std::string& name) {
    computer.ok("save_question_type",
                {{"request", {{"code", code}, {"name", name}, {"behavior", "open_response"}, {"isEnabled", true}}}});
}

// Three computers make the name at once; then a teacher frees it and renames another type back
// onto it, or swaps two names. Every computer, whatever the page size, ends with the names the
// teacher chose.
class TypeNamesAtPageSize : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        service_.control("page-size", {{"size", GetParam()}});
        join_one_account(a_, b_);
        c_.log_in("teacher");
        c_.sync();
        for (Computer* computer : {&a_, &b_, &c_}) make_type_and_question(*computer, "open_response", "题");
        sync_all();
        for (Computer* computer : {&a_, &b_, &c_}) {
            EXPECT_EQ(custom_type_names(*computer), "判断改错,判断改错（2）,判断改错（3）");
        }
    }

    void sync_all() {
        for (int pass = 0; pass < 2; ++pass) {
            for (Computer* computer : {&a_, &b_, &c_}) {
                const Json run = computer->sync();
                EXPECT_EQ(run["conflictCount"], 0) << run.dump();
            }
        }
    }

    void expect_everywhere(const std::string& names) {
        for (Computer* computer : {&a_, &b_, &c_}) {
            EXPECT_EQ(custom_type_names(*computer), names);
            EXPECT_EQ(computer->value<std::int64_t>(
                          "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"),
                      0);
        }
    }

    test::CloudDouble service_;
    Computer a_{service_}, b_{service_}, c_{service_};
};

TEST_P(TypeNamesAtPageSize, ARenameBackOntoTheFreedName) {
    rename_type(b_, type_named(b_, "判断改错"), "改错题");
    b_.sync();
    c_.sync();
    rename_type(c_, type_named(c_, "判断改错（2）"), "判断改错");
    sync_all();
    expect_everywhere("判断改错,判断改错（3）,改错题");
}

TEST_P(TypeNamesAtPageSize, TwoNamesSwapped) {
    const std::string first = type_named(c_, "判断改错"), second = type_named(c_, "判断改错（2）");
    rename_type(c_, first, "临时");
    rename_type(c_, second, "判断改错");
    // A name typed here is stored in its compatibility form: "(2)", not "（2）".
    rename_type(c_, first, "判断改错(2)");
    sync_all();
    expect_everywhere("判断改错,判断改错(2),判断改错（3）");
    for (Computer* computer : {&a_, &b_}) {
        EXPECT_EQ(type_named(*computer, "判断改错"), second);
        EXPECT_EQ(type_named(*computer, "判断改错(2)"), first);
    }
}

INSTANTIATE_TEST_SUITE_P(PageSizes, TypeNamesAtPageSize, testing::Values(1, 500));

}  // namespace
}  // namespace kevrano::api::cloud
