/*
 * Runs the save_paper and copy_paper commands against a test database and checks both the JSON
 * answers and the rows behind them. Most tests save a paper, change the returned JSON or the
 * tables, and send a second command. The returned rowVersion has to travel back with that command,
 * since an outdated one is refused. Failure cases dump the paper tables first and expect the same
 * text afterwards, so a partly written save or copy would show up.
 */
#include "api/papers/store.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "paper_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::error_of;
using test::ok_value;
using test::PaperBank;

// Saving and copying answer an outdated version with this same text.
constexpr std::string_view kConflict = "这份试卷已在其他窗口中更新，请重新打开后再操作。";

// A ready managed image, referred to by the question's stem.
std::string add_image(PaperBank& bank) {
    const std::string id = base::new_uuid_v7();
    // The row goes straight into the table and no file is written here. The random hash and the id
    // in the path keep several images distinct.
    bank.db.exec(
        "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
        "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', ?, 1, 1)",
        id, "images/" + id + ".png");
    return id;
}

// The question is taken by value, so the caller's JSON stays as it was; references it already had
// are replaced by this single one.
Json with_image(Json question, const std::string& resource_id) {
    question["resourceRefs"] = Json::array({{{"nodeId", base::new_uuid_v7()},
                                             {"resourceId", resource_id},
                                             {"contentSlot", "stem"},
                                             {"optionId", nullptr}}});
    return question;
}

TEST(SavePaper, StatusTransitionsAndVersions) {
    PaperBank bank;
    auto& db = bank.db;
    const Json question = bank.save(bank.draft("一"));
    const std::string qid = question["id"];

    // A paper without items is accepted. The save raises the version from 0 to 1, and the log
    // entry records the new version, not the one sent.
    const Json empty = bank.save_paper(PaperBank::paper());
    EXPECT_EQ(empty["rowVersion"], 1);
    EXPECT_EQ(empty["subjectSummaryText"], "");
    EXPECT_EQ(db.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'paper.save'"),
              R"({"questionCount":0,"rowVersion":1,"status":"draft"})");

    Json draft = bank.save_paper(PaperBank::paper({question}));
    const std::string id = draft["id"];
    // Saving a draft sets lastSavedAt but leaves savedAt empty, and it does not count as using the
    // question: neither the question nor the item gets a usage stamp.
    EXPECT_TRUE(draft["savedAt"].is_null());
    EXPECT_EQ(draft["lastSavedAt"], draft["createdAt"]);
    EXPECT_TRUE(db.value<std::optional<std::int64_t>>("SELECT last_used_at_ms FROM questions WHERE id = ?", qid) ==
                std::nullopt);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM paper_items WHERE usage_recorded_at_ms IS NOT NULL"), 0);

    // rowVersion 0 for a stored id, or a version for an id never stored.
    Json again = draft;
    again["rowVersion"] = 0;
    EXPECT_EQ(bank.save_raw(again), error_of("PAPER_VERSION_CONFLICT", kConflict));
    Json missing = PaperBank::paper();
    // A well-formed id that has no row, sent with version 3, claims an earlier save, so the answer
    // is "not found" and not a version conflict.
    missing["id"] = base::new_uuid_v7();
    missing["rowVersion"] = 3;
    EXPECT_EQ(bank.save_raw(missing), error_of("PAPER_NOT_FOUND", "这份试卷已不存在，请返回试卷列表后重试。"));

    // Draft to saved: the saved and last-saved stamps are one clock reading; usage stamps appear.
    draft["status"] = "saved";
    // The JSON in `draft` still carries version 1 after this call, which is what makes sending it
    // again below a conflict.
    const Json saved = bank.save_paper(draft);
    EXPECT_EQ(saved["rowVersion"], 2);
    EXPECT_EQ(saved["savedAt"], saved["lastSavedAt"]);
    EXPECT_EQ(db.value<std::int64_t>("SELECT last_used_at_ms FROM questions WHERE id = ?", qid),
              saved["lastSavedAt"].get<std::int64_t>());
    // The first paper has no items and the refused saves added none, so the table holds one row
    // and the query needs no filter.
    EXPECT_EQ(db.value<std::int64_t>("SELECT usage_recorded_at_ms FROM paper_items"),
              saved["savedAt"].get<std::int64_t>());
    // The same version twice: the second save conflicts.
    EXPECT_EQ(bank.save_raw(draft), error_of("PAPER_VERSION_CONFLICT", kConflict));

    // Saved stays saved and keeps its first save time; it never returns to draft.
    db.exec("UPDATE papers SET saved_at_ms = 5 WHERE id = ?", id);
    // The stored save time was set to 5 beforehand, so a save that stamped it anew would be
    // noticed even within the same millisecond.
    const Json resaved = bank.save_paper(saved);
    EXPECT_EQ(resaved["savedAt"], 5);
    // Both saves may fall into one millisecond, so equal stamps have to pass.
    EXPECT_GE(resaved["lastSavedAt"].get<std::int64_t>(), saved["lastSavedAt"].get<std::int64_t>());
    Json back = resaved;
    back["status"] = "draft";
    const std::string before = bank.paper_tables();
    EXPECT_EQ(bank.save_raw(back),
              error_of("VALIDATION_ERROR", "已保存的历史试卷不能改回草稿；请使用“再次编辑”创建副本。"));
    EXPECT_EQ(bank.paper_tables(), before);
    // The refused return to draft wrote no log entry, so the newest one still belongs to the save
    // that produced version 3.
    EXPECT_EQ(db.value<std::string>("SELECT details_json FROM operation_logs WHERE action = 'paper.save' ORDER BY "
                                    "id DESC LIMIT 1"),
              R"({"questionCount":1,"rowVersion":3,"status":"saved"})");
    EXPECT_EQ(db.value<std::string>("SELECT level || '|' || entity_type || '|' || entity_id || '|' || outcome || '|' "
                                    "|| summary || '|' || app_version FROM operation_logs WHERE action = 'paper.save' "
                                    "ORDER BY id DESC LIMIT 1"),
              "info|paper|" + id + "|success|保存试卷及题目快照|9.9.9");
}

