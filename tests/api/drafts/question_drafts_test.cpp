// The question editor's drafts through the dispatcher: identity, refusals that change nothing,
// image rows, staleness, read-back of damaged rows, and atomicity against a failing insert.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../questions/question_bank.hpp"
#include "api/drafts/identity.hpp"

namespace kevrano::api {
namespace {

using test::error_of;
using test::Json;
using test::ok_value;

// The one image resource of these tests; SetUp inserts its row and image() refers to it.
const std::string kResource = "01900000-0000-7000-8000-00000000000a";

// The resource id says which picture is shown, the node id which occurrence of it. Tests vary the
// node to place the same picture several times.
std::string image(std::string_view node) {
    return R"(<img src="x" data-resource-id=")" + kResource + R"(" data-node-id=")" + std::string(node) + R"(">)";
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string upper(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

class QuestionDrafts : public ::testing::Test {
protected:
    // The row goes in by SQL, with a random 32-byte hash, so no image file is involved. The
    // availability status is left to the table's default; a test that needs another one changes
    // it.
    void SetUp() override {
        bank.db.exec(
            "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
            "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', 'images/a.png', 1, 1)",
            kResource);
    }

    std::string save(const Json& draft) { return bank.db.call("save_question_draft", {{"draft", draft}}); }

    // Every row the draft commands write.
    std::string stored() {
        // The subqueries sort by id so that equal contents give equal text. The log ids are
        // included so that a log entry written by a refused save would show up as well.
        std::string out;
        for (const char* sql :
             {"SELECT group_concat(id || ':' || draft_key || ':' || payload_json || ':' || autosaved_at_ms || ':' || "
              "updated_at_ms, ',') FROM (SELECT * FROM drafts ORDER BY id)",
              "SELECT group_concat(id || ':' || draft_id || ':' || node_id, ',') FROM (SELECT * FROM "
              "draft_resource_refs ORDER BY id)",
              "SELECT group_concat(id, ',') FROM operation_logs"}) {
            // group_concat over no rows gives NULL, which becomes an empty part; the bar keeps the
            // three parts apart.
            out += bank.db.value<std::optional<std::string>>(sql).value_or("") + "|";
        }
        return out;
    }

    test::QuestionBank bank;
};

TEST_F(QuestionDrafts, IdentityFormsNameOneDraft) {
    const Json question = bank.save(bank.draft());
    const std::string id = question["id"];
    std::string bare = id;
    std::erase(bare, '-');
    // Upper case, braces, no hyphens and the urn prefix are all accepted on input, but key, target
    // and payload must come back in the canonical lower-case form. Otherwise one question could
    // own several drafts; the count of 1 after the loop rules that out.
    for (const std::string& form : {upper(id), "{" + id + "}", bare, "urn:uuid:" + id, id}) {
        Json draft = test::QuestionBank::edit_of(question, bank.draft("改"));
        draft["questionId"] = form;
        const Json record = ok_value(save(draft));
        EXPECT_EQ(record["draftKey"], "question:" + id) << form;
        EXPECT_EQ(record["targetQuestionId"], id) << form;
        EXPECT_EQ(record["payload"]["questionId"], id) << form;
        EXPECT_EQ(record["payload"]["id"], record["id"]) << form;
        EXPECT_FALSE(record["stale"].get<bool>()) << form;
    }
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 1);
    const Json got = ok_value(bank.db.call("get_question_draft", {{"questionId", "{" + upper(id) + "}"}}));
    EXPECT_EQ(got["targetQuestionId"], id);
    // Without a question id the call asks for the new question's draft, and none was saved here,
    // so the edit draft must not be returned in its place.
    EXPECT_EQ(bank.db.call("get_question_draft"), R"({"ok":null})");
    // U+3000 is the full-width blank. Blanks around an id are refused, not trimmed, unlike the
    // other spellings above.
    EXPECT_EQ(bank.db.call("get_question_draft", {{"questionId", id + "\u3000"}}),
              error_of("VALIDATION_ERROR", "题目 ID 前后不能含有空白字符。"));
    EXPECT_EQ(bank.db.call("delete_question_draft", {{"questionId", upper(id)}}), R"({"ok":null})");
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 0);
}

TEST_F(QuestionDrafts, SecondSaveKeepsRowIdAndCreation) {
    // Counted before the saves, because autosaving must not add to the operation log.
    const auto logs = bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs");
    Json draft = bank.draft();
    // The id sent by the page is not used: the payload comes back carrying the id of the row.
    draft["id"] = "whatever";
    const Json first = ok_value(save(draft));
    EXPECT_EQ(first["draftKey"], "question:create");
    EXPECT_TRUE(first["targetQuestionId"].is_null());
    EXPECT_EQ(first["payload"]["id"], first["id"]);
    const Json second = ok_value(save(bank.draft("第二版")));
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    // Not strictly greater, because both saves may fall within the same millisecond.
    EXPECT_GE(second["autosavedAt"].get<std::int64_t>(), first["autosavedAt"].get<std::int64_t>());
    EXPECT_EQ(second["payload"]["stem"]["plainText"], "第二版");
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), logs);
}

