// Two chapters of one subject, or two tags, that come to bear one name: renamed onto the name of
// one deleted elsewhere while a question here still uses it (they become one, with every question
// in it), or both renamed to one new name on two computers at once (a fold would lose one rename,
// so the pulled one is set apart as "代数(2)"). The same on every computer, with nothing left for
// the teacher. Through the real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <string>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

std::int64_t count(Computer& computer, const std::string& sql) { return computer.value<std::int64_t>(sql); }

// A question filed under the chapter, or under the first chapter and tagged with the tag.
std::string save_question_in(Computer& computer, const std::string& subject, const std::string& chapter,
                             const std::string& tag, const std::string& stem) {
    const Json draft = {{"type", "short_answer"},
                        {"stem", slot("<p>" + stem + "</p>", stem)},
                        {"options", Json::array()},
                        {"answer", slot("<p>答</p>", "答")},
                        {"explanation", slot("", "")},
                        {"subjectId", subject},
                        {"chapterId", chapter},
                        {"tagIds", tag.empty() ? Json::array() : Json::array({tag})}};
    return computer.ok("save_question", {{"draft", draft}})["id"];
}

// The chapters (or tags) of a bank with the stems of their questions: "几何:题一,题二".
std::string names_and_stems(Computer& computer, bool tags) {
    const std::string of = tags ? "(SELECT question_id FROM question_tags WHERE tag_id = e.id)" : "(SELECT id FROM "
                                                                                                  "questions WHERE "
                                                                                                  "chapter_id = e.id)";
    return computer.value<std::string>(
        "SELECT ifnull(group_concat(line, ' | '), '') FROM (SELECT e.name || ':' || ifnull((SELECT group_concat(stem, "
        "',') FROM (SELECT stem_plain AS stem FROM questions q WHERE q.id IN " +
        of + " ORDER BY stem_plain)), '') AS line FROM " + (tags ? "tags" : "chapters") + " e ORDER BY e.name)");
}

enum class Move { lower_onto_deleted_higher, higher_onto_deleted_lower, both_onto_one_new_name };
enum class Keeps { lower, higher, both };

struct RenameCase {
    const char* name;
    bool tags;  // two tags instead of two chapters
    Move move;
    const char* expected;  // the chapters of both banks afterwards
    Keeps keeps;           // the chapter ids left
};

class RenamedOntoOneName : public testing::TestWithParam<RenameCase> {
protected:
    // Both banks hold 数学 with 函数 (the lower id) and 几何 (chapters, or tags with one chapter),
    // one question in each.
    void SetUp() override {
        const bool tags = GetParam().tags;
        first_.sign_up("teacher");
        subject_ = first_.ok("create_subject", {{"name", "数学"}});
        if (tags) chapter_ = first_.ok("create_chapter", {{"subjectId", subject_}, {"name", "章"}});
        lower_ = make(first_, "函数");
        higher_ = make(first_, "几何");
        ASSERT_LT(lower_, higher_);
        in_lower_ = file_under(first_, lower_, "题一");
        in_higher_ = file_under(first_, higher_, "题二");
        first_.sync();
        second_.log_in("teacher");
        second_.sync();
        ASSERT_EQ(names_and_stems(second_, tags), "几何:题二 | 函数:题一");
    }
    std::string make(Computer& computer, const std::string& name) {
        return GetParam().tags ? computer.ok("create_tag", {{"name", name}}).get<std::string>()
                               : computer.ok("create_chapter", {{"subjectId", subject_}, {"name", name}}).get<std::string>();
    }
    std::string file_under(Computer& computer, const std::string& id, const std::string& stem) {
        return GetParam().tags ? save_question_in(computer, subject_, chapter_, id, stem)
                               : save_question_in(computer, subject_, id, "", stem);
    }
    void rename(Computer& computer, const std::string& id, const std::string& name) {
        computer.ok(GetParam().tags ? "update_tag" : "update_chapter", {{"id", id}, {"name", name}});
    }
    void delete_with_its_question(Computer& computer, const std::string& id, const std::string& question) {
        computer.ok("move_questions_to_recycle", {{"ids", {question}}});
        computer.ok("permanently_delete_questions", {{"ids", {question}}});
        computer.ok(GetParam().tags ? "delete_tag" : "delete_chapter", {{"id", id}});
    }

    test::CloudDouble service_;
    Computer first_{service_};
    Computer second_{service_};
    std::string subject_, chapter_, lower_, higher_, in_lower_, in_higher_;
};