TEST(SavePaper, ColumnsLayoutSummaryAndSources) {
    PaperBank bank;
    auto& db = bank.db;
    Json x1 = bank.save(bank.draft("一"));
    Json x2 = bank.save(bank.draft("二"));
    Json y = bank.save(bank.draft("三"));
    // The padding has to be trimmed before the names are compared and joined: three items yield
    // just the two names 数学 and 物理.
    x2["subjectName"] = " 数学 ";
    y["subjectName"] = "物理";
    Json paper = PaperBank::paper({x1, x2, y});
    paper["layout"] = test::valid_layout();
    // The summary is worked out from the items and the creation time is stamped by the save, so
    // neither this text nor the createdAt below may survive.
    paper["subjectSummaryText"] = "ignored";
    paper["createdAt"] = 1;
    const Json saved = bank.save_paper(paper);
    EXPECT_EQ(saved["subjectSummaryText"], "数学、物理");
    EXPECT_EQ(saved["layoutUpdatedAt"], saved["updatedAt"]);
    EXPECT_NE(saved["createdAt"], 1);
    EXPECT_EQ(saved["layout"], test::valid_layout());
    EXPECT_TRUE(saved["generationConfig"].is_null());
    EXPECT_EQ(saved["items"][2]["snapshot"]["id"], y["id"]);
    // Position 0 holds x1, whose snapshot was not edited, so its fingerprint is stored with a
    // length of 32. The other parts are the empty tag list, the schema version and the content
    // version.
    EXPECT_EQ(
        db.value<std::string>("SELECT tag_ids_snapshot_json || '|' || snapshot_schema_version || '|' || "
                              "source_content_version || '|' || length(source_exact_fingerprint) FROM paper_items "
                              "WHERE position = 0"),
        "[]|1|1|32");

    // No layout clears it; a recycled source keeps its link, one deleted for good loses it.
    const std::string x1_id = x1["id"];
    const std::string y_id = y["id"];
    // Both questions go to the recycle bin, but only y is then deleted for good, which gives one
    // source of each kind.
    EXPECT_EQ(db.call("move_questions_to_recycle", {{"ids", {x1_id, y_id}}}), R"({"ok":null})");
    EXPECT_EQ(db.call("permanently_delete_questions", {{"ids", {y_id}}}), R"({"ok":null})");
    // The deletion already clears the link in the stored item, while the item row and its snapshot
    // stay.
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM paper_items WHERE source_question_id IS NULL"), 1);
    // This JSON comes from the answer given before the deletion and still names y as a source, so
    // the save itself has to drop the dead link instead of failing on it.
    Json next = saved;
    next.erase("layout");
    for (auto& item : next["items"]) item["id"] = base::new_uuid_v7();
    const Json resaved = bank.save_paper(next);
    EXPECT_TRUE(resaved["layout"].is_null());
    EXPECT_TRUE(resaved["layoutUpdatedAt"].is_null());
    EXPECT_EQ(resaved["items"][0]["sourceQuestionId"], x1_id);
    EXPECT_TRUE(resaved["items"][2]["sourceQuestionId"].is_null());
    EXPECT_EQ(resaved["items"][2]["snapshot"]["id"], y_id);
}