TEST_F(QuestionDrafts, RefusalsInRuleOrderChangeNothing) {
    const Json question = bank.save(bank.draft());
    Json with_image = bank.draft();
    with_image["stem"]["html"] = "<p>" + image("01900000-0000-7000-8000-0000000000b1") + "</p>";
    // Puts a draft with an image row in place, so the later comparison covers draft_resource_refs
    // with a row in it.
    ok_value(save(with_image));
    // A fresh, valid edit draft for each use, with the question id and base version taken from the
    // saved question.
    const auto edit = [&] { return test::QuestionBank::edit_of(question, bank.draft()); };
    const auto options = [&](std::size_t count) {
        Json draft = bank.draft();
        draft["options"] = Json::array();
        for (std::size_t i = 0; i < count; ++i) draft["options"].push_back(test::option("x"));
        return draft;
    };
    const auto with = [&](Json draft, const char* key, Json value) {
        draft[key] = std::move(value);
        return draft;
    };
    const auto stem_html = [&](std::string html) {
        Json draft = bank.draft();
        draft["stem"]["html"] = std::move(html);
        return draft;
    };
    // The tags take 3 and 4 bytes, so 2,097,152 - 7 letters between them make exactly 2 MiB; one
    // more letter is refused below.
    const std::string two_mib_html = "<p>" + std::string(2'097'152 - 7, 'a') + "</p>";
    const auto total = [&](std::size_t extra) {
        // Six slots of 2 MiB html each: exactly 12 MiB with the plain texts empty.
        Json draft = bank.draft();
        for (const char* key : {"stem", "answer", "explanation"}) {
            draft[key]["html"] = std::string(2'097'152, 'a');
            draft[key]["plainText"] = "";
        }
        draft["options"] = Json::array();
        for (int i = 0; i < 3; ++i) {
            Json opt = test::option("");
            opt["content"]["html"] = std::string(2'097'152, 'a');
            // Each html already stands at its own limit of 2 MiB, so the extra byte goes into a
            // plain text. The slot limits then hold and only the limit on the sum can refuse the
            // draft.
            opt["content"]["plainText"] = std::string(extra && i == 0 ? extra : 0, 'b');
            draft["options"].push_back(opt);
        }
        return draft;
    };
    struct Case {
        const char* why;
        Json draft;
        std::string error;
    };
    const std::string vid = "VALIDATION_ERROR";
    // The order of the rules is part of the test. The case of the repeated tag has three faults at
    // once: two equal tags, tags that are no UUIDs, and a base version on a new question; the
    // repetition must be reported. Option ids are stricter than question ids: upper case is
    // refused, not converted.
    const Case cases[] = {
        {"id with a full-width blank", with(bank.draft(), "questionId", "\u3000" + question["id"].get<std::string>()),
         error_of(vid, "题目 ID 前后不能含有空白字符。")},
        {"id no uuid", with(bank.draft(), "questionId", ""), error_of(vid, "题目 ID 无效。")},
        {"type of white space", with(bank.draft(), "type", " \u3000"), error_of(vid, "题型标识无效。")},
        {"type of 65 bytes", with(bank.draft(), "type", std::string(65, 't')), error_of(vid, "题型标识无效。")},
        {"27 options", options(27), error_of(vid, "一道题最多允许 26 个选项。")},
        {"repeated tag before identity",
         with(with(bank.draft(), "tagIds", Json::array({"", ""})), "baseContentVersion", 3),
         error_of(vid, "同一个标签不能在草稿中重复。")},
        {"create with a base version", with(bank.draft(), "baseContentVersion", 1),
         error_of(vid, "新建题目的草稿不能携带题目 ID 或基础内容版本。")},
        {"edit with base 0", with(edit(), "baseContentVersion", 0),
         error_of(vid, "编辑草稿必须记录大于零的基础内容版本。")},
        {"subject no uuid", with(bank.draft(), "subjectId", "x"), error_of(vid, "学科 ID 无效。")},
        {"option id upper case",
         with(bank.draft(), "options", Json::array({test::option("A", upper(base::new_uuid_v7()))})),
         error_of(vid, "选项 ID 必须使用规范 UUID，且同一道题中不能重复。")},
        {"tag no uuid", with(bank.draft(), "tagIds", Json::array({"t"})), error_of(vid, "标签 ID 无效。")},
        {"U+001F in plain text",
         with(bank.draft(), "answer", Json{{"schemaVersion", 1}, {"html", ""}, {"plainText", "a\x1f"}}),
         error_of(vid, "答案包含软件保留的控制分隔符，请删除后重试。")},
        {"capital script", stem_html("<SCRIPT>x</SCRIPT>"),
         error_of("UNSAFE_RICH_CONTENT", "题干中包含不安全的网页代码，已停止自动保存。")},
        {"tab before onerror", stem_html("<img\tonerror=alert(1)>"),
         error_of("UNSAFE_RICH_CONTENT", "题干中包含不安全的网页代码，已停止自动保存。")},
        {"html one byte over 2 MiB", stem_html(two_mib_html + "a"),
         error_of(vid, "题干的富文本超过 2 MB 的安全上限。")},
        {"stem schema 3", with(bank.draft(), "stem", Json{{"schemaVersion", 3}, {"html", ""}, {"plainText", ""}}),
         error_of(vid, "题干使用了当前软件不支持的内容版本。")},
        {"12 MiB and one byte", total(1), error_of(vid, "草稿内容合计超过 12 MB 的安全上限。")},
        {"edited question unknown",
         with(with(bank.draft(), "questionId", base::new_uuid_v7()), "baseContentVersion", 1),
         error_of("DRAFT_TARGET_NOT_FOUND", "要编辑的题目已经不存在，无法继续自动保存该编辑草稿。")},
        {"image not ready", stem_html("<p>" + image("01900000-0000-7000-8000-0000000000b2") + "</p>"), ""},
    };
    // Done after the image draft was stored, since saving it with a missing resource would be
    // refused. The last case relies on this status.
    bank.db.exec("UPDATE resources SET availability_status = 'missing'");
    const std::string before = stored();
    for (const Case& c : cases) {
        const std::string answer = save(c.draft);
        // An empty expected error means that just the error code is looked for in the answer, not
        // the message.
        if (c.error.empty()) {
            EXPECT_NE(answer.find("VALIDATION_ERROR"), std::string::npos) << c.why << answer;
        } else {
            EXPECT_EQ(answer, c.error) << c.why;
        }
        EXPECT_EQ(stored(), before) << c.why << ": stored state unchanged";
    }
    // The boundaries themselves pass.
    bank.db.exec("UPDATE resources SET availability_status = 'ready'");
    // Each draft stands exactly on a limit: 26 options, 64 bytes of type, 2 MiB of html and 12 MiB
    // in total. Together with the refusals above this fixes on which side of each limit the change
    // happens.
    for (const Json& draft :
         {options(26), with(bank.draft(), "type", std::string(64, 't')), stem_html(two_mib_html), total(0)})
        EXPECT_TRUE(Json::parse(save(draft)).contains("ok"));
}

