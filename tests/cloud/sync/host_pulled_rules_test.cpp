// Cloud versions that this bank's own saves would refuse, through the real kevrano-host against
// the service double: each becomes a conflict in the teacher's words, the bank stays as it was and
// the question can still be edited here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

// One computer with a single-choice question that the service holds too.
class PulledRules : public testing::Test {
protected:
    void SetUp() override {
        here_.sign_up("teacher");
        subject_ = here_.ok("create_subject", {{"name", "数学"}});
        chapter_ = here_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
        draft_ = short_answer_draft(subject_, chapter_, "原来的题干", Json::array());
        draft_["type"] = "single_choice";
        draft_["options"] = Json::array({option(0, "甲"), option(1, "乙")});
        question_ = here_.ok("save_question", {{"draft", draft_}})["id"];
        const Json first = here_.sync();
        ASSERT_EQ(first["conflictCount"], 0) << first.dump();
    }

    static Json option(int position, const std::string& text) {
        return {{"id", base::new_uuid_v7()}, {"position", position}, {"content", slot("<p>" + text + "</p>", text)}};
    }

    Json service_payload(const std::string& kind, const std::string& id) {
        return test::sync_scenarios::service_payload(service_, kind, id);
    }
    void publish(const std::string& kind, const std::string& id, const Json& payload) {
        test::sync_scenarios::publish(service_, kind, id, payload);
    }

    std::string stored_stem() {
        return here_.value<std::string>("SELECT stem_json FROM questions WHERE id = ?", question_);
    }

    test::CloudDouble service_;
    Computer here_{service_};
    std::string subject_, chapter_, question_;
    Json draft_;
};

TEST_F(PulledRules, AQuestionTheEditorWouldRefuseIsAConflictAndTheBankKeepsItsOwn) {
    using Spoil = void (*)(Json&);
    struct Case {
        std::string name;
        Spoil spoil;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"script in the stem", [](Json& q) { q["stem"]["html"] = "<p>题<script>alert(1)</script></p>"; },
         "题干中包含不安全的网页代码"},
        {"an onerror attribute", [](Json& q) { q["stem"]["html"] = "<p><img src=\"x\" onerror=\"alert(1)\">题</p>"; },
         "题干中包含不安全的网页代码"},
        {"control characters",
         [](Json& q) {
             q["stem"]["plainText"] = "题\x1E干\x1F";
             q["stemPlain"] = "题\x1E干\x1F";
         },
         "题干包含软件保留的控制字符"},
        {"14 MB of text",
         [](Json& q) {
             const std::string text(14 * 1024 * 1024, 'x');
             q["stem"]["html"] = "<p>" + text + "</p>";
         },
         "题干的富文本超过 2 MB 的安全上限"},
        {"options without ids",
         [](Json& q) {
             for (Json& o : q["options"]) o.erase("id");
         },
         "内容不完整或格式无法识别"},
    };
    const std::string before = stored_stem();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload = service_payload("question", question_);
        c.spoil(payload);
        publish("question", question_, payload);

        const Json result = here_.sync();
        EXPECT_EQ(result["conflictCount"], 1) << result.dump();
        const Json conflicts = here_.ok("list_cloud_sync_conflicts");
        ASSERT_EQ(conflicts.size(), 1u);
        const std::string message = conflicts[0]["message"];
        EXPECT_EQ(message.rfind("云端的题目", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find("本机内容保持不变"), std::string::npos) << message;
        EXPECT_EQ(stored_stem(), before);

        // Only keeping this computer's version can succeed, and the teacher can go on editing.
        const Json views = here_.ok("describe_cloud_sync_conflicts");
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0]["choices"], Json::array({"keep_local"})) << views.dump();
        EXPECT_NE(views[0]["note"].get<std::string>().find(c.reason), std::string::npos) << views[0].dump();
        const Json refused = here_.err("resolve_cloud_sync_conflict",
                                       {{"request", {{"id", conflicts[0]["id"]}, {"resolution", "use_cloud"}}}});
        EXPECT_NE(refused["message"].get<std::string>().find(c.reason), std::string::npos) << refused.dump();
        EXPECT_EQ(stored_stem(), before);
        here_.ok("resolve_cloud_sync_conflict",
                 {{"request", {{"id", conflicts[0]["id"]}, {"resolution", "keep_local"}}}});
        here_.sync();
        EXPECT_EQ(service_payload("question", question_)["stem"]["html"], "<p>原来的题干</p>");
        EXPECT_EQ(here_.ok("list_cloud_sync_conflicts").size(), 0u);
    }
    Json edit = draft_;
    edit["questionId"] = question_;
    edit["baseContentVersion"] =
        here_.value<std::int64_t>("SELECT content_version FROM questions WHERE id = ?", question_);
    edit["stem"] = slot("<p>改过的题干</p>", "改过的题干");
    here_.ok("save_question", {{"draft", edit}});
}

