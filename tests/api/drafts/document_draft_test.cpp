// The document entry draft through the dispatcher: the three payload forms and their refusals,
// read-back of damaged rows, and a save after the clock was set back.
#include <gtest/gtest.h>

#include <string>

#include "../questions/question_bank.hpp"
#include "api/drafts/document_draft.hpp"

namespace kevrano::api {
namespace {

using test::error_of;
using test::Json;
using test::ok_value;

// The four markers must differ and none may be the beginning of another; the marker clash case
// breaks this by copying one over another.
Json entry_config() {
    return Json{{"schemaVersion", 1},
                {"typeMarker", "题型："},
                {"stemMarker", "题目："},
                {"answerMarker", "答案："},
                {"explanationMarker", "解析："},
                {"optionStyle", "letter_dot"},
                {"questionSeparator", "---"},
                {"compatibleDefaultMarkers", true},
                {"stemPrompt", ""},
                {"optionPrompt", ""},
                {"answerPrompt", ""},
                {"explanationPrompt", ""}};
}

// Version 2 carries only the template id and the source, version 3 adds the two snapshots. The
// blanks around the name are deliberate: the round trip expects them back untrimmed.
Json free_document(int version) {
    Json payload{{"schemaVersion", version}, {"templateId", "labeled_fields_v1"}, {"source", test::slot("题目：1+1")}};
    if (version == 3) {
        payload["templateNameSnapshot"] = " 默认字段模板 ";
        payload["templateConfigSnapshot"] = entry_config();
    }
    return payload;
}

class DocumentDraft : public ::testing::Test {
protected:
    std::string save(const Json& payload) {
        return bank.db.call("save_document_question_draft", {{"payload", payload}});
    }
    // Builds the version 1 form, a list of fixed blocks without source or template id. Ordinals
    // count from 1, so blocks(2) gives 1 and 2, and each block gets a fresh id.
    Json blocks(std::size_t count) const {
        Json items = Json::array();
        for (std::size_t i = 0; i < count; ++i) {
            Json draft = bank.draft();
            items.push_back(Json{{"id", base::new_uuid_v7()}, {"ordinal", i + 1}, {"payload", draft}});
        }
        return Json{{"schemaVersion", 1}, {"items", items}};
    }
    // A text picture of the table, compared before and after a call to show that nothing was
    // written. The update time is part of it, so even a rewrite of the same payload at a later
    // time shows. group_concat over no rows gives NULL, hence the optional and the empty string.
    std::string stored() {
        return bank.db
            .value<std::optional<std::string>>(
                "SELECT group_concat(id || ':' || payload_json || ':' || updated_at_ms, '|') FROM "
                "document_question_drafts")
            .value_or("");
    }