TEST_F(QuestionDrafts, SixteenMiBOfPayloadExactlyAndOneByteMore) {
    // A backslash takes two bytes of JSON, so 16 MiB of JSON holds well under 12 MiB of content.
    Json draft = bank.draft();
    // Five slots of 1,600,000 backslashes are 8,000,000 bytes of content but 16,000,000 bytes of
    // JSON, a little below 16 MiB (16,777,216). Each html also stays under its own 2 MiB.
    for (Json* slot : {&draft["stem"], &draft["answer"], &draft["explanation"], &draft["options"][0]["content"],
                       &draft["options"][1]["content"]})
        *slot = Json{{"schemaVersion", 1}, {"html", "<p>" + std::string(1'600'000, '\\') + "</p>"}, {"plainText", ""}};
    const auto encoded_size = [](const Json& d) {
        QuestionDraftApi parsed = codec::read_json_text<QuestionDraftApi>(d.dump()).value();
        // A stored payload carries the id of its row, so a UUID is set before measuring. Which one
        // does not matter, as all have the same length.
        parsed.id = base::new_uuid_v7();
        return write_question_draft_api(parsed).size();
    };
    const std::size_t missing = kDraftPayloadLimit - encoded_size(draft);
    // Fills the gap to the exact byte: backslashes cover it in twos, and an 'a' covers an odd
    // rest. A gap of 777,001 would take 388,500 backslashes and one 'a'.
    draft["stem"]["plainText"] = std::string(missing / 2, '\\') + std::string(missing % 2, 'a');
    ASSERT_EQ(encoded_size(draft), kDraftPayloadLimit);
    ok_value(save(draft));
    const std::string before = stored();
    // One more byte of JSON, with the content still far below 12 MiB, so the payload limit has to
    // be the one that refuses.
    draft["stem"]["plainText"] = draft["stem"]["plainText"].get<std::string>() + "a";
    EXPECT_EQ(save(draft), error_of("VALIDATION_ERROR", "草稿数据超过 16 MB 的安全上限。"));
    EXPECT_EQ(stored(), before) << "stored state unchanged";
}

