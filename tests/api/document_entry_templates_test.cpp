// Document entry templates through the dispatcher: the configuration checks in rule order, the
// limit, names under NOCASE, moving the default, and rows that no longer read.
#include <gtest/gtest.h>

#include <string>

#include "support/command_database.hpp"

namespace kevrano::api {
namespace {

using base::codec::Json;

// The id of the template that is there from the start. It is a fixed word and not a UUID, so it
// stands outside the id rules for saved templates.
const std::string kBuiltIn = "labeled_fields_v1";

// A valid configuration from which each refusal case departs in one or two keys. It has 12 keys
// and leaves out the two question number flags, which are present when a saved configuration is
// read back.
Json config() {
    return Json{{"schemaVersion", 1},
                {"typeMarker", "【题型】"},
                {"stemMarker", "【题干】"},
                {"answerMarker", "【答案】"},
                {"explanationMarker", "【解析】"},
                {"optionStyle", "letter_comma"},
                {"questionSeparator", ""},
                {"compatibleDefaultMarkers", false},
                {"stemPrompt", ""},
                {"optionPrompt", ""},
                {"answerPrompt", ""},
                {"explanationPrompt", ""}};
}

// Builds the whole expected answer as text, so a comparison also notices an extra field or a
// different shape.
std::string error_of(std::string_view code, std::string_view message) {
    return "{\"err\":" + base::codec::json_value_text(Json{{"code", code}, {"message", message}}) + "}";
}

class EntryTemplates : public ::testing::Test {
protected:
    // Returns the raw answer text, for tests that expect a refusal.
    std::string save(Json request) {
        return db.call("save_document_entry_template", {{"request", std::move(request)}});
    }
    // For saves that should succeed: a refusal is reported with its text, and the null returned
    // then lets the caller go on.
    Json saved(Json request) {
        const Json answer = Json::parse(save(std::move(request)));
        EXPECT_TRUE(answer.contains("ok")) << answer;
        return answer.contains("ok") ? answer["ok"] : Json();
    }
    static Json request(std::string name, Json with = config(), bool set_default = false) {
        return Json{{"name", std::move(name)}, {"config", std::move(with)}, {"setAsDefault", set_default}};
    }
    // Writes the rows into one string, ordered by id so that two readings can be compared. The
    // change time is part of it, so a refused save that only touched a row still shows.
    std::string table() {
        return db.value<std::string>(
            "SELECT group_concat(id || ':' || name || ':' || config_json || ':' || is_default || ':' || updated_at_ms, "
            "'|') FROM (SELECT * FROM document_entry_templates ORDER BY id)");
    }
    Json list() { return Json::parse(db.call("list_document_entry_templates"))["ok"]; }

    test::CommandDatabase db;
};

TEST_F(EntryTemplates, BuiltInReadsWithBothFlags) {
    const Json templates = list();
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0]["id"], kBuiltIn);
    EXPECT_EQ(templates[0]["name"], "默认字段模板");
    EXPECT_TRUE(templates[0]["isBuiltIn"].get<bool>());
    EXPECT_TRUE(templates[0]["isDefault"].get<bool>());
    EXPECT_TRUE(templates[0]["config"]["recognizeQuestionNumbers"].get<bool>());
    EXPECT_TRUE(templates[0]["config"]["stripRecognizedQuestionNumbers"].get<bool>());
    EXPECT_EQ(templates[0]["config"]["stemMarker"], "题目：");
}