TEST_F(PulledRules, AChapterWhoseIdIsAPathIsRefusedInWordsAndNothingIsWritten) {
    const std::string id = "../../etc";
    publish("chapter", id,
            {{"id", id},
             {"subjectId", subject_},
             {"name", "路径章节"},
             {"nameKey", "路径章节"},
             {"sortOrder", 9},
             {"createdAtMs", 1},
             {"updatedAtMs", 1}});
    const Json result = here_.sync();
    EXPECT_EQ(result["conflictCount"], 1) << result.dump();
    const Json conflicts = here_.ok("list_cloud_sync_conflicts");
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0]["message"], "云端的章节“路径章节”未写入本机：标识无效。本机内容保持不变。");
    EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM chapters WHERE name = '路径章节'"), 0);
    const Json views = here_.ok("describe_cloud_sync_conflicts");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0]["cloud"]["title"], "路径章节");
    EXPECT_EQ(views[0]["choices"], Json::array({"keep_local"})) << views.dump();
}

// A name as the taxonomy's save stores it: white space around it is dropped, as a local rename
// drops it, and the cleaned name goes back to the service.
TEST_F(PulledRules, ATagNameIsCleanedAsTheLocalSaveCleansIt) {
    const std::string tag = base::new_uuid_v7();
    publish("tag", tag,
            {{"id", tag}, {"name", "  易错  "}, {"nameKey", "  易错  "}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
    here_.sync();
    EXPECT_EQ(here_.value<std::string>("SELECT name FROM tags WHERE id = ?", tag), "易错");
    here_.sync();
    EXPECT_EQ(service_payload("tag", tag)["name"], "易错");
    EXPECT_EQ(here_.ok("list_cloud_sync_conflicts").size(), 0u);
}

// A character no teacher can type or see: refused by the save here, and a pulled name that holds
// one is set apart as its own entity's conflict while the rest of the pull goes in.
TEST_F(PulledRules, ANameWithAControlCharacterIsRefusedHereAndSetApartWhenPulled) {
    struct Case {
        std::string kind;
        std::string label;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"subject", "学科", std::string("物\0理", 7)}, {"subject", "学科", "物\x1F理"},
        {"chapter", "章节", std::string("力\0学", 7)}, {"chapter", "章节", "力\x01学"},
        {"tag", "标签", std::string("易\0错", 7)},     {"tag", "标签", "易\x1B错"},
    };
    const std::string reason = "名称不能包含控制字符";
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + Json(c.name).dump());
        const Json refused = c.kind == "subject" ? here_.err("create_subject", {{"name", c.name}})
                             : c.kind == "chapter"
                                 ? here_.err("create_chapter", {{"subjectId", subject_}, {"name", c.name}})
                                 : here_.err("create_tag", {{"name", c.name}});
        EXPECT_EQ(refused["message"], c.label + reason + "（例如不可见的空字符、换行或制表符），请删除后重试。");

        const std::string id = base::new_uuid_v7();
        Json payload = {{"id", id}, {"name", c.name}, {"nameKey", c.name}, {"createdAtMs", 1}, {"updatedAtMs", 1}};
        if (c.kind != "tag") payload["sortOrder"] = 9;
        if (c.kind == "chapter") payload["subjectId"] = subject_;
        publish(c.kind, id, payload);
        const std::string fine = base::new_uuid_v7();
        publish("tag", fine, {{"id", fine}, {"name", "好名" + id}, {"nameKey", "好名" + id}, {"createdAtMs", 1},
                              {"updatedAtMs", 1}});
        const Json result = here_.sync();
        EXPECT_EQ(result["conflictCount"], 1) << result.dump();
        EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE id = ?", fine), 1);
        const std::string table = c.kind == "subject" ? "subjects" : c.kind == "chapter" ? "chapters" : "tags";
        EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM " + table + " WHERE id = ?", id), 0);
        const Json conflicts = here_.ok("list_cloud_sync_conflicts");
        EXPECT_EQ(conflicts.size(), ++kept);
        std::string message;
        for (const Json& conflict : conflicts)
            if (conflict["entityId"] == id) message = conflict["message"];
        EXPECT_NE(message.find(c.label + reason), std::string::npos) << conflicts.dump();
        EXPECT_NE(message.find("本机内容保持不变"), std::string::npos) << message;
    }
}