TEST_F(QuestionDrafts, ImageRowsFollowTheContent) {
    Json draft = bank.draft();
    draft["stem"]["html"] = "<p>" + image("01900000-0000-7000-8000-0000000000b1") + "</p>";
    draft["answer"]["html"] = "<p>" + image("01900000-0000-7000-8000-0000000000b2") + "</p>";
    const Json record = ok_value(save(draft));
    // Both references name the same resource; they count as two because their node ids differ.
    EXPECT_EQ(record["payload"]["resourceRefs"].size(), 2u);
    EXPECT_EQ(bank.db.texts("SELECT node_id FROM draft_resource_refs ORDER BY node_id").size(), 2u);
    // Emptying the answer must remove its row and leave the stem's, so rows of an earlier save do
    // not linger.
    draft["answer"] = test::slot("");
    ok_value(save(draft));
    EXPECT_EQ(bank.db.texts("SELECT node_id FROM draft_resource_refs"),
              std::vector<std::string>{"01900000-0000-7000-8000-0000000000b1"});
    ok_value(save(bank.draft()));
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM draft_resource_refs"), 0);
}

TEST_F(QuestionDrafts, FailingImageRowInsertKeepsThePreviousDraft) {
    Json draft = bank.draft();
    draft["stem"]["html"] = "<p>" + image("01900000-0000-7000-8000-0000000000b1") + "</p>";
    ok_value(save(draft));
    const std::string before = stored();
    bank.db.exec("CREATE TABLE insert_count (n INTEGER)");
    bank.db.exec("INSERT INTO insert_count VALUES (0)");
    // Lets the first image row of the next save through and aborts at the second. By then part of
    // the new draft is written. RAISE(ABORT) undoes only the failing statement, so the old draft
    // survives only if the save rolls back its whole transaction.
    bank.db.exec(
        "CREATE TRIGGER fail_second_ref BEFORE INSERT ON draft_resource_refs BEGIN "
        "UPDATE insert_count SET n = n + 1; "
        "SELECT RAISE(ABORT, 'test refusal') WHERE (SELECT n FROM insert_count) = 2; END");
    // The draft now has two images, which gives the trigger a second insert to refuse; the save
    // must write the stem's row again for the count to reach 2.
    draft["answer"]["html"] = "<p>" + image("01900000-0000-7000-8000-0000000000b2") + "</p>";
    const std::string answer = save(draft);
    EXPECT_NE(answer.find("DATABASE_ERROR"), std::string::npos) << answer;
    EXPECT_EQ(stored(), before);
}