// Each request breaks a rule, and the stored rows must be the same afterwards. The limits are
// tested one past the edge: 41 characters for a name, 25 for a marker or separator, 101 for a
// prompt.
TEST_F(EntryTemplates, RefusalsInRuleOrderChangeNothing) {
    // Supplies both a name to collide with and a real id to write in another form.
    const Json own = saved(request("自用"));
    const auto with = [](const char* key, Json value) {
        Json c = config();
        c[key] = std::move(value);
        return c;
    };
    // Changes two keys, for a clash that needs both markers to be chosen.
    const auto with2 = [&](const char* key, Json value, const char* other, Json other_value) {
        Json c = with(key, std::move(value));
        c[other] = std::move(other_value);
        return c;
    };
    struct Case {
        const char* why;
        Json request;
        std::string message;
    };
    Json upper_id = request("x");
    std::string id = own["id"];
    // The cast to unsigned char matters, because toupper is undefined for negative values. The
    // result is the id of an existing row in upper case, refused for its form rather than looked
    // up.
    for (char& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    upper_id["id"] = id;
    Json builtin_id = request("x");
    builtin_id["id"] = kBuiltIn;
    // Well formed but stored nowhere, so it gets past the form check and fails at the lookup.
    Json unknown_id = request("x");
    unknown_id["id"] = base::new_uuid_v7();
    // Markers are compared in a normalized form, and neither may begin the other. The full-width
    // １： becomes 1: and equals the plain one; 【题 干】 without its blank equals the stem marker 【题干】;
    // 【题干】答 starts with that marker. A recognizer could not tell such fields apart.
    const Case cases[] = {
        {"blank name", request(" \u3000\t"), "模板名称不能为空。"},
        {"41 characters", request(std::string(41, 'n')), "模板名称不能超过 40 个字符。"},
        {"tab inside the name", request("a\tb"), "模板名称不能包含换行或控制字符。"},
        {"schema 2", request("x", with("schemaVersion", 2)), "录题模板的数据版本无效。"},
        {"blank type marker", request("x", with("typeMarker", "\u3000 ")), "题型标记不能为空。"},
        {"25-character marker", request("x", with("typeMarker", std::string(25, 'm'))), "题型标记不能超过 24 个字符。"},
        {"U+0085 in a marker", request("x", with("answerMarker", "答\u0085")), "答案标记不能包含换行或控制字符。"},
        {"one marker starts another", request("x", with("answerMarker", "【题干】答")),
         "字段标记不能相同或互为开头，否则识别时无法区分。"},
        {"case", request("x", with("stemMarker", "【题型】Q")), "字段标记不能相同或互为开头，否则识别时无法区分。"},
        {"NFKC", request("x", with2("typeMarker", "１：", "stemMarker", "1:")),
         "字段标记不能相同或互为开头，否则识别时无法区分。"},
        {"inner blank", request("x", with("typeMarker", "【题 干】")),
         "字段标记不能相同或互为开头，否则识别时无法区分。"},
        {"separator too long", request("x", with("questionSeparator", std::string(25, '-'))),
         "题目分隔线不能超过 24 个字符。"},
        {"prompt of 101", request("x", with("stemPrompt", std::string(101, 'p'))), "题目提示不能超过 100 个字符。"},
        {"upper-case id", upper_id, "录题模板 ID 必须使用规范 UUID。"},
        {"built-in id", builtin_id, "录题模板 ID 无效。"},
        {"unknown id", unknown_id, "要修改的录题模板已经不存在。"},
        {"ASCII case of a name", request("自用"), "已经存在同名录题模板。"},
        {"built-in name", request("默认字段模板", config(), true), "已经存在同名录题模板。"},
    };
    // Taken once, after the setup save; each refusal is measured against this same state.
    const std::string before = table();
    for (const Case& c : cases) {
        EXPECT_EQ(save(c.request), error_of("VALIDATION_ERROR", c.message)) << c.why;
        EXPECT_EQ(table(), before) << c.why << ": stored state unchanged";
    }
    // "Q" against "【题型】q" is a clash only through case; U+2028 is no control character.
    EXPECT_TRUE(Json::parse(save(request("ok", with("answerMarker", "答\u2028")))).contains("ok"));
    // The name is stored trimmed, as the lookup below shows, but the marker keeps its blanks,
    // since they may be part of the text to be recognized.
    EXPECT_TRUE(Json::parse(save(request(" 留白 ", with("typeMarker", " 题型： ")))).contains("ok"));
    for (const Json& entry : list()) {
        if (entry["name"] == "留白") {
            EXPECT_EQ(entry["config"]["typeMarker"], " 题型： ");
        }
    }
}

TEST_F(EntryTemplates, NamesFoldOnlyAsciiCase) {
    const Json abc = saved(request("Abc"));
    EXPECT_EQ(save(request("aBC")), error_of("VALIDATION_ERROR", "已经存在同名录题模板。"));
    // Full-width letters are a different name here, although marker comparison would fold them to
    // abc. Names follow the database's NOCASE rule, which knows only A to Z.
    const Json wide = saved(request("\uFF41\uFF42\uFF43"));  // full-width abc
    EXPECT_EQ(wide["name"], "\uFF41\uFF42\uFF43");
    // Changing a template while keeping its own name is no clash.
    Json edit = request("Abc");
    // The id turns the save into a change of that row, and the row's own name is then left out of
    // the duplicate check.
    edit["id"] = abc["id"];
    EXPECT_TRUE(Json::parse(save(edit)).contains("ok"));
}

TEST_F(EntryTemplates, FiftyRowsAtMost) {
    std::string last;
    // Adds 49 templates. With the built-in one that makes 50, so the built-in template counts
    // toward the limit.
    for (int i = 1; i < 50; ++i) last = saved(request("模板" + std::to_string(i)))["id"];
    EXPECT_EQ(save(request("再来一套")),
              error_of("VALIDATION_ERROR", "录题模板最多保存 50 套，请删除不再使用的模板后重试。"));
    Json edit = request("改名");
    // Changing a row adds none, so it must still work when the table is full.
    edit["id"] = last;
    EXPECT_EQ(saved(edit)["name"], "改名");
}

TEST_F(EntryTemplates, TheDefaultMovesAndComesBack) {
    const Json first = saved(request("甲", config(), true));
    EXPECT_TRUE(first["isDefault"].get<bool>());
    Json templates = list();
    // The default comes first in the list, ahead of the built-in template that held the flag
    // before.
    EXPECT_EQ(templates[0]["id"], first["id"]);
    EXPECT_EQ(templates[1]["id"], kBuiltIn);
    EXPECT_FALSE(templates[1]["isDefault"].get<bool>());
    // Changing the default without the flag keeps it the default and its creation time.
    Json edit = request("甲二");
    // The request says setAsDefault false. That means no request to move the flag, not an order to
    // clear it, so there is no moment without a default.
    edit["id"] = first["id"];
    const Json changed = saved(edit);
    EXPECT_TRUE(changed["isDefault"].get<bool>());
    EXPECT_EQ(changed["createdAt"], first["createdAt"]);
    // The 12 keys sent plus the two question number flags.
    EXPECT_EQ(changed["config"].size(), 14u);
    // Moving the flag must clear it on the old row; two defaults would leave the choice ambiguous.
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM document_entry_templates WHERE is_default = 1"), 1);

    const std::string set = db.call("set_default_document_entry_template", {{"id", kBuiltIn}});
    EXPECT_TRUE(Json::parse(set)["ok"]["isDefault"].get<bool>()) << set;
    // Makes the own template the default again, so that the deletion below removes the template
    // holding the flag.
    EXPECT_TRUE(Json::parse(db.call("set_default_document_entry_template", {{"id", first["id"]}})).contains("ok"));
    EXPECT_EQ(db.call("set_default_document_entry_template", {{"id", base::new_uuid_v7()}}),
              error_of("VALIDATION_ERROR", "要设为默认的录题模板已经不存在。"));
    // Deleting the default hands the flag back to the built-in template.
    EXPECT_EQ(db.call("delete_document_entry_template", {{"id", first["id"]}}), R"({"ok":null})");
    templates = list();
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_TRUE(templates[0]["isDefault"].get<bool>());
    // The built-in template takes over when a default is deleted, so it must always be there.
    EXPECT_EQ(db.call("delete_document_entry_template", {{"id", kBuiltIn}}),
              error_of("VALIDATION_ERROR", "系统默认模板不能删除。"));
    EXPECT_EQ(db.call("delete_document_entry_template", {{"id", first["id"]}}),
              error_of("VALIDATION_ERROR", "要删除的录题模板已经不存在。"));
    // Text that is neither a UUID nor the built-in id is refused for its form, with another
    // message than a valid id without a row.
    EXPECT_EQ(db.call("delete_document_entry_template", {{"id", "nope"}}),
              error_of("VALIDATION_ERROR", "录题模板 ID 无效。"));
    // None of the saves, moves and deletions above writes to the operation log.
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), 0);
}