// Two computers of one teacher with a tagged question both hold.
class TwoTeachersComputers : public testing::Test {
protected:
    void SetUp() override {
        join_one_account(a_, b_);
        subject_ = a_.ok("create_subject", {{"name", "数学"}});
        chapter_ = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
        tag_ = a_.ok("create_tag", {{"name", "易错"}});
        draft_ = short_answer_draft(subject_, chapter_, "题干", Json::array({tag_}));
        question_ = a_.ok("save_question", {{"draft", draft_}})["id"];
        a_.sync();
        b_.sync();
    }
    void edit_answer(Computer& computer, const std::string& answer) {
        Json edit = draft_;
        edit["questionId"] = question_;
        edit["baseContentVersion"] =
            computer.value<std::int64_t>("SELECT content_version FROM questions WHERE id = ?", question_);
        edit["answer"] = slot("<p>" + answer + "</p>", answer);
        computer.ok("save_question", {{"draft", edit}});
    }
    void expect_alike_without_conflicts(const std::string& answer) {
        for (Computer* c : {&a_, &b_}) {
            EXPECT_EQ(c->ok("list_cloud_sync_conflicts").size(), 0u) << c->ok("describe_cloud_sync_conflicts").dump();
            EXPECT_EQ(c->value<std::string>("SELECT name FROM tags"), "常错");
            EXPECT_EQ(c->value<std::string>("SELECT answer_plain FROM questions WHERE id = ?", question_), answer);
            EXPECT_EQ(c->value<std::string>("SELECT tags_plain FROM questions WHERE id = ?", question_), "常错");
        }
    }

    test::CloudDouble service_;
    Computer a_{service_};
    Computer b_{service_};
    std::string subject_, chapter_, tag_, question_;
    Json draft_;
};

TEST_F(TwoTeachersComputers, ATagRenameHereAndAnAnswerEditThereEndWithBothAndNoConflict) {
    for (const bool rename_first : {true, false}) {
        SCOPED_TRACE(rename_first ? "the rename syncs first" : "the edit syncs first");
        const std::string answer = rename_first ? "新答案一" : "新答案二";
        a_.ok("update_tag", {{"id", tag_}, {"name", rename_first ? "常错" : "易错2"}});
        if (!rename_first) a_.ok("update_tag", {{"id", tag_}, {"name", "常错"}});
        edit_answer(b_, answer);
        Computer& first = rename_first ? a_ : b_;
        Computer& second = rename_first ? b_ : a_;
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(first.sync()["conflictCount"], 0);
            EXPECT_EQ(second.sync()["conflictCount"], 0);
        }
        expect_alike_without_conflicts(answer);
        // Back to the start for the other order.
        a_.ok("update_tag", {{"id", tag_}, {"name", "易错"}});
        EXPECT_EQ(a_.sync()["conflictCount"], 0);
        EXPECT_EQ(b_.sync()["conflictCount"], 0);
    }
}

}  // namespace
}  // namespace kevrano::api::cloud
