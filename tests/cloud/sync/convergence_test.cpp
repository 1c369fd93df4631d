// Banks of one teacher that meet in the cloud after doing the same or opposing things offline:
// one name created on several computers at once, a chapter deleted under a new question, an
// upload the service took twice. Through the real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

constexpr const char* kPull = "/api/v1/sync/pull";

std::int64_t count(Computer& computer, const std::string& sql) { return computer.value<std::int64_t>(sql); }

// What a bank holds of the shared names and links, comparable across computers.
std::string bank_outline(Computer& computer) {
    return computer.value<std::string>(
        "SELECT (SELECT group_concat(name, ',') FROM (SELECT name FROM subjects ORDER BY name)) || '|' || "
        "(SELECT group_concat(name, ',') FROM (SELECT name FROM chapters ORDER BY name)) || '|' || "
        "(SELECT group_concat(name, ',') FROM (SELECT name FROM tags ORDER BY name)) || '|' || "
        "(SELECT COUNT(*) FROM questions) || '|' || (SELECT COUNT(*) FROM question_tags) || '|' || "
        "(SELECT COUNT(*) FROM resources)");
}

std::int64_t live_on_service(test::CloudDouble& service, const std::string& kind) {
    std::int64_t n = 0;
    const Json held = service.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        n += e["entityKind"] == kind && e["deleted"] == false ? 1 : 0;
    }
    return n;
}

// Each computer files a picture question under the same subject, chapter, tag and picture
// before any of them has heard of the others; then all sync, the later ones at the same moment
// as the first (their first pull finds nothing yet).
class SameNamesAtOnce : public testing::TestWithParam<int> {
protected:
    void start(int computers) {
        for (int i = 0; i < computers; ++i) {
            banks_.push_back(std::make_unique<Computer>(service_));
            if (i == 0) {
                banks_[0]->sign_up("teacher");
            } else {
                banks_[i]->log_in("teacher");
            }
            save_picture_question(*banks_[i], file_taxonomy_and_picture(*banks_[i], picture_));
        }
        for (int i = 0; i < computers; ++i) {
            if (i > 0) service_.force(kPull, Json::array({{{"status", 200}, {"body", kEmptyPage}}}));
            banks_[i]->sync();
        }
    }

    const Json kEmptyPage = {{"changes", Json::array()}, {"nextCursor", 0}, {"hasMore", false}};
    test::CloudDouble service_;
    std::vector<std::unique_ptr<Computer>> banks_;
    const std::string picture_ = test::png(3, 2);
};