TEST_F(QuestionDrafts, StalenessFollowsTheQuestion) {
    const Json question = bank.save(bank.draft());
    const std::string id = question["id"];
    ok_value(save(test::QuestionBank::edit_of(question, bank.draft("改"))));
    // Lists again on each call, because staleness is worked out against the question as it is now.
    // There is only the edit draft, so the first entry is the right one.
    const auto listed = [&] { return ok_value(bank.db.call("list_question_drafts"))[0]; };
    bank.db.exec("UPDATE questions SET deleted_at_ms = 5 WHERE id = ?", id);
    EXPECT_FALSE(listed()["stale"].get<bool>()) << "the recycle bin is no change";
    bank.db.exec("UPDATE questions SET content_version = content_version + 1 WHERE id = ?", id);
    EXPECT_TRUE(listed()["stale"].get<bool>());
    // Puts the version back, so that the next stale result can come only from the missing
    // question.
    bank.db.exec("UPDATE questions SET content_version = content_version - 1 WHERE id = ?", id);
    bank.db.exec("DELETE FROM questions WHERE id = ?", id);
    // The draft outlives its question and still names it, so its content can be read, although
    // saving it again is refused.
    const Json gone = listed();
    EXPECT_TRUE(gone["stale"].get<bool>());
    EXPECT_EQ(gone["targetQuestionId"], id);
    EXPECT_EQ(save(test::QuestionBank::edit_of(question, bank.draft())),
              error_of("DRAFT_TARGET_NOT_FOUND", "要编辑的题目已经不存在，无法继续自动保存该编辑草稿。"));
}