TEST_F(EntryTemplates, DamagedRowsFailTheList) {
    const Json own = saved(request("自用"));
    const std::string id = own["id"];
    // The statement has no WHERE clause; the loop adds one for the own row. An empty message marks
    // the case whose detail comes from the JSON reader, where only the fixed prefix is checked.
    struct Case {
        std::string alter;
        std::string message;
    };
    const Case cases[] = {
        {"UPDATE document_entry_templates SET id = upper(id)", "录题模板 ID 无效：录题模板 ID 必须使用规范 UUID。"},
        {"UPDATE document_entry_templates SET name = 'a' || char(10)",
         "录题模板名称无效：模板名称不能包含换行或控制字符。"},
        {"UPDATE document_entry_templates SET created_at_ms = -1, updated_at_ms = -1",
         "录题模板的状态或时间字段无效。"},
        {"UPDATE document_entry_templates SET config_json = json_set(config_json, '$.extra', 1)", ""},
        {"UPDATE document_entry_templates SET config_json = json_set(config_json, '$.typeMarker', '" +
             std::string(25, 'm') + "')",
         "录题模板配置无效：题型标记不能超过 24 个字符。"},
    };
    // Keeps the good rows for restoring after each case. A table made from a SELECT takes over the
    // rows but not the constraints.
    db.exec("CREATE TABLE templates_copy AS SELECT * FROM document_entry_templates");
    for (const Case& c : cases) {
        // Lets the damage past the CHECK constraints, which might refuse it; they are switched on
        // again before the list is read.
        db.exec("PRAGMA ignore_check_constraints = 1");
        db.exec(c.alter + " WHERE id = ?", id);
        db.exec("PRAGMA ignore_check_constraints = 0");
        // Read after the damage: listing must report the bad row and neither repair nor remove it.
        const std::string rows = table();
        // One unreadable row fails the whole list, even though the built-in template beside it is
        // intact.
        const std::string answer = db.call("list_document_entry_templates");
        if (c.message.empty()) {
            EXPECT_NE(answer.find("录题模板配置无法读取："), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer, error_of("DATABASE_CORRUPTED", c.message)) << c.alter;
        }
        EXPECT_EQ(table(), rows) << c.alter;
        // Restoring is needed between cases: the first one changes the id to upper case, and the
        // next UPDATE, which looks for the original id, would then match nothing.
        db.exec("DELETE FROM document_entry_templates");
        db.exec("INSERT INTO document_entry_templates SELECT * FROM templates_copy");
    }
    // The built-in and the own template read normally again, so the failures came from the damage
    // alone.
    EXPECT_EQ(list().size(), 2u);
}

}  // namespace
}  // namespace kevrano::api
