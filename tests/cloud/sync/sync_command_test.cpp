// The synchronisation commands through the dispatcher against the service double.
#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "api/cloud/records.hpp"
#include "base/ids.hpp"
#include "cloud/sync/sync_fixture.hpp"

namespace kevrano::api::cloud {
namespace {

using codec::Json;

class SyncCommand : public test::SyncFixture {
protected:
    // next_uploads is what the run after the resolution must send: 0 when the cloud version is
    // taken, as the row then equals what the service holds, and 1 when the local version is kept.
    void settle_pull_conflict(const std::string& resolution, const std::string& kept_name,
                              std::uint64_t next_uploads);
};

// A run asks for the status, pulls from the stored cursor and only then pushes. A new bank has
// cursor 0 and nothing to pull, so its five built-in question types are all that moves.
TEST_F(SyncCommand, FirstSyncBindsTheBankAndUploadsTheBuiltInTypes) {
    log_in();
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(result["pulledCount"], 0);
    EXPECT_EQ(result["uploadedCount"], 5);
    EXPECT_EQ(result["conflictCount"], 0);
    EXPECT_EQ(result["skippedCount"], 0);
    EXPECT_EQ(result["message"], "同步完成：下载 0 项，自动补全 0 项，上传 5 项，自动归一 0 项。");
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/sync/status", "GET /api/v1/sync/pull?cursor=0&limit=500",
                                                   "POST /api/v1/sync/push"}));
    // The order checked above puts the push third, hence index 2.
    const Json body = *codec::parse_json(service_.requests()[2]["body"].get<std::string>());
    ASSERT_EQ(body["changes"].size(), 5u);
    // Base revision 0 says that no version of the entity was known here before. Once accepted,
    // each of the five is stored under revision 1.
    EXPECT_EQ(body["changes"][0]["baseRevision"], 0);
    EXPECT_EQ(database_.value<std::string>("SELECT account_id FROM cloud_database_binding"), user_id());
    EXPECT_EQ(database_.value<std::string>("SELECT username FROM cloud_database_binding"), "teacher");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE server_revision = 1 AND deleted = 0"), 5);
    // The stored time must be the very completedAtMs of the result, and the row is found only
    // while last_error is null, so a finished run leaves no message behind.
    EXPECT_EQ(database_.value<std::int64_t>("SELECT last_sync_at_ms FROM cloud_sync_meta WHERE account_id = ? "
                                            "AND last_error IS NULL",
                                            user_id()),
              result["completedAtMs"].get<std::int64_t>());
    EXPECT_EQ(ok("get_cloud_account_status")["databaseBound"], true);
}