TEST(SavePaper, FingerprintOnlyForTheSameContent) {
    PaperBank bank;
    auto& db = bank.db;
    const Json question = bank.save(bank.draft("原题"));
    // Each row edits a copy of the saved question's snapshot. The fingerprint is kept only if both
    // the version and the content match the stored question: version 7 against a stored 1 gives
    // "7|-", and a changed text under version 1 gives "1|-".
    struct Row {
        const char* why;
        std::function<void(Json&)> change;
        const char* stored;  // source_content_version | fingerprint length
    } rows[] = {
        {"unchanged snapshot", [](Json&) {}, "1|32"},
        {"older or newer version", [](Json& s) { s["contentVersion"] = 7; }, "7|-"},
        {"formula fix in the page, version kept", [](Json& s) { s["stem"]["plainText"] = "原题 x^2"; }, "1|-"},
        {"edited option text", [](Json& s) { s["options"][0]["content"]["plainText"] = "Z"; }, "1|-"},
    };
    for (const auto& row : rows) {
        // A fresh copy per row keeps one row's edit out of the next.
        Json snapshot = question;
        row.change(snapshot);
        bank.save_paper(PaperBank::paper({snapshot}));
        // Each round adds another paper, so the newest item is the one to read; rowid decides when
        // two were created in the same millisecond.
        EXPECT_EQ(
            db.value<std::string>("SELECT source_content_version || '|' || ifnull(length(source_exact_fingerprint), "
                                  "'-') FROM paper_items ORDER BY created_at_ms DESC, rowid DESC LIMIT 1"),
            row.stored)
            << row.why;
    }
}

TEST(SavePaper, CanonicalIdentifiersAreStored) {
    PaperBank bank;
    const Json question = bank.save(bank.draft("一"));
    const std::string paper_id = base::new_uuid_v7();
    const std::string item_id = base::new_uuid_v7();
    std::string upper = paper_id;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string simple;
    for (char ch : item_id)
        if (ch != '-') simple.push_back(ch);
    Json paper = PaperBank::paper({question});
    // Braces and upper case are accepted on input, but the stored and returned id is the plain
    // lower-case form.
    paper["id"] = "{" + upper + "}";
    // The 32 hex digits are cut into groups of 8, 4, 4, 4 and 12, so apart from the urn prefix the
    // result equals item_id.
    paper["items"][0]["id"] = "urn:uuid:" + simple.substr(0, 8) + "-" + simple.substr(8, 4) + "-" +
                              simple.substr(12, 4) + "-" + simple.substr(16, 4) + "-" + simple.substr(20);
    const Json saved = bank.save_paper(paper);
    EXPECT_EQ(saved["id"], paper_id);
    EXPECT_EQ(saved["items"][0]["id"], item_id);
    // Saving again by the upper-case form finds the same row.
    Json again = saved;
    again["id"] = upper;
    // If the id were compared as raw text, no row would match and the save would fail; version 2
    // and a single paper show that the id was normalized first.
    EXPECT_EQ(bank.save_paper(again)["rowVersion"], 2);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM papers"), 1);
    Json bad = PaperBank::paper();
    bad["id"] = "x";
    EXPECT_EQ(bank.save_raw(bad), error_of("VALIDATION_ERROR", "试卷 ID 无效。"));
    Json blank = PaperBank::paper();
    // An id of nothing but white space counts as empty and gets a new 36-character id, whereas "x"
    // is refused.
    blank["id"] = " \t";
    EXPECT_EQ(bank.save_paper(blank)["id"].get<std::string>().size(), 36u);
}