    test::QuestionBank bank;
};

TEST_F(DocumentDraft, EachFormRoundTripsWithAbsentKeysLeftOut) {
    EXPECT_EQ(bank.db.call("get_document_question_draft"), R"({"ok":null})");
    const Json v2 = ok_value(save(free_document(2)));
    EXPECT_FALSE(v2["payload"].contains("items"));
    EXPECT_FALSE(v2["payload"].contains("templateNameSnapshot"));
    // Read straight from the table, because an optional field that is absent must be left out of
    // the stored JSON, not written as null.
    const std::string stored_json = bank.db.value<std::string>("SELECT payload_json FROM document_question_drafts");
    EXPECT_EQ(stored_json.find("null"), std::string::npos) << stored_json;
    // There is one draft whatever its form: saving version 3 over version 2 replaces the payload
    // but keeps the row's id and creation time. The block form below replaces it in the same way.
    const Json v3 = ok_value(save(free_document(3)));
    EXPECT_EQ(v3["id"], v2["id"]);
    EXPECT_EQ(v3["createdAt"], v2["createdAt"]);
    EXPECT_EQ(v3["payload"]["templateNameSnapshot"], " 默认字段模板 ");
    const Json v1 = ok_value(save(blocks(2)));
    EXPECT_EQ(v1["payload"]["items"].size(), 2u);
    EXPECT_FALSE(v1["payload"].contains("source"));
    EXPECT_EQ(ok_value(bank.db.call("get_document_question_draft")), v1);
    // Deleting answers with null, and reading afterwards gives the same null as before the first
    // save, not an error.
    EXPECT_EQ(bank.db.call("delete_document_question_draft"), R"({"ok":null})");
    EXPECT_EQ(bank.db.call("get_document_question_draft"), R"({"ok":null})");
}

TEST_F(DocumentDraft, RefusalsInRuleOrderChangeNothing) {
    // A good draft is stored first, so that "unchanged" is compared with a real row and not with
    // an empty table.
    ok_value(save(free_document(3)));
    // Both helpers take the payload by value, so each case damages its own copy.
    const auto with = [](Json payload, const char* key, Json value) {
        payload[key] = std::move(value);
        return payload;
    };
    const auto without = [](Json payload, const char* key) {
        payload.erase(key);
        return payload;
    };
    Json repeated = blocks(2);
    // The ordinals stay 1 and 2, which leaves the repeated id as the only thing wrong between the
    // blocks.
    repeated["items"][1]["id"] = repeated["items"][0]["id"];
    Json out_of_order = blocks(2);
    out_of_order["items"][1]["ordinal"] = 3;
    Json bad_item = blocks(2);
    // The damage is in the block at index 1, and the message must count from 1 and speak of
    // question 2.
    bad_item["items"][1]["payload"]["type"] = "";
    Json shared_node = blocks(2);
    const Json ref{{"nodeId", base::new_uuid_v7()},
                   {"resourceId", base::new_uuid_v7()},
                   {"contentSlot", "stem"},
                   {"optionId", nullptr}};
    // A node id may appear once in the whole document. The clash is only visible when the blocks
    // are looked at together, since neither block repeats it within itself.
    shared_node["items"][0]["payload"]["resourceRefs"] = Json::array({ref});
    shared_node["items"][1]["payload"]["resourceRefs"] = Json::array({ref});
    Json foreign_active = blocks(1);
    // A well-formed UUID, so the refusal comes from its not being among the items and not from its
    // format.
    foreign_active["activeItemId"] = base::new_uuid_v7();
    Json config_bad = free_document(3);
    config_bad["templateConfigSnapshot"]["stemMarker"] = "题型：";
    Json unsafe = free_document(3);
    // A tab, not a space, stands before onclick; a check that looked only for a space would let
    // the handler through.
    unsafe["source"]["html"] = "<p\tonclick=x>";
    struct Case {
        const char* why;
        Json payload;
        std::string error;
    };
    const std::string v = "VALIDATION_ERROR";
    // The expected values are whole error answers, so a payload stopped by another rule than the
    // intended one fails too. The block limits run from 1 to 100, hence 101 blocks; version 2
    // accepts just the fixed template name, so even a valid UUID is refused there.
    const Case cases[] = {
        {"version 4", with(free_document(2), "schemaVersion", 4), error_of(v, "文档式录入草稿的数据版本无效。")},
        {"version 1 with a source", with(blocks(1), "source", test::slot("")),
         error_of(v, "文档式录入草稿的数据版本无效。")},
        {"101 blocks", blocks(101), error_of(v, "文档式录入一次必须保留 1 至 100 道题。")},
        {"repeated block id", repeated, error_of(v, "文档式录入草稿中的题目 ID 必须是唯一的规范 UUID。")},
        {"ordinal gap", out_of_order, error_of(v, "文档式录入草稿中的题目顺序必须从 1 连续排列。")},
        {"block content", bad_item, error_of(v, "第 2 题的草稿内容无效：题型标识无效。")},
        {"node across blocks", shared_node, error_of(v, "文档式录入草稿中的图片节点不能跨题目重复。")},
        {"active block unknown", foreign_active, error_of(v, "当前题目 ID 不属于这份文档式录入草稿。")},
        {"version 2 other template", with(free_document(2), "templateId", base::new_uuid_v7()),
         error_of(v, "文档式录入草稿使用了不受支持的输入模板。")},
        {"version 2 with a snapshot", with(free_document(2), "templateNameSnapshot", "x"),
         error_of(v, "旧版自由文档草稿不能携带新版模板快照。")},
        {"version 3 without id", without(free_document(3), "templateId"), error_of(v, "自由文档草稿缺少录题模板 ID。")},
        {"version 3 upper-case id", with(free_document(3), "templateId", "0190000A-0000-7000-8000-000000000000"),
         error_of(v, "录题模板 ID 必须使用规范 UUID。")},
        {"name with a tab", with(free_document(3), "templateNameSnapshot", "a\tb"),
         error_of(v, "自由文档草稿的录题模板名称快照无效。")},
        {"marker clash", config_bad, error_of(v, "字段标记不能相同或互为开头，否则识别时无法区分。")},
        {"blocks in a free document", with(free_document(3), "items", blocks(1)["items"]),
         error_of(v, "自由文档草稿不能混入旧版固定题目块。")},
        {"no source", without(free_document(3), "source"), error_of(v, "自由文档草稿缺少可恢复的编辑器内容。")},
        {"unsafe source", unsafe,
         error_of("UNSAFE_RICH_CONTENT", "自由录题文档中包含不安全的网页代码，已停止自动保存。")},
    };
    const std::string before = stored();
    for (const Case& c : cases) {
        EXPECT_EQ(save(c.payload), c.error) << c.why;
        EXPECT_EQ(stored(), before) << c.why << ": stored state unchanged";
    }
}

TEST_F(DocumentDraft, SizeLimitsOfTheFreeDocument) {
    // The per-slot limits do not apply; 32 MiB of source in total does.
    Json payload = free_document(2);
    // 8 MiB in one slot is four times what the question editor's draft allows for html, and it
    // must pass here. The plain text is emptied so that the html alone makes up the size.
    payload["source"]["html"] = std::string(8 * 1024 * 1024, 'a');
    payload["source"]["plainText"] = "";
    EXPECT_TRUE(Json::parse(save(payload)).contains("ok"));
    payload["source"]["html"] = std::string(32 * 1024 * 1024 + 1, 'a');
    EXPECT_EQ(save(payload), error_of("VALIDATION_ERROR", "自由录题文档超过 32 MB，请先识别并分批导入。"));
}

TEST_F(DocumentDraft, ThirtyTwoMiBOfJsonExactlyAndOneByteMore) {
    Json payload = free_document(2);
    payload["source"] = Json{{"schemaVersion", 1}, {"html", ""}, {"plainText", ""}};
    // Measures the payload after a pass through the codec, because the limit applies to the
    // encoded form and the test's own dump may differ from it in length.
    const auto encoded_size = [](const Json& p) {
        return codec::to_json_text(codec::read_json_text<DocumentQuestionDraftPayloadApi>(p.dump()).value()).size();
    };
    // The html is still empty while the size is measured, and each 'a' costs one byte of JSON. If
    // the empty payload took 200 bytes, the filler would be the limit less 200.
    payload["source"]["html"] = std::string(kDocumentDraftLimit - encoded_size(payload), 'a');
    ASSERT_EQ(encoded_size(payload), kDocumentDraftLimit);
    ok_value(save(payload));
    const std::string before = stored();
    // The html is still shorter than 32 MiB by the length of the surrounding JSON, so the limit on
    // the source does not apply and the one on the whole payload must answer, with its own
    // message.
    payload["source"]["html"] = payload["source"]["html"].get<std::string>() + "a";
    EXPECT_EQ(save(payload), error_of("VALIDATION_ERROR", "文档式录入草稿超过 32 MB，请先保存部分题目后再继续录入。"));
    EXPECT_EQ(stored(), before) << "stored state unchanged";
}

TEST_F(DocumentDraft, DamagedRowsReadAsCorruptAndStay) {
    ok_value(save(free_document(3)));
    struct Case {
        std::string alter;
        std::string error;
    };
    const auto corrupted = [](std::string_view message) { return error_of("DRAFT_CORRUPTED", message); };
    const Case cases[] = {
        {"UPDATE document_question_drafts SET id = upper(id)",
         corrupted("文档式录入草稿使用了无效的记录 ID 或固定键。")},
        {"UPDATE document_question_drafts SET payload_schema_version = 2",
         error_of("DRAFT_SCHEMA_UNSUPPORTED", "文档式录入草稿的数据版本不受当前软件支持。")},
        {"UPDATE document_question_drafts SET autosaved_at_ms = autosaved_at_ms - 1",
         corrupted("文档式录入草稿的保存时间字段不一致。")},
        {"UPDATE document_question_drafts SET payload_json = json_set(payload_json, '$.extra', 1)", ""},
        {"UPDATE document_question_drafts SET payload_json = json_remove(payload_json, '$.source')",
         corrupted("文档式录入草稿内容无效：自由文档草稿缺少可恢复的编辑器内容。")},
    };
    // An undamaged copy of the row, from which the table is refilled after each case so that
    // damages do not add up.
    bank.db.exec("CREATE TABLE draft_copy AS SELECT * FROM document_question_drafts");
    for (const Case& c : cases) {
        // The table's own CHECK constraints would refuse some of these values. They are switched
        // off for the one damaging statement and back on before the read.
        bank.db.exec("PRAGMA ignore_check_constraints = 1");
        bank.db.exec(c.alter);
        bank.db.exec("PRAGMA ignore_check_constraints = 0");
        const std::string rows = stored();
        const std::string answer = bank.db.call("get_document_question_draft");
        // An empty expected error marks the case where an unknown key makes the JSON unreadable;
        // only the fixed start of that message is compared, as details follow it.
        if (c.error.empty()) {
            EXPECT_NE(answer.find("文档式录入草稿 JSON 无法读取："), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer, c.error) << c.alter;
        }
        EXPECT_EQ(stored(), rows) << c.alter << ": a read changes nothing";
        bank.db.exec("DELETE FROM document_question_drafts");
        bank.db.exec("INSERT INTO document_question_drafts SELECT * FROM draft_copy");
    }
}

TEST_F(DocumentDraft, ASaveAfterTheClockWentBackStaysReadable) {
    const Json first = ok_value(save(free_document(2)));
    // 3,600,000 ms is one hour, so the row now looks as if it had been saved an hour after its
    // real creation.
    const std::int64_t future = first["createdAt"].get<std::int64_t>() + 3'600'000;
    // All three times move together, because a row whose autosave and update times differ is read
    // as corrupt.
    bank.db.exec("UPDATE document_question_drafts SET created_at_ms = ?, autosaved_at_ms = ?, updated_at_ms = ?",
                 future, future, future);
    const Json again = ok_value(save(free_document(3)));
    // A save never moves the times backwards: with a row stamped 13:00 and a clock at 12:00, the
    // new save keeps 13:00. That way the update time does not fall before the creation time and
    // the row stays readable.
    EXPECT_EQ(again["updatedAt"], future);
    EXPECT_EQ(again["autosavedAt"], future);
    EXPECT_TRUE(Json::parse(bank.db.call("get_document_question_draft")).contains("ok"));
}

}  // namespace
}  // namespace kevrano::api