TEST_F(SyncCommand, PushesKindByKindParentsFirstAndDeletionsChildrenFirst) {
    log_in();
    const std::string question = add_question();
    const Json first = ok("cloud_sync_now");
    // Five built-in types plus the subject, chapter, tag and question that add_question brings
    // into the bank.
    EXPECT_EQ(first["uploadedCount"], 5 + 4);
    std::vector<std::string> kinds;
    // Each request carries one kind here, so the first change of a body is enough to name it. A
    // chapter must not reach the service before its subject, nor a question before its chapter and
    // tags.
    for (const Json& body : push_bodies()) kinds.push_back(body["changes"][0]["entityKind"]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"question_type", "subject", "chapter", "tag", "question"}));
    const Json pushed = push_bodies().back()["changes"][0];
    EXPECT_EQ(pushed["entityId"], question);
    EXPECT_EQ(pushed["contentHash"], payload_digest(pushed["payload"]));

    // The subject and the question types stay, so three deletions are due. They go out in the
    // reverse order, the question first, so that nothing still in use is deleted ahead of what
    // uses it.
    database_.exec("DELETE FROM questions");
    database_.exec("DELETE FROM tags");
    database_.exec("DELETE FROM chapters");
    service_.clear_log();
    const Json second = ok("cloud_sync_now");
    kinds.clear();
    for (const Json& body : push_bodies()) {
        // A deletion carries an explicit null payload. Its state row is kept and marked deleted,
        // which is why three rows with deleted = 1 are counted below and not three fewer rows.
        EXPECT_EQ(body["changes"][0]["deleted"], true);
        EXPECT_EQ(body["changes"][0]["payload"], nullptr);
        kinds.push_back(body["changes"][0]["entityKind"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"question", "tag", "chapter"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE deleted = 1"), 3);
}

TEST_F(SyncCommand, OwnEchoesChangeNothingAndAreNotCountedAsCameIn) {
    log_in();
    add_question();
    ok("cloud_sync_now");
    service_.clear_log();
    // The first run pulled before it pushed, so its own uploads come back in this one. They match
    // the stored states and must count neither as downloads nor as conflicts, or the teacher would
    // read of changes nobody made.
    const Json echoes = ok("cloud_sync_now");
    EXPECT_EQ(echoes["pulledCount"], 0);
    EXPECT_EQ(echoes["uploadedCount"], 0);
    EXPECT_EQ(echoes["conflictCount"], 0);
    EXPECT_EQ(echoes["message"], "同步完成：下载 0 项，自动补全 0 项，上传 0 项，自动归一 0 项。");
    EXPECT_TRUE(push_bodies().empty());
    // The echoes are behind the cursor by now. The message must be the same as in the run that
    // still met them.
    const Json quiet = ok("cloud_sync_now");
    EXPECT_EQ(quiet["pulledCount"], 0);
    EXPECT_EQ(quiet["message"], "同步完成：下载 0 项，自动补全 0 项，上传 0 项，自动归一 0 项。");
}

// A tag renamed here and on the service: the pull keeps both sides, and the resolution settles
// it for the next run.
void SyncCommand::settle_pull_conflict(const std::string& resolution, const std::string& kept_name,
                                       std::uint64_t next_uploads) {
    log_in();
    const std::string tag = base::new_uuid_v7();
    database_.exec("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, '甲', '甲', 1, 1)",
                   tag);
    // Puts the tag at revision 1 on both sides. The publish below makes revision 2 on the service
    // and the SQL update changes the row here, so both sides have left the agreed version, which
    // is what makes it a conflict and not a plain download or upload.
    ok("cloud_sync_now");
    const Json cloud_tag = {{"id", tag}, {"name", "云端"}, {"nameKey", "云端"}, {"createdAtMs", 1}, {"updatedAtMs", 9}};
    service_.control("publish", {{"account", "teacher"}, {"entityKind", "tag"}, {"entityId", tag}, {"payload", cloud_tag}});
    database_.exec("UPDATE tags SET name = '本机', name_key = '本机', updated_at_ms = 8 WHERE id = ?", tag);
    service_.clear_log();
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(result["conflictCount"], 1);
    // The same tag counts twice: once as the conflict found by the pull, and once as the local
    // change that the push left out because of it.
    EXPECT_EQ(result["skippedCount"], 1);
    // The first run's own six uploads come back before the tag: only the tag came in.
    EXPECT_EQ(result["message"],
              "同步完成：下载 1 项、自动补全 0 项、上传 0 项、自动归一 0 项；1 项冲突内容已保留，未自动覆盖。");
    EXPECT_TRUE(push_bodies().empty()) << "an entity with an open conflict is not pushed";
    const Json listed = ok("list_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["entityId"], tag);
    EXPECT_EQ(listed[0]["message"], "本机和云端都修改了这一项，已停止自动覆盖并保留双方内容。");
    // A resolution answers with the conflicts still open, so settling the single one gives an
    // empty list.
    EXPECT_EQ(ok("resolve_cloud_sync_conflict", {{"request", {{"id", listed[0]["id"]}, {"resolution", resolution}}}}),
              Json::array());
    EXPECT_EQ(database_.value<std::string>("SELECT name FROM tags WHERE id = ?", tag), kept_name);
    service_.clear_log();
    const Json after = ok("cloud_sync_now");
    EXPECT_EQ(after["conflictCount"], 0);
    EXPECT_EQ(after["uploadedCount"], next_uploads);
    if (next_uploads > 0) {
        // Keeping the local version sends it on top of revision 2, the cloud version it replaces.
        // Still based on revision 1, it would look like an edit made without knowing of the
        // cloud's rename.
        EXPECT_EQ(push_bodies().at(0)["changes"][0]["baseRevision"], 2);
    }
}

// The row takes the cloud's name and then equals what the service holds, so the next run has
// nothing to send.
TEST_F(SyncCommand, PullConflictSettledWithTheCloudVersion) { settle_pull_conflict("use_cloud", "云端", 0); }

// The local name still differs from the service's, so the next run sends that one tag.
TEST_F(SyncCommand, PullConflictSettledWithTheLocalVersion) { settle_pull_conflict("keep_local", "本机", 1); }

// A subject renamed in the cloud onto the name another local subject holds: no failed sync and no
// row; as a tag, the renamed one is set apart, here and on the service, and the rest of the page
// still comes in.
TEST_F(SyncCommand, ASubjectRenamedOntoAnotherSubjectsNameIsSetApartNotAFailedSync) {
    log_in();
    const std::string first = base::new_uuid_v7();
    const std::string second = base::new_uuid_v7();
    // Written straight into the table, so both names exist before the first sync and the bank and
    // the service start from the same two subjects.
    for (const auto& [id, name] : {std::pair{first, "甲"}, std::pair{second, "乙"}}) {
        database_.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                       "VALUES (?, ?, ?, 0, 1, 1)",
                       id, std::string(name), std::string(name));
    }
    ok("cloud_sync_now");
    const Json renamed = {{"id", second},      {"name", "甲"},     {"nameKey", "甲"},
                          {"sortOrder", 0},    {"createdAtMs", 1}, {"updatedAtMs", 9}};
    service_.control("publish",
                     {{"account", "teacher"}, {"entityKind", "subject"}, {"entityId", second}, {"payload", renamed}});
    // Published after the clashing subject and pulled in the same run. If the name clash undid its
    // page, this tag would be missing below.
    publish_tag("丙");
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(result["conflictCount"], 0) << result.dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE name = '丙'"), 1) << "the rest of the page is applied";
    // The subject that already held the name keeps it. The one renamed onto it gets the number, 甲
    // becoming 甲(2), so both rows satisfy the table and neither is lost.
    EXPECT_EQ(database_.value<std::string>("SELECT name FROM subjects WHERE id = ?", first), "甲");
    EXPECT_EQ(database_.value<std::string>("SELECT name FROM subjects WHERE id = ?", second), "甲(2)");
    EXPECT_EQ(ok("list_cloud_sync_conflicts"), Json::array());
    // Read before another sync runs, so the new name must have gone up in the same run that chose
    // it. Otherwise other computers would still pull two subjects named 甲.
    const Json held = service_.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        if (e["entityKind"] != "subject") continue;
        EXPECT_EQ(e["payload"]["name"], e["entityId"] == second ? "甲(2)" : "甲") << e.dump();
    }
    // The upload of 甲(2) comes back here. It must be taken as known, or the subject would be
    // renamed and sent again on each run.
    const Json quiet = ok("cloud_sync_now");
    EXPECT_EQ(quiet["uploadedCount"], 0) << quiet.dump();
    EXPECT_EQ(quiet["conflictCount"], 0) << quiet.dump();
}

// A tag renamed in the cloud onto the name of another live tag: a fold into the lower one would lose
// the rename once either name moves on, so the renamed one is set apart with its links, here and on
// the service, and both stay alive.
TEST_F(SyncCommand, ATagRenamedOntoAnotherTagsNameIsSetApartWithItsLinks) {
    log_in();
    const std::string question = add_question();
    const std::string first = base::new_uuid_v7();
    const std::string second = base::new_uuid_v7();
    for (const auto& [id, name] : {std::pair{first, "甲"}, std::pair{second, "乙"}}) {
        database_.exec("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, 1, 1)",
                       id, std::string(name), std::string(name));
    }
    // The link hangs on the tag that will be renamed. It shows whether setting the tag apart keeps
    // its questions, where a fold would have moved the link to the other tag.
    database_.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", question, second);
    ok("cloud_sync_now");
    const Json renamed = {{"id", second}, {"name", "甲"}, {"nameKey", "甲"}, {"createdAtMs", 1}, {"updatedAtMs", 9}};
    service_.control("publish", {{"account", "teacher"}, {"entityKind", "tag"}, {"entityId", second}, {"payload", renamed}});
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(result["conflictCount"], 0) << result.dump();
    EXPECT_EQ(database_.value<std::string>("SELECT group_concat(id || name) FROM tags WHERE id IN (?, ?)", first,
                                           second),
              first + "甲," + second + "甲(2)");
    // Still one link, and still on the renamed tag's own id: its name changed but its identity did
    // not.
    EXPECT_EQ(count("SELECT COUNT(*) FROM question_tags WHERE tag_id = '" + second + "'"), 1);
    EXPECT_EQ(ok("list_cloud_sync_conflicts"), Json::array());
    const Json held = service_.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        // add_question brought a tag of its own, which takes no part in the clash and is passed
        // over.
        if (e["entityKind"] != "tag" || (e["entityId"] != first && e["entityId"] != second)) continue;
        EXPECT_EQ(e["deleted"], false) << e.dump();
        EXPECT_EQ(e["payload"]["name"], e["entityId"] == second ? "甲(2)" : "甲") << e.dump();
    }
    const Json quiet = ok("cloud_sync_now");
    EXPECT_EQ(quiet["uploadedCount"], 0) << quiet.dump();
    EXPECT_EQ(quiet["conflictCount"], 0) << quiet.dump();
}