// A failure at any insert of the second save leaves the first version byte for byte.
TEST(SavePaper, AFailureAnywhereKeepsThePreviousVersion) {
    PaperBank bank;
    auto& db = bank.db;
    // Both questions refer to one image, so saving the paper writes two reference rows, which the
    // second trigger below relies on.
    const std::string image = add_image(bank);
    const Json a = with_image(bank.save(bank.draft("一")), image);
    const Json b = with_image(bank.save(bank.draft("二")), image);
    const Json first = bank.save_paper(PaperBank::paper({a, b}));
    Json next = first;
    next["status"] = "saved";
    // New item ids and the saved status make the second version differ from the first, so anything
    // left over from a failed save would change the dump.
    for (auto& item : next["items"]) item["id"] = base::new_uuid_v7();
    // The triggers stop the save at ever later points. The first fires when the paper has exactly
    // one item, so the removal of the two old items and one insert have to be undone. The second
    // fires at the second image reference, and the third at the log entry, after the items are
    // written.
    const char* triggers[] = {
        "CREATE TRIGGER fail_now BEFORE INSERT ON paper_items WHEN (SELECT COUNT(*) FROM paper_items WHERE paper_id = "
        "NEW.paper_id) = 1 BEGIN SELECT RAISE(ABORT, 'boom'); END",
        "CREATE TRIGGER fail_now BEFORE INSERT ON paper_item_resource_refs WHEN (SELECT COUNT(*) FROM "
        "paper_item_resource_refs) = 1 BEGIN SELECT RAISE(ABORT, 'boom'); END",
        "CREATE TRIGGER fail_now BEFORE INSERT ON operation_logs WHEN NEW.action = 'paper.save' BEGIN SELECT "
        "RAISE(ABORT, 'boom'); END",
    };
    for (const char* trigger : triggers) {
        const std::string before = bank.paper_tables();
        db.exec(trigger);
        EXPECT_EQ(bank.save_raw(next), error_of("DATABASE_ERROR", "本地数据库操作失败：boom")) << trigger;
        // The triggers share one name, so each has to be dropped before the next can be created.
        db.exec("DROP TRIGGER fail_now");
        EXPECT_EQ(bank.paper_tables(), before) << trigger;
    }
    // A missing image fails the same way.
    db.exec("DELETE FROM paper_item_resource_refs");
    // The references were deleted first, so no row points to the image any more when it goes.
    db.exec("DELETE FROM resources");
    // Deleting the references changed the dump, so the text to compare with has to be taken again.
    const std::string before = bank.paper_tables();
    EXPECT_TRUE(bank.save_raw(next).starts_with(R"({"err":{"code":"VALIDATION_ERROR")"));
    EXPECT_EQ(bank.paper_tables(), before);
}

