// Two computers of one teacher that sync at the same moment (the later one's pull finds nothing
// yet, so its push is based on what the other has just replaced): a rename on one and an answer
// edit on the other both stand, and the same edit made on both is one version, never a conflict.
// Through the real kevrano-host against the service double (or KEVRANO_CLOUD_SERVICE).
#include <gtest/gtest.h>

#include <string>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

constexpr const char* kPush = "/api/v1/sync/push";

class AtOnce : public testing::Test {
public:
    void SetUp() override {
        join_one_account(a_, b_);
        const std::string subject = a_.ok("create_subject", {{"name", "数学"}});
        const std::string chapter = a_.ok("create_chapter", {{"subjectId", subject}, {"name", "函数"}});
        const std::string tag = a_.ok("create_tag", {{"name", "甲"}});
        question_ = a_.ok("save_question", {{"draft", short_answer_draft(subject, chapter, "题一", Json::array({tag}))}})["id"];
        a_.sync();
        b_.sync();
    }

    // The computer's sync as if it had pulled before the other's push.
    Json sync_at_once(Computer& computer) { return test::sync_scenarios::sync_at_once(service_, computer); }

    // How many entities the computer's next sync sends up, of each kind.
    Json sync_counting_uploads(Computer& computer, bool at_once) {
        service_.clear_log();
        const Json run = at_once ? sync_at_once(computer) : computer.sync();
        EXPECT_EQ(run["conflictCount"], 0) << run.dump();
        Json sent = Json::object();
        for (const Json& request : service_.requests()) {
            if (request["target"] != kPush) continue;
            const auto body = base::codec::parse_json(request["body"].get<std::string>());
            for (const Json& change : (*body)["changes"]) {
                const std::string kind = change["entityKind"];
                sent[kind] = sent.value(kind, 0) + 1;
            }
        }
        return sent;
    }

    std::string id_on(Computer& computer, const std::string& table) {
        return computer.value<std::string>("SELECT id FROM " + table);
    }

    void save_answer(Computer& computer, const std::string& answer) {
        Json draft = short_answer_draft(id_on(computer, "subjects"), id_on(computer, "chapters"), "题一",
                                        Json::array({id_on(computer, "tags")}));
        draft["answer"] = slot("<p>" + answer + "</p>", answer);
        draft["questionId"] = question_;
        draft["baseContentVersion"] =
            computer.value<std::int64_t>("SELECT content_version FROM questions WHERE id = ?", question_);
        computer.ok("save_question", {{"draft", draft}});
    }

    // Quiet and alike: a round of syncs later neither computer holds anything open, moves anything
    // or differs from the other.
    void expect_settled() {
        for (Computer* computer : {&a_, &b_, &a_, &b_}) {
            const Json run = computer->sync();
            EXPECT_EQ(run["conflictCount"], 0) << run.dump();
        }
        for (Computer* computer : {&a_, &b_}) {
            EXPECT_EQ(computer->sync(), result(0, 0, 0, 0, 0, done(0, 0, 0, 0)));
            EXPECT_EQ(computer->value<std::int64_t>(
                          "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"),
                      0);
            EXPECT_EQ(computer->ok("list_cloud_sync_conflicts"), Json::array());
        }
        EXPECT_EQ(outline(a_), outline(b_));
    }

    static std::string outline(Computer& computer) {
        return computer.value<std::string>(
            "SELECT ifnull((SELECT group_concat(name) FROM (SELECT name FROM subjects ORDER BY name)), '') || '|' || "
            "ifnull((SELECT group_concat(name) FROM (SELECT name FROM chapters ORDER BY name)), '') || '|' || "
            "ifnull((SELECT group_concat(name) FROM (SELECT name FROM tags ORDER BY name)), '') || '|' || "
            "ifnull((SELECT group_concat(stem_plain || ':' || answer_plain || ':' || tags_plain || ':' || "
            "(deleted_at_ms IS NOT NULL)) FROM questions), '')");
    }

    test::CloudDouble service_;
    Computer a_{service_};
    Computer b_{service_};
    std::string question_;
};

// A renames the tag while B edits the answer of the question carrying it; either may be the one
// whose push meets the other's newer version.
TEST_F(AtOnce, ATagRenameUploadsOnlyTheTagAndTheAnswerEditedElsewhereStands) {
    for (const bool rename_goes_second : {true, false}) {
        SCOPED_TRACE(rename_goes_second ? "the rename's push is the stale one" : "the edit's push is the stale one");
        const std::string new_name = rename_goes_second ? "丙" : "丁";
        const std::string answer = rename_goes_second ? "新答案B" : "又一答案B";
        a_.ok("update_tag", {{"id", id_on(a_, "tags")}, {"name", new_name}});
        save_answer(b_, answer);
        if (rename_goes_second) {
            EXPECT_EQ(sync_counting_uploads(b_, false), Json({{"question", 1}}));
            EXPECT_EQ(sync_counting_uploads(a_, true), Json({{"tag", 1}}));
        } else {
            EXPECT_EQ(sync_counting_uploads(a_, false), Json({{"tag", 1}}));
            EXPECT_EQ(sync_counting_uploads(b_, true), Json({{"question", 1}}));
        }
        expect_settled();
        for (Computer* computer : {&a_, &b_}) {
            EXPECT_EQ(outline(*computer), "数学|函数|" + new_name + "|题一:" + answer + ":" + new_name + ":0");
            // The search finds the question by the new name on both.
            EXPECT_EQ(computer->ok("list_questions", {{"filters", {{"keyword", new_name}, {"pageSize", 10}}}})["total"], 1);
        }
    }
}