// Another computer's subject and chapter of the names this bank holds, fed chapter first, a page
// each: the chapter waits for its subject, which then takes the local subject (its cloud id is
// the lower). Completing the wait folds the chapter into the local one of its name instead of
// inserting a second one, and no run fails on the name.
TEST_F(SyncCommand, AChapterFedBeforeItsSubjectFoldsIntoTheLocalChapterOfItsName) {
    log_in();
    const std::string question = add_question();
    const std::string local_chapter = database_.value<std::string>("SELECT id FROM chapters");
    ok("cloud_sync_now");
    // A version 7 UUID starts with its time in milliseconds. With that part zero, these two ids
    // sort below those just made in the bank, so the cloud ids are the lower ones and must win the
    // name on the service.
    const std::string subject = "00000000-0000-7000-8000-000000000001";
    const std::string chapter = "00000000-0000-7000-8000-000000000002";
    const auto publish = [&](const std::string& kind, const std::string& id, Json payload) {
        service_.control("publish", {{"account", "teacher"}, {"entityKind", kind}, {"entityId", id}, {"payload", payload}});
    };
    // Goes out first and names a subject that the bank has not seen yet, so the chapter cannot be
    // filed when its page arrives.
    publish("chapter", chapter,
            {{"id", chapter}, {"subjectId", subject}, {"name", "函数"}, {"nameKey", "函数"}, {"sortOrder", 0},
             {"createdAtMs", 1}, {"updatedAtMs", 1}});
    publish("subject", subject,
            {{"id", subject}, {"name", "数学"}, {"nameKey", "数学"}, {"sortOrder", 0}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
    // One entity a page puts the chapter and its subject into different pages. Together in one
    // page they would not show that the wait outlasts the page that began it.
    service_.control("page-size", {{"size", 1}});
    const Json folded = ok("cloud_sync_now");
    EXPECT_EQ(folded["conflictCount"], 0) << folded.dump();
    // The local chapter takes in the pulled one and keeps its own row id, although the cloud id is
    // lower. The question can therefore go on pointing at the same chapter, and its tag link is
    // untouched.
    EXPECT_EQ(count("SELECT COUNT(*) FROM chapters"), 1);
    EXPECT_EQ(database_.value<std::string>("SELECT chapter_id FROM questions WHERE id = ?", question), local_chapter);
    EXPECT_EQ(count("SELECT COUNT(*) FROM question_tags"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
    // Two further runs give the folds time to settle on the service as well, and show that the
    // echoes of those uploads do not open the name clash again.
    for (int run = 0; run < 2; ++run) {
        const Json again = ok("cloud_sync_now");
        EXPECT_EQ(again["conflictCount"], 0) << again.dump();
    }
    // Counts what is still alive on the service for each kind. Before the fold it held two
    // subjects named 数学 and two chapters named 函数; one of each may remain, or another computer
    // would pull the duplicates.
    std::map<std::string, int> live;
    const Json held = service_.control("entities", {{"account", "teacher"}});
    for (const Json& e : held["entities"]) {
        if (e["deleted"] == false) ++live[e["entityKind"].get<std::string>()];
    }
    EXPECT_EQ(live["subject"], 1) << "the lower cloud id keeps the name";
    EXPECT_EQ(live["chapter"], 1);
}

TEST_F(SyncCommand, ConflictFromThePush) {
    // Only the project's own double can be told to answer a push this way, so against any other
    // service the test is skipped, not failed.
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "push mode \"conflict\"");
    log_in();
    ok("cloud_sync_now");
    add_tags(1);
    // The other writer's version is the one sent: agreed at once, under the service's revision.
    service_.control("push-mode", {{"mode", "conflict"}});
    const Json agreed = ok("cloud_sync_now");
    EXPECT_EQ(agreed["conflictCount"], 0) << agreed.dump();
    EXPECT_EQ(agreed["uploadedCount"], 0) << agreed.dump();
    // The answer gave the tag a revision although nothing counted as uploaded. Without that row
    // the tag would look new and be sent again in the next run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND server_revision > 0"), 1);
    service_.control("push-mode", Json::object());
    EXPECT_EQ(ok("cloud_sync_now")["uploadedCount"], 0) << "nothing left to send";

    // The tag has an agreed state by now, so this is an edit of a known entity. Here the service's
    // answer and the version sent do not agree, and both are kept for the teacher.
    database_.exec("UPDATE tags SET name = '改过', name_key = '改过', updated_at_ms = updated_at_ms + 1");
    service_.control("push-mode", {{"mode", "conflict"}});
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(result["conflictCount"], 1);
    EXPECT_EQ(result["uploadedCount"], 0);
    const Json listed = ok("list_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["entityKind"], "tag");
    EXPECT_EQ(listed[0]["message"], "上传时发现云端已有更新，已停止覆盖并保留双方内容。");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag'"), 1);
    // The conflict keeps the version that was sent, whole.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE json_extract(local_payload_json, '$.name') = "
                    "(SELECT name FROM tags)"),
              1);
}

// The service merges a pushed question while it is edited here again: the merged version must not
// overwrite that edit.
TEST_F(SyncCommand, AMergedPushKeepsAnEditMadeWhileItWasOnItsWay) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "push mode \"merged\" and delays in seconds");
    log_in();
    const std::string question = add_question();
    // Two runs: the first uploads the question, the second takes its echo. The run under test then
    // has only the edit to deal with, so the conflict it reports can come only from the push.
    ok("cloud_sync_now");
    ok("cloud_sync_now");
    database_.exec("UPDATE questions SET stem_plain = '第一次', updated_at_ms = 8 WHERE id = ?", question);
    service_.clear_log();
    service_.control("push-mode", {{"mode", "merged"}});
    // Half a second between the request and its answer is the window in which the second edit must
    // land. The thread looks every 20 ms, which leaves it ample time.
    service_.force("/api/v1/sync/push", Json::array({Json{{"delay", 0.5}}}));
    std::thread edit([&] {
        while (targets().empty() || targets().back() != "POST /api/v1/sync/push") {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        database_.exec("UPDATE questions SET stem_plain = '第二次', updated_at_ms = 9 WHERE id = ?", question);
    });
    const Json result = ok("cloud_sync_now");
    edit.join();
    // The merged answer belongs to 第一次, but the row already says 第二次. Writing the merge would lose
    // the newer text without a word, so the run reports a conflict and counts no merge.
    EXPECT_EQ(result["conflictCount"], 1);
    EXPECT_EQ(result["mergedCount"], 0);
    EXPECT_EQ(database_.value<std::string>("SELECT stem_plain FROM questions WHERE id = ?", question), "第二次");
    const Json listed = ok("list_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["entityId"], question);
}

TEST_F(SyncCommand, PushAnswersTheBatchCannotTakeWriteNothingOfIt) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "push modes that spoil the answer");
    log_in();
    ok("cloud_sync_now");
    struct Case {
        const char* mode;
        const char* message;
    };
    const Case cases[] = {
        {"missing", "云服务返回的同步结果数量不一致。"},
        {"unknown_id", "云服务返回了未知的同步请求标识。"},
        {"unknown_status", "云服务返回了无法识别的同步状态。"},
        {"null_current", "云服务返回了无法识别的同步状态。"},
    };
    // Counts the tags that earlier cases sent. The service kept them although their answers were
    // refused, so the pull of the next run brings their states in: the four cases expect 0, 2, 4
    // and 6 rows, and sent ends at 8.
    std::int64_t sent = 0;
    for (const Case& c : cases) {
        add_tags(2, c.mode);
        service_.control("push-mode", {{"mode", c.mode}});
        // The whole answer is checked before anything of it is stored. One bad result among two
        // must not leave the other one's state behind.
        EXPECT_EQ(err("cloud_sync_now"), (Json{{"code", "CLOUD_RESPONSE_INVALID"}, {"message", c.message}})) << c.mode;
        // The batches refused before came back as the service kept them; this one left nothing.
        EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag'"), sent) << c.mode;
        EXPECT_EQ(database_.value<std::string>("SELECT last_error FROM cloud_sync_meta"), c.message) << c.mode;
        sent += 2;
    }
    add_tags(2, "merged");
    service_.control("push-mode", {{"mode", "merged"}});
    // The same mode with an answer that fits: both tags count as uploaded and also as merged, and
    // the states grow from 8 to 10.
    const Json merged = ok("cloud_sync_now");
    EXPECT_EQ(merged["uploadedCount"], 2);
    EXPECT_EQ(merged["mergedCount"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND deleted = 0"), sent + 2);

    database_.exec("DELETE FROM tags");
    service_.control("push-mode", {{"mode", "merged"}});
    // The tags are gone here, so a merge into the same identity would bring back what was deleted.
    // The answer is refused, and no state is marked deleted yet.
    EXPECT_EQ(err("cloud_sync_now")["message"], "云服务返回的合并身份与本地删除记录不一致。")
        << "a merged deletion must name another entity";
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND deleted = 1"), 0);
    // The refusal must not block the deletions for good: after one more run the states of all 10
    // tags are marked deleted.
    ok("cloud_sync_now");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag' AND deleted = 1"), sent + 2);
}

TEST_F(SyncCommand, AChapterPulledBeforeItsSubjectWaitsAndCompletesInTheSameRun) {
    log_in();
    ok("cloud_sync_now");
    // Takes back the first run's own uploads, so that the small pages below hold nothing but the
    // two published entities.
    ok("cloud_sync_now");
    const std::string subject = base::new_uuid_v7();
    const std::string chapter = base::new_uuid_v7();
    service_.control("publish", {{"account", "teacher"}, {"entityKind", "chapter"}, {"entityId", chapter},
                                 {"payload", {{"id", chapter}, {"subjectId", subject}, {"name", "函数"}, {"nameKey", "函数"},
                                              {"sortOrder", 1}, {"createdAtMs", 1}, {"updatedAtMs", 1}}}});
    service_.control("publish", {{"account", "teacher"}, {"entityKind", "subject"}, {"entityId", subject},
                                 {"payload", {{"id", subject}, {"name", "数学"}, {"nameKey", "数学"}, {"sortOrder", 1},
                                              {"createdAtMs", 1}, {"updatedAtMs", 1}}}});
    // With one entity a page, the chapter arrives alone and has to wait for the page that follows.
    service_.control("page-size", {{"size", 1}});
    const Json result = ok("cloud_sync_now");
    // Two downloads, and one completion for the chapter that was waiting. The completion counts
    // apart from the downloads, and as both rows then equal the service's versions, nothing goes
    // up.
    EXPECT_EQ(result["message"], "同步完成：下载 2 项，自动补全 1 项，上传 0 项，自动归一 0 项。");
    EXPECT_EQ(database_.value<std::string>("SELECT subject_id FROM chapters WHERE id = ?", chapter), subject);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 0);
}

TEST_F(SyncCommand, ASessionChangeBetweenPagesKeepsTheCommittedPages) {
    log_in();
    ok("cloud_sync_now");
    // The first run leaves the cursor in front of its own five uploads, because it pulls before it
    // pushes. This run moves past them; without it the first page of two would hold built-in types
    // and no published tag.
    ok("cloud_sync_now");
    for (int i = 0; i < 5; ++i) publish_tag("云" + std::to_string(i));
    // Five tags in pages of two need three pages, so a change after the first page still has pages
    // left to stop.
    service_.control("page-size", {{"size", 2}});
    const std::int64_t cursor = database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta");
    // The thread below waits for the first pull in the log. Pulls left over from the two earlier
    // runs would let it go ahead before this run has asked for anything.
    service_.clear_log();
    // The change waits for the first page's request itself, not for the status check before it.
    service_.force("/api/v1/sync/pull", Json::array({Json{{"delay", 0.5}}}));
    std::thread change([&] {
        const auto pulls = [&] {
            return std::ranges::count_if(targets(), [](const std::string& t) { return t.starts_with("GET /api/v1/sync/pull"); });
        };
        while (pulls() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Raising the generation under the exclusive lock puts the change between two pages and
        // not into the middle of one. The run notices it before it takes the next page.
        auto guard = state_->session_lock->lock_exclusive();  // waits for the first page's answer
        raise_session_generation(state_->session);
    });
    const Json refused = err("cloud_sync_now");
    change.join();
    EXPECT_EQ(refused["code"], "CLOUD_SESSION_CHANGED");
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2) << "the first page stays";
    // Each tag moves the cursor by one, so the stored cursor stands right behind the two tags
    // kept, and a later run goes on with the third.
    EXPECT_EQ(database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta"), cursor + 2);
    EXPECT_EQ(database_.value<std::string>("SELECT last_error FROM cloud_sync_meta"), refused["message"].get<std::string>());
}

// Each failed page writes nothing of itself, keeps the cursor and stores its message; the next
// run resumes from the stored cursor.
TEST_F(SyncCommand, AFailedPageLeavesTheCursorForTheNextRun) {
    log_in();
    ok("cloud_sync_now");
    // Moves the cursor past the first run's uploads, so that the pages spoiled below hold just the
    // two tags and the final cursor is exactly two further on.
    ok("cloud_sync_now");
    for (const char* name : {"云甲", "云乙"}) publish_tag(name);
    const std::int64_t cursor = database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta");
    struct Case {
        const char* reason;
        Json answers;
        const char* code;
        const char* message_start;
        bool spoiled = false;  // a page only the project's double spoils
    };
    // The 401 and the connection cut before an answer are queued twice, so that a second try meets
    // the same failure. For the unreadable page only the start of the message is fixed, as the
    // text after the colon depends on the parser.
    const Case cases[] = {
        {"server error", Json::array({{{"status", 503}, {"body", ""}}}), "CLOUD_HTTP_503",
         "云服务请求失败（HTTP 503）"},
        {"refused twice", Json::array({{{"status", 401}, {"body", ""}}, {{"status", 401}, {"body", ""}}}),
         "CLOUD_HTTP_401", "云服务请求失败（HTTP 401）"},
        {"unreadable page", Json::array({{{"status", 200}, {"body", "{\"changes\":"}}}), "CLOUD_RESPONSE_INVALID",
         "云服务返回了无法识别的数据："},
        {"wrong digests", Json::array({{{"wrong_digest", true}}}), "CLOUD_RESPONSE_INVALID",
         "云服务同步内容摘要不一致，已停止写入。", true},
        {"connection cut", Json::array({{{"cut", "before"}}, {{"cut", "before"}}}), "CLOUD_NETWORK_ERROR", ""},
        {"answer cut", Json::array({{{"cut", "inside"}}}), "CLOUD_NETWORK_ERROR", ""},
    };
    for (const Case& c : cases) {
        // Leaves out just the case that needs a falsified digest; the others also run against a
        // different service.
        if (c.spoiled && !service_.is_project_double()) continue;
        service_.force("/api/v1/sync/pull", c.answers);
        const Json refused = err("cloud_sync_now");
        EXPECT_EQ(refused["code"], c.code) << c.reason << ": " << refused.dump();
        EXPECT_TRUE(refused["message"].get<std::string>().starts_with(c.message_start)) << c.reason;
        EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 0) << c.reason;
        // The cases share one bank, so each relies on the one before having changed nothing. A
        // cursor moved by a failed page would skip its tags for good, as later runs start behind
        // it.
        EXPECT_EQ(database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta"), cursor) << c.reason;
        EXPECT_EQ(database_.value<std::string>("SELECT last_error FROM cloud_sync_meta"),
                  refused["message"].get<std::string>())
            << c.reason;
    }
    // Both tags come in at last, once each, although the same page failed in the cases before.
    const Json resumed = ok("cloud_sync_now");
    EXPECT_EQ(resumed["pulledCount"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags"), 2);
    EXPECT_EQ(database_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta"), cursor + 2);
}

TEST_F(SyncCommand, AnotherAccountIsRefusedBeforeAnyRun) {
    log_in("first");
    ok("cloud_sync_now");
    log_in("second");
    const Json refused = err("cloud_sync_now");
    EXPECT_EQ(refused, (Json{{"code", "CLOUD_DATABASE_ACCOUNT_MISMATCH"},
                             {"message", "当前题库已经绑定云账号“first”。为避免不同教师的数据混在一起，不能改用另一个账号同步。"}}));
    // The status request goes out, but the refusal comes before the first pull, so no data of
    // either account crosses over.
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/sync/status"}));
    // The refused account gets no row of its own, not even one to hold the error message.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta"), 1) << "only the first account's";
}

TEST_F(SyncCommand, AFailedRunKeepsTheBindingAndStoresItsMessage) {
    log_in();
    service_.force("/api/v1/sync/pull", Json::array({{{"status", 503}, {"body", "down"}}}));
    const Json refused = err("cloud_sync_now");
    EXPECT_EQ(refused["code"], "CLOUD_HTTP_503");
    // The binding is written before the pull, so it outlasts a run that fails there. The bank then
    // belongs to this account although it has never finished a sync.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_database_binding"), 1);
    // The row exists with cursor 0, no sync time and the message the caller got. The next good run
    // clears the message and sets the time.
    EXPECT_EQ(database_.value<std::string>("SELECT last_error FROM cloud_sync_meta WHERE pull_cursor = 0 AND "
                                           "last_sync_at_ms IS NULL AND account_id = ?",
                                           user_id()),
              refused["message"].get<std::string>());
    const Json result = ok("cloud_sync_now");
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta WHERE last_error IS NULL AND last_sync_at_ms IS NOT NULL"), 1);
    EXPECT_EQ(result["uploadedCount"], 5);
}

TEST_F(SyncCommand, NothingIsSentOrWrittenWithoutALoginOrAReachableService) {
    // Only the address is set at this point, so the first refusal is due to the missing login
    // alone and has to come before any request is sent.
    ok("set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
    EXPECT_EQ(err("cloud_sync_now"), (Json{{"code", "CLOUD_NOT_LOGGED_IN"}, {"message", "请先登录云账号。"}}));
    EXPECT_TRUE(targets().empty());
    log_in();
    service_.force("/api/v1/sync/status", Json::array({Json{{"cut", "before"}}, Json{{"cut", "before"}}}));
    EXPECT_EQ(err("cloud_sync_now")["code"], "CLOUD_NETWORK_ERROR");
    // The binding waits for the status answer. A service that cannot be reached must not tie the
    // bank to an account, unlike a pull that fails later in the run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_database_binding"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_meta"), 0);
}

TEST_F(SyncCommand, ASessionChangeBetweenBatchesKeepsTheFirstBatch) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "delays in seconds");
    log_in();
    ok("cloud_sync_now");
    // One more than a batch takes: 100 tags go in the first request and the last one would need a
    // second.
    add_tags(101);
    // The first run ended with a push, so its log would satisfy the thread's wait at once and the
    // session would change before this run has begun.
    service_.clear_log();
    service_.force("/api/v1/sync/push", Json::array({Json{{"delay", 0.5}}}));
    std::thread change([&] {
        while (targets().empty() || targets().back() != "POST /api/v1/sync/push") {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The lock is free only after the first batch is answered and stored. The new generation
        // then stops the run before the tag left over is sent.
        auto guard = state_->session_lock->lock_exclusive();  // waits for the first batch's answer
        raise_session_generation(state_->session);
    });
    const Json refused = err("cloud_sync_now");
    change.join();
    EXPECT_EQ(refused, (Json{{"code", "CLOUD_SESSION_CHANGED"},
                             {"message", "云账号或服务地址已发生变化，本次同步已安全停止，请重新同步。"}}));
    // The service already holds these 100, so their states must stay. Dropped, they would look
    // unsent and go up a second time.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_state WHERE entity_kind = 'tag'"), 100);
    EXPECT_EQ(database_.value<std::string>("SELECT last_error FROM cloud_sync_meta WHERE account_id = ?", user_id()),
              refused["message"].get<std::string>());
}

TEST_F(SyncCommand, ResolutionRefusals) {
    log_in();
    ok("cloud_sync_now");
    const std::string id = base::new_uuid_v7();
    // Written by hand because its cloud copy is not JSON. The conflict is open and belongs to this
    // account, so only the copy itself can stop its resolution.
    database_.exec("INSERT INTO cloud_sync_conflicts (id, account_id, entity_kind, entity_id, remote_payload_json, "
                   "detected_at_ms, message) VALUES (?, ?, 'tag', 't', 'not json', 5, '冲突')",
                   id, user_id());
    struct Case {
        const char* reason;
        Json request;
        Json error;
    };
    const Json invalid = {{"code", "VALIDATION_ERROR"}, {"message", "冲突处理方式无效。"}};
    const Json unknown = {{"code", "VALIDATION_ERROR"}, {"message", "待处理的同步冲突不存在或已经处理。"}};
    // The resolution is compared exactly, so capitals or a trailing space are refused, and it is
    // checked before the stored copy is read: the same damaged conflict gives VALIDATION_ERROR for
    // a bad word and CLOUD_CONFLICT_CORRUPTED for a good one. A request may also be an array of
    // its fields in order.
    const Case cases[] = {
        {"capitals", {{"id", id}, {"resolution", "USE_CLOUD"}}, invalid},
        {"a space", {{"id", id}, {"resolution", "keep_local "}}, invalid},
        {"empty", Json::array({id, ""}), invalid},
        {"unknown id", {{"id", base::new_uuid_v7()}, {"resolution", "keep_local"}}, unknown},
        {"unreadable stored copy", Json::array({id, "use_cloud"}),
         {{"code", "CLOUD_CONFLICT_CORRUPTED"}, {"message", "同步冲突记录无法读取。"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(err("resolve_cloud_sync_conflict", {{"request", c.request}}), c.error) << c.reason;
    // A refused resolution leaves the conflict open, so the teacher can still decide.
    EXPECT_EQ(count("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"), 1);
}

// Tags deleted on the service and edited here: keeping the local version uploads it again against
// the deletion's revision.
TEST_F(SyncCommand, KeepLocalAgainstACloudDeletionUploadsTheLocalVersion) {
    log_in();
    add_tags(2);
    ok("cloud_sync_now");
    const auto tags = database_.texts("SELECT id FROM tags ORDER BY id");
    for (const auto& tag : tags) {
        // The upload was revision 1, so each deletion on the service becomes revision 2. The edits
        // below then set both tags against a deletion.
        service_.control("withdraw", {{"account", "teacher"}, {"entityKind", "tag"}, {"entityId", tag}});
    }
    database_.exec("UPDATE tags SET name = name || '改', name_key = name_key || '改', updated_at_ms = 5");
    const Json pulled = ok("cloud_sync_now");
    EXPECT_EQ(pulled["conflictCount"], 2);
    const Json listed = ok("list_cloud_sync_conflicts");
    ASSERT_EQ(listed.size(), 2u);
    // Settles one of the two and answers with the other, which stays open on purpose for the count
    // of uploads below.
    const Json rest = ok("resolve_cloud_sync_conflict", {{"request", {{"id", listed[0]["id"]}, {"resolution", "keep_local"}}}});
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0]["id"], listed[1]["id"]);
    const std::string kept = listed[0]["entityId"];
    // 2 is deleted 0 times 10 plus revision 2. The state takes the deletion's revision but is not
    // marked deleted; 12 would mean that the deletion had been accepted here.
    EXPECT_EQ(database_.value<std::int64_t>("SELECT deleted * 10 + server_revision FROM cloud_sync_state "
                                            "WHERE entity_id = ?",
                                            kept),
              2);
    EXPECT_EQ(err("resolve_cloud_sync_conflict", {{"request", {{"id", listed[0]["id"]}, {"resolution", "keep_local"}}}})["message"],
              "待处理的同步冲突不存在或已经处理。");
    service_.clear_log();
    const Json next = ok("cloud_sync_now");
    // Two tags were edited, but the second still has an open conflict and is held back, so one
    // goes up.
    EXPECT_EQ(next["uploadedCount"], 1);
    ASSERT_EQ(push_bodies().size(), 1u);
    const Json change = push_bodies()[0]["changes"][0];
    EXPECT_EQ(change["entityId"], kept);
    EXPECT_EQ(change["baseRevision"], 2);
    EXPECT_EQ(change["deleted"], false);
    // Revision 1 was the upload, 2 the deletion and 3 is the kept version, alive again on the
    // service.
    EXPECT_EQ(database_.value<std::int64_t>("SELECT server_revision FROM cloud_sync_state WHERE entity_id = ?", kept), 3);
}

}  // namespace
}  // namespace kevrano::api::cloud