TEST_P(SameNamesAtOnce, EveryQuestionKeepsItsTagAndEveryBankAgrees) {
    const int n = GetParam();
    start(n);
    for (const char* kind : {"subject", "chapter", "tag", "resource"}) {
        ASSERT_EQ(live_on_service(service_, kind), n) << kind << ": each computer uploaded its own";
    }
    const std::string expected = "数学|函数|易错|" + std::to_string(n) + "|" + std::to_string(n) + "|1";
    for (int round = 0; round < 3; ++round) {
        for (auto& bank : banks_) {
            const Json result = bank->sync();
            EXPECT_EQ(result["conflictCount"], 0) << "round " << round << ": " << result.dump();
            // Never a link lost on the way, also while the duplicates are being folded.
            EXPECT_EQ(count(*bank, "SELECT COUNT(*) FROM question_tags"), count(*bank, "SELECT COUNT(*) FROM questions"));
        }
    }
    for (auto& bank : banks_) {
        EXPECT_EQ(bank_outline(*bank), expected);
        EXPECT_EQ(count(*bank, "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
    }
    for (const char* kind : {"subject", "chapter", "tag", "resource"}) {
        EXPECT_EQ(live_on_service(service_, kind), 1) << kind << ": the lowest id is kept, the others deleted";
    }
    EXPECT_EQ(live_on_service(service_, "question"), n);
    // Quiet: one more pass moves nothing.
    for (auto& bank : banks_) {
        const Json result = bank->sync();
        EXPECT_EQ(result["uploadedCount"], 0) << result.dump();
    }
    for (auto& bank : banks_) EXPECT_EQ(bank->sync(), result(0, 0, 0, 0, 0, done(0, 0, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Computers, SameNamesAtOnce, testing::Values(2, 3));

// Two banks in step; the first deletes the chapter (and its question) while the second files a
// new question into it.
class DeletedParent : public testing::Test {
protected:
    void SetUp() override {
        first_.sign_up("teacher");
        there_ = file_taxonomy_and_picture(first_, picture_);
        old_question_ = save_picture_question(first_, there_);
        first_.sync();
        second_.log_in("teacher");
        second_.sync();
        here_.subject = second_.value<std::string>("SELECT id FROM subjects");
        here_.chapter = second_.value<std::string>("SELECT id FROM chapters");
        here_.tag = second_.value<std::string>("SELECT id FROM tags");
        here_.resource = second_.value<std::string>("SELECT id FROM resources");
        first_.ok("move_questions_to_recycle", {{"ids", {old_question_}}});
        first_.ok("permanently_delete_questions", {{"ids", {old_question_}}});
        first_.ok("delete_chapter", {{"id", there_.chapter}});
        new_question_ = save_picture_question(second_, here_);
    }
    std::string only_conflict(Computer& computer) {
        const Json listed = computer.ok("list_cloud_sync_conflicts");
        EXPECT_EQ(listed.size(), 1u) << listed.dump();
        return listed.empty() ? std::string() : listed[0]["message"].get<std::string>();
    }

    test::CloudDouble service_;
    Computer first_{service_};
    Computer second_{service_};
    const std::string picture_ = test::png(3, 2);
    Filed there_, here_;
    std::string old_question_, new_question_;
};

// The deletion of a chapter a live question still uses becomes the chapter's conflict where the
// question lives; the question, met elsewhere without its chapter, waits one whole pull and is
// then shown too. Keeping the chapter brings it back everywhere and the waiting question with it.
TEST_F(DeletedParent, TheChapterIsTheTeachersToKeepAndTheQuestionFollows) {
    EXPECT_EQ(first_.sync()["conflictCount"], 0);
    const Json second = second_.sync();
    EXPECT_EQ(second["conflictCount"], 1) << second.dump();
    EXPECT_EQ(only_conflict(second_), "云端删除了章节“函数”，但本机仍有 1 道题目使用它，已保留本机内容。");

    const Json waiting = first_.sync();
    EXPECT_EQ(waiting["skippedCount"], 1) << waiting.dump();
    EXPECT_EQ(count(first_, "SELECT COUNT(*) FROM questions"), 0);
    const Json gave_up = first_.sync();
    EXPECT_EQ(gave_up["conflictCount"], 1) << gave_up.dump();
    EXPECT_EQ(count(first_, "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL AND "
                            "conflict_kind = 'deferred_apply'"),
              0)
        << "nothing waits unseen";
    EXPECT_EQ(only_conflict(first_), std::string(
        "云端内容所依赖的科目、章节、标签或图片在一次完整同步后仍未出现（可能已在云端删除），已停止等待并保留云端内容。"));

    const Json listed = second_.ok("list_cloud_sync_conflicts");
    second_.ok("resolve_cloud_sync_conflict", {{"request", {{"id", listed[0]["id"]}, {"resolution", "keep_local"}}}});
    EXPECT_EQ(second_.sync()["uploadedCount"], 1);
    const Json back = first_.sync();
    EXPECT_EQ(back["conflictCount"], 0) << back.dump();
    EXPECT_EQ(first_.value<std::string>("SELECT name FROM chapters"), "函数");
    EXPECT_EQ(first_.value<std::string>("SELECT id FROM questions"), new_question_);
    EXPECT_EQ(count(first_, "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
    EXPECT_EQ(bank_outline(first_), bank_outline(second_));
    for (Computer* c : {&first_, &second_, &first_}) {
        const Json quiet = c->sync();
        EXPECT_EQ(quiet["uploadedCount"], 0) << quiet.dump();
        EXPECT_EQ(quiet["conflictCount"], 0) << quiet.dump();
    }
}

// An upload the service took twice comes back under two revisions of the same content; neither
// is news, also when the bank was edited again meanwhile.
TEST(OwnEcho, AnUploadTakenTwiceIsNoConflict) {
    test::CloudDouble service;
    Computer computer{service};
    computer.sign_up("teacher");
    computer.sync();
    const std::string tag = computer.ok("create_tag", {{"name", "易错"}});
    service.control("push-mode", {{"mode", "twice"}});
    EXPECT_EQ(computer.sync()["uploadedCount"], 1);
    computer.ok("update_tag", {{"id", tag}, {"name", "常错"}});
    const Json again = computer.sync();
    EXPECT_EQ(again["conflictCount"], 0) << again.dump();
    EXPECT_EQ(again["uploadedCount"], 1) << again.dump();
    std::set<std::string> names;
    const Json held = service.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        if (e["entityKind"] == "tag") names.insert(e["payload"]["name"].get<std::string>());
    }
    EXPECT_EQ(names, std::set<std::string>{"常错"});
}

}  // namespace
}  // namespace kevrano::api::cloud