TEST_P(RenamedOntoOneName, EndAlikeWithEveryQuestionOnEveryComputer) {
    const RenameCase& c = GetParam();
    switch (c.move) {
        case Move::lower_onto_deleted_higher:
            delete_with_its_question(first_, higher_, in_higher_);
            rename(first_, lower_, "几何");
            file_under(second_, higher_, "题三");
            break;
        case Move::higher_onto_deleted_lower:
            delete_with_its_question(first_, lower_, in_lower_);
            rename(first_, higher_, "函数");
            file_under(second_, lower_, "题三");
            break;
        case Move::both_onto_one_new_name:
            rename(first_, higher_, "代数");
            rename(second_, lower_, "代数");
            break;
    }
    first_.sync();
    const Json met = second_.sync();
    EXPECT_EQ(met["conflictCount"], 0) << met.dump();
    const Json back = first_.sync();
    EXPECT_EQ(back["conflictCount"], 0) << back.dump();
    for (Computer* bank : {&first_, &second_}) {
        EXPECT_EQ(names_and_stems(*bank, c.tags), c.expected);
        EXPECT_EQ(bank->value<std::string>(std::string("SELECT group_concat(id) FROM (SELECT id FROM ") +
                                           (c.tags ? "tags" : "chapters") + " ORDER BY id)"),
                  c.keeps == Keeps::lower ? lower_ : c.keeps == Keeps::higher ? higher_ : lower_ + "," + higher_);
        EXPECT_EQ(count(*bank, "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
    }
    // Quiet: what one computer folded the other made alike.
    for (Computer* bank : {&second_, &first_, &second_}) {
        const Json quiet = bank->sync();
        EXPECT_EQ(quiet["uploadedCount"], 0) << quiet.dump();
        EXPECT_EQ(quiet["conflictCount"], 0) << quiet.dump();
    }
    std::int64_t live = 0;
    const Json held = service_.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        live += e["entityKind"] == (c.tags ? "tag" : "chapter") && e["deleted"] == false ? 1 : 0;
    }
    EXPECT_EQ(live, c.keeps == Keeps::both ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Computers, RenamedOntoOneName,
    testing::Values(RenameCase{"LowerOntoDeletedHigher", false, Move::lower_onto_deleted_higher, "几何:题一,题三", Keeps::lower},
                    RenameCase{"HigherOntoDeletedLower", false, Move::higher_onto_deleted_lower, "函数:题三,题二", Keeps::higher},
                    RenameCase{"BothOntoOneNewName", false, Move::both_onto_one_new_name, "代数:题一 | 代数(2):题二", Keeps::both},
                    RenameCase{"TagLowerOntoDeletedHigher", true, Move::lower_onto_deleted_higher, "几何:题一,题三", Keeps::lower},
                    RenameCase{"TagHigherOntoDeletedLower", true, Move::higher_onto_deleted_lower, "函数:题三,题二", Keeps::higher},
                    RenameCase{"TagsBothOntoOneNewName", true, Move::both_onto_one_new_name, "代数:题一 | 代数(2):题二", Keeps::both}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.name); });

// A tag this computer made, deleted in the cloud (and so here), comes back under the name of a
// later tag it holds: the lower id keeps the name, the local tag with its links becomes it, and
// the later id, which no local tag stands for any more, is deleted on the service.
TEST(RenamedOntoOneName, ATagBackUnderTheNameOfAHigherTagTakesThatTagsRow) {
    test::CloudDouble service;
    Computer computer{service};
    computer.sign_up("teacher");
    const std::string subject = computer.ok("create_subject", {{"name", "数学"}});
    const std::string chapter = computer.ok("create_chapter", {{"subjectId", subject}, {"name", "函数"}});
    const std::string lower = computer.ok("create_tag", {{"name", "甲"}});
    const std::string higher = computer.ok("create_tag", {{"name", "乙"}});
    ASSERT_LT(lower, higher);
    save_question_in(computer, subject, chapter, higher, "题一");
    computer.sync();
    service.control("withdraw", {{"account", "teacher"}, {"entityKind", "tag"}, {"entityId", lower}});
    computer.sync();
    ASSERT_EQ(count(computer, "SELECT COUNT(*) FROM tags"), 1);
    const Json back = {{"id", lower}, {"name", "乙"}, {"nameKey", "乙"}, {"createdAtMs", 1}, {"updatedAtMs", 9}};
    service.control("publish", {{"account", "teacher"}, {"entityKind", "tag"}, {"entityId", lower}, {"payload", back}});

    const Json result = computer.sync();
    EXPECT_EQ(result["conflictCount"], 0) << result.dump();
    EXPECT_EQ(computer.value<std::string>("SELECT group_concat(id || name) FROM tags"), higher + "乙");
    EXPECT_EQ(count(computer, "SELECT COUNT(*) FROM question_tags"), 1);
    EXPECT_EQ(computer.value<std::string>(
                  "SELECT ifnull((SELECT cloud_entity_id FROM cloud_entity_mappings WHERE local_entity_id = ?), '')",
                  higher),
              lower);
    const Json held = service.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        if (e["entityKind"] == "tag") { EXPECT_EQ(e["deleted"], e["entityId"] == higher) << e.dump(); }
        if (e["entityKind"] == "question") { EXPECT_EQ(e["payload"]["tags"][0]["tagId"], lower) << e.dump(); }
    }
    for (int i = 0; i < 2; ++i) {
        const Json quiet = computer.sync();
        EXPECT_EQ(quiet["conflictCount"], 0) << quiet.dump();
    }
    EXPECT_EQ(computer.sync()["uploadedCount"], 0);
}

}  // namespace
}  // namespace kevrano::api::cloud