// A conflict left open on A (two different renames) whose entity both computers then delete: the
// row has nothing left to choose between and closes by itself at A's next sync.
TEST_F(AtOnce, ARowWhoseSidesAreBothDeletedClosesByItself) {
    a_.ok("update_tag", {{"id", id_on(a_, "tags")}, {"name", "本机名"}});
    b_.ok("update_tag", {{"id", id_on(b_, "tags")}, {"name", "云端名"}});
    b_.sync();
    EXPECT_EQ(a_.sync()["conflictCount"], 1);
    const Json listed = a_.ok("describe_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["title"], "本机名");
    b_.ok("delete_tag", {{"id", id_on(b_, "tags")}});
    b_.sync();
    a_.ok("delete_tag", {{"id", id_on(a_, "tags")}});
    const Json closed = a_.sync();
    EXPECT_EQ(closed["conflictCount"], 0) << closed.dump();
    EXPECT_EQ(closed["skippedCount"], 0) << closed.dump();
    EXPECT_EQ(a_.ok("list_cloud_sync_conflicts"), Json::array());
    expect_settled();
}

// B deletes tag 甲 while A renames it 易错 and files a new question under it, and B makes a tag
// 易错 of its own: A's new question keeps a tag 易错 on both computers, or a conflict says why not.
class DeletionAcrossARenameOntoANameMadeElsewhere : public AtOnce, public testing::WithParamInterface<int> {};

TEST_P(DeletionAcrossARenameOntoANameMadeElsewhere, KeepsTheRenamedTagsLinks) {
    service_.control("page-size", {{"size", GetParam()}});
    const std::string tag_a = id_on(a_, "tags");
    a_.ok("update_tag", {{"id", tag_a}, {"name", "易错"}});
    const std::string newer =
        a_.ok("save_question", {{"draft", short_answer_draft(id_on(a_, "subjects"), id_on(a_, "chapters"), "题二",
                                                            Json::array({tag_a}))}})["id"];
    b_.ok("delete_tag", {{"id", id_on(b_, "tags")}});
    b_.ok("create_tag", {{"name", "易错"}});
    bool shown = false;
    for (int round = 0; round < 3; ++round) {
        for (Computer* computer : {&b_, &a_}) {
            for (const Json& c : computer->ok("list_cloud_sync_conflicts")) {
                shown = true;
                computer->ok("resolve_cloud_sync_conflict", {{"request", {{"id", c["id"]}, {"resolution", "keep_local"}}}});
            }
            computer->sync();
        }
    }
    for (Computer* computer : {&a_, &b_}) {
        const std::string tags_of_newer = computer->value<std::string>(
            "SELECT ifnull(group_concat(t.name), '') FROM question_tags qt JOIN tags t ON t.id = qt.tag_id "
            "WHERE qt.question_id = ?",
            newer);
        EXPECT_TRUE(tags_of_newer == "易错" || shown) << "the link went unseen: '" << tags_of_newer << "'";
        EXPECT_EQ(tags_of_newer, "易错") << "kept by the teacher";
    }
    EXPECT_EQ(outline(a_), outline(b_));
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DeletionAcrossARenameOntoANameMadeElsewhere, testing::Values(1, 500));

struct SameEdit {
    const char* name;
    void (*edit)(AtOnce&, Computer&);
    const char* expected;  // the outline of both banks afterwards
};

class SameEditAtOnce : public AtOnce, public testing::WithParamInterface<SameEdit> {};

TEST_P(SameEditAtOnce, IsOneVersionAndNoConflict) {
    GetParam().edit(*this, a_);
    GetParam().edit(*this, b_);
    a_.sync();
    const Json stale = sync_at_once(b_);
    EXPECT_EQ(stale["conflictCount"], 0) << stale.dump();
    expect_settled();
    EXPECT_EQ(outline(a_), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, SameEditAtOnce,
    testing::Values(
        SameEdit{"tag_renamed",
                 [](AtOnce& t, Computer& c) { c.ok("update_tag", {{"id", t.id_on(c, "tags")}, {"name", "丙"}}); },
                 "数学|函数|丙|题一:答:丙:0"},
        SameEdit{"chapter_renamed",
                 [](AtOnce& t, Computer& c) {
                     c.ok("update_chapter", {{"id", t.id_on(c, "chapters")}, {"name", "几何"}});
                 },
                 "数学|几何|甲|题一:答:甲:0"},
        SameEdit{"subject_renamed",
                 [](AtOnce& t, Computer& c) {
                     c.ok("update_subject", {{"id", t.id_on(c, "subjects")}, {"name", "物理"}});
                 },
                 "物理|函数|甲|题一:答:甲:0"},
        SameEdit{"same_answer", [](AtOnce& t, Computer& c) { t.save_answer(c, "同一答案"); },
                 "数学|函数|甲|题一:同一答案:甲:0"},
        SameEdit{"recycled",
                 [](AtOnce& t, Computer& c) { c.ok("move_questions_to_recycle", {{"ids", {t.question_}}}); },
                 "数学|函数|甲|题一:答:甲:1"},
        SameEdit{"tag_deleted", [](AtOnce& t, Computer& c) { c.ok("delete_tag", {{"id", t.id_on(c, "tags")}}); },
                 "数学|函数||题一:答::0"}),
    [](const testing::TestParamInfo<SameEdit>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kevrano::api::cloud