// The read-back runs before the commit: a snapshot spoiled on its way into the table fails the
// save and nothing stays.
TEST(SavePaper, AFailedReadBackCommitsNothing) {
    PaperBank bank;
    auto& db = bank.db;
    const Json question = bank.save(bank.draft("一"));
    // The replacement is valid JSON but an array where a question object is expected, so it is
    // reading the row back that fails, not the insert.
    db.exec(
        "CREATE TRIGGER spoil AFTER INSERT ON paper_items BEGIN UPDATE paper_items SET snapshot_json = '[]' "
        "WHERE id = NEW.id; END");
    const std::string before = bank.paper_tables();
    const std::string answer = bank.save_raw(PaperBank::paper({question}));
    EXPECT_TRUE(answer.starts_with(R"({"err":{"code":"PAPER_SNAPSHOT_CORRUPTED","message":"试卷题目快照无法读取：)"))
        << answer;
    EXPECT_EQ(bank.paper_tables(), before);
}

// What only the stored rows can refuse is refused in the area's words; the template reference
// stays the database's to refuse.
TEST(SavePaper, RefusalsAfterValidationChangeNothing) {
    PaperBank bank;
    const Json question = bank.save(bank.draft("一"));
    const Json other = bank.save_paper(PaperBank::paper({question}, "另一份"));
    const std::string before = bank.paper_tables();
    // An empty answer means that only the DATABASE_ERROR code is checked, because the rest of that
    // message comes from the database.
    const struct {
        const char* why;
        std::function<void(Json&)> change;
        std::string answer;
    } cases[] = {
        {"unknown template", [](Json& p) { p["preferredTemplateId"] = base::new_uuid_v7(); }, ""},
        {"unknown snapshot type", [](Json& p) { p["items"][0]["snapshot"]["type"] = "no_such_type"; },
         error_of("VALIDATION_ERROR", "试卷中包含不受支持的题型。")},
        {"item id of another paper", [&](Json& p) { p["items"][0]["id"] = other["items"][0]["id"]; },
         error_of("VALIDATION_ERROR", "试卷题目快照 ID 已被其他试卷使用，请重新打开试卷后保存。")},
    };
    for (const auto& c : cases) {
        // Every case starts from a newly built paper with a new item id, so the third one collides
        // with the other paper only through the id it copies on purpose.
        Json paper = PaperBank::paper({question});
        c.change(paper);
        const std::string answer = bank.save_raw(paper);
        if (c.answer.empty())
            EXPECT_TRUE(answer.starts_with(R"({"err":{"code":"DATABASE_ERROR")")) << c.why << answer;
        else
            EXPECT_EQ(answer, c.answer) << c.why;
        EXPECT_EQ(bank.paper_tables(), before) << c.why;
    }
}

TEST(CopyPaper, TitlesTextsAndItems) {
    // The suffix is four characters long, so 196 letters and the suffix make exactly 200 and
    // nothing is cut.
    EXPECT_EQ(copy_paper_title(std::string(196, 'a')), std::string(196, 'a') + "（副本）");
    std::string two_hundred;
    // 200 of these characters take 600 bytes in UTF-8. Keeping 196 of them shows that the limit
    // counts characters, not bytes, and that the title is cut to make room for the suffix.
    for (int i = 0; i < 200; ++i) two_hundred += "题";
    std::string kept;
    for (int i = 0; i < 196; ++i) kept += "题";
    EXPECT_EQ(copy_paper_title(two_hundred), kept + "（副本）");

    PaperBank bank;
    auto& db = bank.db;
    const std::string image = add_image(bank);
    const Json a = with_image(bank.save(bank.draft("一")), image);
    const Json b = bank.save(bank.draft("二"));
    Json paper = PaperBank::paper({a, b});
    paper["compositionMode"] = "automatic";
    paper["generationConfig"] = {{"questionTypeCounts", {{"single_choice", 2}}}};
    paper["layout"] = test::valid_layout();
    paper["status"] = "saved";
    const Json source = bank.save_paper(paper);
    const std::string source_id = source["id"];
    // The unusual spacing and the snake_case key would be lost if the copy parsed these texts and
    // wrote them again. The update leaves row_version at 1, so the copy request below still
    // matches.
    db.exec("UPDATE papers SET generation_config_json = ?, layout_json = ? WHERE id = ?",
            std::string(R"({"subject_id":null,  "chapterIds":[]})"), std::string(R"({"odd":  true})"), source_id);

    // The base version has to equal the stored one, here 1, so 0 is refused.
    EXPECT_EQ(db.call("copy_paper", {{"id", source_id}, {"baseRowVersion", 0}}),
              error_of("PAPER_VERSION_CONFLICT", kConflict));
    EXPECT_EQ(db.call("copy_paper", {{"id", base::new_uuid_v7()}, {"baseRowVersion", 1}}),
              error_of("PAPER_NOT_FOUND", "找不到要复制的试卷。"));
    const Json copy = ok_value(db.call("copy_paper", {{"id", source_id}, {"baseRowVersion", 1}}));
    EXPECT_EQ(copy["status"], "draft");
    EXPECT_EQ(copy["title"], "期中考试（副本）");
    EXPECT_EQ(copy["rowVersion"], 1);
    EXPECT_TRUE(copy["savedAt"].is_null());
    EXPECT_EQ(copy["lastSavedAt"], copy["createdAt"]);
    EXPECT_EQ(copy["items"].size(), 2u);
    // The items are new rows with ids of their own, while their snapshots keep the ids of the
    // questions.
    EXPECT_NE(copy["items"][0]["id"], source["items"][0]["id"]);
    EXPECT_EQ(copy["items"][1]["snapshot"]["id"], b["id"]);
    const std::string copy_id = copy["id"];
    // Stored texts byte for byte, usage stamps cleared, the refs written for the new items.
    EXPECT_EQ(db.value<std::string>("SELECT generation_config_json || layout_json FROM papers WHERE id = ?", copy_id),
              R"({"subject_id":null,  "chapterIds":[]}{"odd":  true})");
    // The rows are paired by position, and both pairs have to match to give 2. IS is used for the
    // source link and the fingerprint because it treats two NULLs as equal, which = does not.
    EXPECT_EQ(
        db.value<std::int64_t>("SELECT COUNT(*) FROM paper_items a JOIN paper_items b ON a.position = b.position "
                               "AND a.snapshot_json = b.snapshot_json AND a.source_question_id IS "
                               "b.source_question_id AND a.source_exact_fingerprint IS b.source_exact_fingerprint "
                               "WHERE a.paper_id = ? AND b.paper_id = ? AND a.usage_recorded_at_ms IS NULL",
                               copy_id, source_id),
        2);
    // Only the first question has an image, so the copy gets one reference row.
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM paper_item_resource_refs r JOIN paper_items i ON i.id = "
                                     "r.paper_item_id WHERE i.paper_id = ?",
                                     copy_id),
              1);
    EXPECT_EQ(db.value<std::string>("SELECT details_json || '|' || entity_id FROM operation_logs WHERE action = "
                                    "'paper.copy'"),
              R"({"sourcePaperId":")" + source_id + R"("}|)" + copy_id);
    // Copying reads the source but does not raise its version.
    EXPECT_EQ(db.value<std::int64_t>("SELECT row_version FROM papers WHERE id = ?", source_id), 1);

    // A damaged snapshot or a missing image leaves nothing behind.
    db.exec("UPDATE paper_items SET snapshot_json = '{\"id\":1}' WHERE paper_id = ? AND position = 1", source_id);
    // Taken after the damage, so the comparison covers only what the refused copy does.
    std::string before = bank.paper_tables();
    EXPECT_TRUE(
        db.call("copy_paper", {{"id", source_id}, {"baseRowVersion", 1}})
            .starts_with(R"({"err":{"code":"PAPER_SNAPSHOT_CORRUPTED","message":"复制来源中的题目快照无法读取：)"));
    EXPECT_EQ(bank.paper_tables(), before);
    // The copy made earlier still holds the good snapshot, which repairs the source; otherwise the
    // next refusal could come from the damage and not from the image. The copy's id fills the
    // inner query and the source's id the outer one.
    db.exec(
        "UPDATE paper_items SET snapshot_json = (SELECT snapshot_json FROM paper_items WHERE paper_id = ? AND "
        "position = 1) WHERE paper_id = ? AND position = 1",
        copy_id, source_id);
    db.exec("DELETE FROM paper_item_resource_refs");
    // The image row still exists and only its status changes. With the reference rows deleted as
    // well, the refusal has to come from the image named in the snapshot.
    db.exec("UPDATE resources SET availability_status = 'missing'");
    before = bank.paper_tables();
    EXPECT_TRUE(db.call("copy_paper", {{"id", source_id}, {"baseRowVersion", 1}}).starts_with(R"({"err":)"));
    EXPECT_EQ(bank.paper_tables(), before);
}

}  // namespace
}  // namespace kevrano::api