TEST_F(QuestionDrafts, DamagedRowsFailTheWholeListAndStayAsTheyAre) {
    const Json question = bank.save(bank.draft());
    ok_value(save(bank.draft()));
    ok_value(save(test::QuestionBank::edit_of(question, bank.draft("改"))));
    const std::string id = question["id"];
    // Only the edit draft is damaged. The new question's draft stays good, and still the list must
    // answer with the error and not with the good rows alone.
    const std::string edit_where = " WHERE draft_kind = 'question_edit'";
    struct Case {
        std::string alter;
        std::string error;
    };
    const auto corrupted = [](std::string_view message) { return error_of("DRAFT_CORRUPTED", message); };
    // Some damages are paired to reach a certain rule. With version 2 the payload is '[]', which
    // shows that the version is judged before the JSON is read. The last case removes the base
    // version from both column and JSON, since removing just one would be reported as a mismatch.
    const Case cases[] = {
        {"UPDATE drafts SET id = 'zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz'", corrupted("草稿记录 ID 不是有效的 UUID。")},
        {"UPDATE drafts SET id = upper(id)", corrupted("草稿记录 ID 不是规范格式。")},
        {"UPDATE drafts SET payload_schema_version = 2, payload_json = '[]'",
         error_of("DRAFT_SCHEMA_UNSUPPORTED", "草稿使用了当前软件不支持的数据版本 2。")},
        {"UPDATE drafts SET payload_json = json_set(payload_json, '$.stem', 5)", ""},
        {"UPDATE drafts SET payload_json = json_set(payload_json, '$.type', '')",
         corrupted("草稿内容无效：题型标识无效。")},
        {"UPDATE drafts SET base_content_version = base_content_version + 1",
         corrupted("草稿 JSON 与数据库中的基础题目版本不一致。")},
        {"UPDATE drafts SET payload_json = json_remove(payload_json, '$.questionId')",
         corrupted("编辑题目草稿缺少目标题目 ID。")},
        {"UPDATE drafts SET payload_json = json_set(payload_json, '$.questionId', 'x')",
         corrupted("编辑题目草稿中的目标题目 ID 无效。")},
        {"UPDATE drafts SET draft_key = 'question:' || upper(target_question_id)",
         corrupted("草稿键与后端规定的格式不一致。")},
        {"UPDATE drafts SET base_content_version = NULL, payload_json = json_remove(payload_json, "
         "'$.baseContentVersion')",
         corrupted("编辑题目草稿缺少有效的基础内容版本。")},
    };
    bank.db.exec("CREATE TABLE drafts_copy AS SELECT * FROM drafts");
    for (const Case& c : cases) {
        bank.db.exec(c.alter + edit_where);
        // Taken after the damage and before the read, so it shows that listing neither repairs nor
        // deletes a bad row.
        const std::string rows = stored();
        const std::string answer = bank.db.call("list_question_drafts");
        if (c.error.empty()) {
            EXPECT_NE(answer.find("草稿 JSON 无法读取："), std::string::npos) << c.alter << answer;
        } else {
            EXPECT_EQ(answer, c.error) << c.alter;
        }
        EXPECT_EQ(stored(), rows) << c.alter << ": a read changes nothing";
        // Brings back both undamaged rows, so each case starts from the same state.
        bank.db.exec("DELETE FROM drafts");
        bank.db.exec("INSERT INTO drafts SELECT * FROM drafts_copy");
    }
    // Shows that the restored rows are readable, so the errors above came from the damages and not
    // from the copying.
    EXPECT_EQ(ok_value(bank.db.call("list_question_drafts")).size(), 2u);
    // The new question's draft may not name a question.
    bank.db.exec(
        "UPDATE drafts SET payload_json = json_set(payload_json, '$.questionId', ?) WHERE draft_kind = "
        "'question_create'",
        id);
    EXPECT_EQ(bank.db.call("list_question_drafts"), corrupted("新建题目草稿不应关联题目 ID 或基础内容版本。"));
}

TEST_F(QuestionDrafts, DeleteRemovesOnlyItsOwnDraft) {
    const Json question = bank.save(bank.draft());
    ok_value(save(bank.draft()));
    ok_value(save(test::QuestionBank::edit_of(question, bank.draft("改"))));
    const std::string id = question["id"];
    // The trailing blank is refused before anything is deleted; the draft is still there for the
    // later checks.
    EXPECT_EQ(bank.db.call("delete_question_draft", {{"questionId", id + " "}}),
              error_of("VALIDATION_ERROR", "题目 ID 前后不能含有空白字符。"));
    // A null question id means the same as none: the new question's draft is removed and the edit
    // draft stays.
    EXPECT_EQ(bank.db.call("delete_question_draft", {{"questionId", nullptr}}), R"({"ok":null})");
    EXPECT_EQ(bank.db.texts("SELECT draft_kind FROM drafts"), std::vector<std::string>{"question_edit"});
    // That draft is already gone; deleting it again succeeds and must not touch the edit draft
    // either.
    EXPECT_EQ(bank.db.call("delete_question_draft"), R"({"ok":null})");
    EXPECT_EQ(bank.db.call("delete_question_draft", {{"questionId", id}}), R"({"ok":null})");
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM drafts"), 0);
}

}  // namespace
}  // namespace kevrano::api
