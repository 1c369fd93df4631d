// The batch-import review draft through the dispatcher: saving, reading and discarding, refusals
// that change nothing, read-back of damaged rows, the import session's item rows, atomicity
// against a failing insert, the 64 MiB limit and a save after the clock was set back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../questions/question_bank.hpp"
#include "api/drafts/word_import_payload.hpp"

namespace kevrano::api {
namespace {

using test::error_of;
using test::Json;
using test::ok_value;

// SetUp inserts a resource row under this id, and image() uses it unless told otherwise. Markup
// built with the default therefore refers to an image that exists, while a case that needs an
// unknown resource has to pass another id.
const std::string kResource = "01900000-0000-7000-8000-00000000000a";
const std::string kNode1 = "01900000-0000-7000-8000-0000000000b1";
const std::string kNode2 = "01900000-0000-7000-8000-0000000000b2";

// Builds the image markup by plain concatenation, without escaping, so both ids must be free of
// quotes. Save reads the node id back out of these attributes to fill resourceRefs.
std::string image(std::string_view node, std::string_view resource = kResource) {
    return R"(<img src="x" data-resource-id=")" + std::string(resource) + R"(" data-node-id=")" + std::string(node) +
           R"(">)";
}

std::string upper(std::string text) {
    // toupper has undefined behaviour for a negative char other than EOF, hence the cast to
    // unsigned char first. The input here is UUID text, whose letters a to f become A to F.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The count is in units, not bytes. For example, 250 times "题" plus ".docx" is 255 characters but
// 755 bytes in UTF-8, which is how the name cases tell a character limit from a byte limit.
std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// Starts from a combination that passes every item rule: no duplicate, so no candidate and no
// action, and no check error, so needsCheck may be false. Tests then alter single fields. The
// default id is evaluated on each call, so two items built without an id don't collide.
Json item(Json draft, std::uint32_t ordinal, std::string id = base::new_uuid_v7()) {
    return Json{{"id", std::move(id)},         {"ordinal", ordinal},   {"selected", true},
                {"payload", std::move(draft)}, {"status", "ok"},       {"diagnostic", nullptr},
                {"duplicateKind", "none"},     {"candidate", nullptr}, {"action", nullptr},
                {"needsCheck", false},         {"checkError", nullptr}};
}

// sourceKind and sourceOrdinal are left out on purpose: an absent kind is read as a bank question,
// and a bank question must not carry an ordinal. Version 1 also matters, since version 0 is
// refused for this kind.
Json bank_candidate(std::string id = base::new_uuid_v7()) {
    return Json{{"id", std::move(id)},     {"type", "single_choice"}, {"stemPreview", "1+1=?"}, {"subjectName", "数学"},
                {"chapterName", "第一章"}, {"similarityPercent", 90}, {"contentVersion", 1}};
}

// Turns a bank candidate into one from the same import. The two kinds have opposite rules: here
// contentVersion must be 0 and sourceOrdinal must be present, so all three keys have to change
// together.
Json batch_candidate(std::uint32_t ordinal) {
    Json candidate = bank_candidate();
    candidate["contentVersion"] = 0;
    candidate["sourceKind"] = "import-item";
    candidate["sourceOrdinal"] = ordinal;
    return candidate;
}

// The file name, size and parser version equal the defaults of add_session(), so a payload agrees
// with a session row once importSessionId is filled in. A null session id is accepted only while
// the draft has no session row.
Json payload_of(Json items) {
    return Json{{"schemaVersion", 1},         {"sourceFileName", "试卷.docx"},
                {"sourceFileSize", 1024},     {"parserVersion", "w1-ooxml-images-5"},
                {"importSessionId", nullptr}, {"sourceItemCount", nullptr},
                {"omittedItemCount", 0},      {"activeItemId", nullptr},
                {"items", std::move(items)}};
}

// GoogleTest builds a new fixture object for each test, so every test has its own bank member and
// its own resource row, and no test relies on a draft saved by another.
class WordImportDraft : public ::testing::Test {
protected:
    void SetUp() override {
        bank.db.exec(
            "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
            "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', 'images/a.png', 1, 1)",
            kResource);
    }

    // Returns the raw answer text without judging it. Success paths wrap it in ok_value(), while
    // refusal tests compare the whole text with error_of(), so a changed code or message shows up.
    std::string save(const Json& payload) { return bank.db.call("save_word_import_draft", {{"payload", payload}}); }

    // A question whose stem shows the image under the node id.
    Json with_image(std::string_view node) const {
        // Only the stem's HTML is replaced; no reference is declared beside it. Save has to derive
        // the references from the markup, and the tests on node ids depend on that.
        Json draft = bank.draft();
        draft["stem"]["html"] = "<p>" + image(node) + "</p>";
        return draft;
    }

    // Two items, the second with an image.
    Json two_items() const { return payload_of(Json::array({item(bank.draft(), 1), item(with_image(kNode1), 2)})); }

    // Inserts the row directly, bypassing the import commands. It takes the id of a saved draft,
    // so tests first save with a null importSessionId, then add the session, then save again
    // naming it. The status 'parsing' and the times of 5 are starting values that a later save
    // visibly replaces.
    std::string add_session(std::string_view draft_id, std::string_view file = "试卷.docx", std::int64_t size = 1024,
                            std::string_view parser = "w1-ooxml-images-5") {
        std::string id = base::new_uuid_v7();
        bank.db.exec(
            "INSERT INTO word_import_sessions (id, draft_id, source_filename, source_sha256, source_byte_size, "
            "parser_version, status, diagnostics_json, created_at_ms, updated_at_ms) "
            "VALUES (?, ?, ?, randomblob(32), ?, ?, 'parsing', '[]', 5, 5)",
            id, draft_id, file, size, parser);
        return id;
    }

    // Every column of every row the draft's commands touch, byte for byte.
    std::string stored() {
        // Snapshot used to show that a refused save or a read left the tables alone. Column names
        // come from the schema, so a new column is covered without editing this function; a new
        // table has to be added to the list by hand.
        std::string out;
        for (const char* table : {"drafts", "draft_resource_refs", "word_import_sessions", "word_import_items",
                                  "word_import_item_resource_refs", "operation_logs"}) {
            std::string row;
            // Builds one SQL expression per table; columns id and n would give quote(id) || ',' ||
            // quote(n). quote() writes NULL as the word NULL and blobs as hex. Without it a single
            // NULL would turn the whole concatenated row into NULL and hide differences.
            for (const std::string& column : bank.db.texts("SELECT name FROM pragma_table_info(?)", std::string(table)))
                row += (row.empty() ? "" : " || ',' || ") + std::string("quote(") + column + ")";
            // group_concat over no rows gives NULL, so the value is read as an optional and an
            // empty table adds just a line break. Sorting by id keeps the text independent of the
            // order in which rows were written.
            out += bank.db
                       .value<std::optional<std::string>>("SELECT group_concat(" + row + ", '|') FROM (SELECT * FROM " +
                                                          table + " ORDER BY id)")
                       .value_or("") +
                   "\n";
        }
        return out;
    }

    test::QuestionBank bank;
};

TEST_F(WordImportDraft, SavedReadBackAndDiscarded) {
    // Counted before the first draft command, because setting up the bank may already have logged
    // something. The later comparison then shows that two saves and the reads between them add no
    // log entry.
    const auto logs = bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs");
    EXPECT_EQ(bank.db.call("get_word_import_draft"), R"({"ok":null})");
    Json payload = two_items();
    // An ideographic space in front and an ordinary space behind must both be trimmed, while the
    // capital ending stays as typed. The same normalised name has to reach the JSON and the
    // source_title column, because reading refuses a row where the two differ.
    payload["sourceFileName"] = "\u3000试卷.DOCX ";
    const Json first = ok_value(save(payload));
    EXPECT_EQ(first["payload"]["sourceFileName"], "试卷.DOCX");
    EXPECT_EQ(first["createdAt"], first["updatedAt"]);
    EXPECT_EQ(first["autosavedAt"], first["updatedAt"]);
    EXPECT_EQ(first["payload"]["items"][1]["payload"]["resourceRefs"][0]["nodeId"], kNode1)
        << "the references come from the HTML";
    EXPECT_EQ(bank.db.value<std::string>("SELECT source_title FROM drafts"), "试卷.DOCX");
    EXPECT_EQ(bank.db.texts("SELECT node_id FROM draft_resource_refs"), std::vector<std::string>{kNode1});

    // The removed item was the one with the image, so the second save must also drop its reference
    // row. The draft is replaced in place: its id and createdAt carry over from the first save.
    payload["items"].erase(1);
    const Json second = ok_value(save(payload));
    EXPECT_EQ(second["id"], first["id"]);
    EXPECT_EQ(second["createdAt"], first["createdAt"]);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM draft_resource_refs"), 0);
    // Compares the whole record, so what save answers and what a later read rebuilds from the row
    // must agree in every field, times included.
    EXPECT_EQ(ok_value(bank.db.call("get_word_import_draft")), second);
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), logs);

    // The second round finds no draft and must answer the same, so discarding may be repeated
    // without an error.
    for (int twice = 0; twice < 2; ++twice) EXPECT_EQ(bank.db.call("delete_word_import_draft"), R"({"ok":null})");
    EXPECT_EQ(bank.db.call("get_word_import_draft"), R"({"ok":null})");
}

// A valid draft is stored first, so there is something a refused save could damage. Where a
// payload breaks several rules the expected message is that of the rule checked first: an action
// without a candidate on a suspected duplicate reports the action, not the missing candidate.
TEST_F(WordImportDraft, RefusalsInRuleOrderChangeNothing) {
    ok_value(save(two_items()));
    using Change = std::function<void(Json&)>;
    // These helpers return closures that run long after the helper has returned, so key and value
    // are captured by copy. Capturing them by reference would leave the stored Change pointing at
    // dead parameters.
    const auto set = [](const char* key, Json value) -> Change { return [=](Json& p) { p[key] = value; }; };
    const auto first = [](const char* key, Json value) -> Change {
        return [=](Json& p) { p["items"][0][key] = value; };
    };
    const auto first_payload = [](const char* key, Json value) -> Change {
        return [=](Json& p) { p["items"][0]["payload"][key] = value; };
    };
    // Kind, candidate and action are validated against each other, so a case sets all three at
    // once. Leaving out the action gives null, meaning no decision has been recorded.
    const auto duplicate = [](const char* kind, Json candidate, Json action = nullptr) -> Change {
        return [=](Json& p) {
            p["items"][0]["duplicateKind"] = kind;
            p["items"][0]["candidate"] = candidate;
            p["items"][0]["action"] = action;
        };
    };
    // Yields a candidate rather than a Change, to be passed to duplicate(). A single field departs
    // from a valid bank candidate, so the refusal can be pinned on that field.
    const auto candidate_with = [](const char* key, Json value) {
        Json candidate = bank_candidate();
        candidate[key] = std::move(value);
        return candidate;
    };
    // Well formed but belonging to nothing stored. It serves the lookups that must fail (active
    // item, resource, session) and, in capitals, the checks on canonical form.
    const std::string other_uuid = base::new_uuid_v7();
    const std::string v = "VALIDATION_ERROR";
    struct Case {
        const char* why;
        Change change;
        std::string error;  // a leading '~' asks only that the answer holds the rest
    };
    // The limits are hit one step outside: 251 characters plus ".docx" make 256, and 104'857'601
    // is 100 × 1024 × 1024 + 1. Each of these has a partner in BoundariesThatPass on the allowed
    // side, so moving a limit means changing both tables.
    const Case cases[] = {
        {"schema 2", set("schemaVersion", 2), error_of(v, "Word 导入草稿仅支持数据版本 1。")},
        {"unknown key", set("extra", 1), "~extra"},
        {"name with a path", set("sourceFileName", "a/b.docx"),
         error_of(v, "批量导入来源文件名无效；只能保存不含路径且不超过 255 个字符的文件名。")},
        {"name of 256 characters", set("sourceFileName", repeated("题", 251) + ".docx"),
         error_of(v, "批量导入来源文件名无效；只能保存不含路径且不超过 255 个字符的文件名。")},
        {"old Word ending", set("sourceFileName", "a.doc"),
         error_of(v, "批量导入来源文件名必须以 .docx 或 .xlsx 结尾。")},
        {"tab in the parser version", set("parserVersion", "w1\tx"),
         error_of(v, "Word 分析器版本不能为空、不能含控制字符且不能超过 64 个字符。")},
        {"session id no uuid", set("importSessionId", "x"), error_of(v, "Word 导入会话 ID无效。")},
        {"source one byte over 100 MiB", set("sourceFileSize", 104'857'601),
         error_of(v, "来源 Word 文件不能超过 100 MB。")},
        {"5001 items",
         [](Json& p) {
             // All 5001 entries are copies with one id and one ordinal. The count message is still
             // expected, so the size of the list must be checked before the search for duplicates.
             Json items = Json::array();
             for (int i = 0; i < 5001; ++i) items.push_back(p["items"][0]);
             p["items"] = items;
         },
         error_of(v, "一次 Word 导入最多恢复 5000 道题。")},
        {"2 kept and 3 omitted of 4",
         [](Json& p) {
             // Two items are kept, so 2 + 3 = 5 exceeds the 4 recognised. Kept plus omitted may
             // not be larger than the source count.
             p["sourceItemCount"] = 4;
             p["omittedItemCount"] = 3;
         },
         error_of(v, "Word 导入草稿的原始识别数量、保留数量与未载入数量不一致。")},
        {"omitted without a source count", set("omittedItemCount", 1),
         error_of(v, "Word 导入草稿记录了未载入题目，但缺少原始识别数量。")},
        {"upper-case id of the second item", [](Json& p) { p["items"][1]["id"] = upper(p["items"][1]["id"]); },
         error_of(v, "第 2 项的 ID 必须使用规范 UUID 格式。")},
        {"blank before the second item's id",
         [](Json& p) { p["items"][1]["id"] = " " + p["items"][1]["id"].get<std::string>(); },
         error_of(v, "第 2 项的 ID前后不能包含空白字符。")},
        {"ordinal 0", first("ordinal", 0), error_of(v, "第 1 项的来源顺序号必须在 1 到 5000 之间。")},
        {"ordinal 5001", first("ordinal", 5001), error_of(v, "第 1 项的来源顺序号必须在 1 到 5000 之间。")},
        {"unknown status", first("status", "done"), error_of(v, "第 1 项的审查状态无效。")},
        {"diagnostic of 4001 characters", first("diagnostic", repeated("注", 4001)),
         error_of(v, "第 1 项的诊断信息不能超过 4000 个字符。")},
        {"U+0007 in the diagnostic", first("diagnostic", "a\x07"),
         error_of(v, "第 1 项的诊断信息包含软件保留或不允许的控制字符。")},
        {"U+0085 in the check error", first("checkError", "a\u0085"),
         error_of(v, "第 1 项的重复检查错误包含软件保留或不允许的控制字符。")},
        {"question id in the first payload", first_payload("questionId", other_uuid),
         error_of(v, "第 1 项的题目草稿无效：新建题目的草稿不能携带题目 ID 或基础内容版本。")},
        {"unsafe HTML is wrapped as a validation error",
         first_payload("stem", Json{{"schemaVersion", 1}, {"html", "<SCRIPT>x</SCRIPT>"}, {"plainText", "x"}}),
         error_of(v, "第 1 项的题目草稿无效：题干中包含不安全的网页代码，已停止自动保存。")},
        {"upper-case payload id", first_payload("id", upper(other_uuid)),
         error_of(v, "第 1 项的题目草稿 ID 必须使用规范 UUID 格式。")},
        {"unknown duplicate kind", duplicate("maybe", nullptr), error_of(v, "第 1 项的重复类型无效。")},
        {"unknown action", duplicate("exact", bank_candidate(), "merge"), error_of(v, "第 1 项的重复题处理方式无效。")},
        {"none with skip and a candidate", duplicate("none", bank_candidate(), "skip"),
         error_of(v, "第 1 项没有重复候选题，不能记录重复题处理方式。")},
        {"none with a candidate", duplicate("none", bank_candidate()),
         error_of(v, "第 1 项标记为不重复，却仍携带重复候选题。")},
        {"exact without a candidate", duplicate("exact", nullptr),
         error_of(v, "第 1 项标记为重复题，却缺少对应的候选题。")},
        {"suspected with an action, no candidate", duplicate("suspected", nullptr, "keep"),
         error_of(v, "第 1 项没有重复候选题，不能记录重复题处理方式。")},
        {"candidate id upper case", duplicate("exact", candidate_with("id", upper(other_uuid))),
         error_of(v, "第 1 项的重复候选题 ID 必须使用规范 UUID 格式。")},
        {"candidate type of 65 bytes", duplicate("exact", candidate_with("type", std::string(65, 't'))),
         error_of(v, "第 1 项的重复候选题型无效。")},
        {"empty stem preview", duplicate("exact", candidate_with("stemPreview", " ")),
         error_of(v, "重复候选题预览不能为空且不能超过 1000 个字符。")},
        {"bank candidate with a batch ordinal", duplicate("exact", candidate_with("sourceOrdinal", 1)),
         error_of(v, "第 1 项的题库重复候选不应包含批次序号。")},
        {"bank candidate of version 0", duplicate("exact", candidate_with("contentVersion", 0)),
         error_of(v, "第 1 项的重复候选题版本或相似度无效。")},
        {"similarity 101", duplicate("exact", candidate_with("similarityPercent", 101)),
         error_of(v, "第 1 项的重复候选题版本或相似度无效。")},
        {"batch candidate of version 1",
         [&](Json& p) {
             // duplicate() returns a Change, which is called at once on the same payload. Apart
             // from the version, this candidate is a valid batch candidate.
             Json candidate = batch_candidate(2);
             candidate["contentVersion"] = 1;
             duplicate("suspected", candidate)(p);
         },
         error_of(v, "第 1 项的重复候选题版本或相似度无效。")},
        {"batch candidate without its ordinal",
         [&](Json& p) {
             // Removes the key altogether instead of setting it to null, so the reader must accept
             // a candidate without it and leave the refusal to validation.
             Json candidate = batch_candidate(2);
             candidate.erase("sourceOrdinal");
             duplicate("suspected", candidate)(p);
         },
         error_of(v, "第 1 项缺少批次内重复候选的题目序号。")},
        {"unknown candidate source", duplicate("exact", candidate_with("sourceKind", "paper")),
         error_of(v, "第 1 项的重复候选来源无效。")},
        {"check error without a new check", first("checkError", "超时"),
         error_of(v, "第 1 项记录了重复检查错误，但未标记为需要重新检查。")},
        {"one id twice", [](Json& p) { p["items"][1]["id"] = p["items"][0]["id"]; },
         error_of(v, "Word 导入草稿中存在重复的题目 ID。")},
        {"one ordinal twice", [](Json& p) { p["items"][1]["ordinal"] = 1; },
         error_of(v, "Word 导入草稿中存在重复的来源顺序号。")},
        {"one image node in two items' HTML, no declared references",
         [&](Json& p) { p["items"][0]["payload"] = with_image(kNode1); },
         error_of(v, "Word 导入草稿中的图片节点 ID 不能跨题目重复。")},
        {"one image node twice in one item's HTML",
         [&](Json& p) {
             // kNode2 is used because the second item already shows kNode1. The repeat thus lies
             // inside one item only, across answer and explanation, and the rule about nodes
             // shared between items can't answer first.
             p["items"][0]["payload"]["answer"]["html"] = "<p>" + image(kNode2) + "</p>";
             p["items"][0]["payload"]["explanation"]["html"] = "<p>" + image(kNode2) + "</p>";
         },
         error_of(v, "第 1 项的题目草稿无效：同一道题不能包含重复的图片节点 ID。")},
        {"active item upper case", [](Json& p) { p["activeItemId"] = upper(p["items"][0]["id"]); },
         error_of(v, "当前审查题目 ID 必须使用规范 UUID 格式。")},
        {"active item not in the draft", set("activeItemId", other_uuid),
         error_of(v, "当前审查题目 ID 不属于这份 Word 导入草稿。")},
        {"image resource unknown",
         [&](Json& p) { p["items"][0]["payload"]["answer"]["html"] = "<p>" + image(kNode2, other_uuid) + "</p>"; },
         error_of(v, "题目引用了不存在或尚未就绪的图片资源。")},
        {"session named but none exists", set("importSessionId", other_uuid),
         error_of("WORD_IMPORT_SESSION_MISMATCH", "Word 导入草稿缺少或多出了导入会话，已停止保存。")},
    };
    // Taken once, after the valid save. Every case is compared with this one snapshot, so a change
    // slipping through in one case also makes the later ones fail.
    const std::string before = stored();
    for (const Case& c : cases) {
        // A fresh payload per case keeps alterations from piling up. Its items also get new ids,
        // so a save that wrongly went through would change the stored JSON and be noticed.
        Json payload = two_items();
        c.change(payload);
        const std::string answer = save(payload);
        // For marked cases the rest of the text must occur somewhere in the answer, which allows
        // for parser wording around it. The second check makes sure that the answer isn't a
        // success that merely contains the word.
        if (c.error.starts_with("~")) {
            EXPECT_NE(answer.find(c.error.substr(1)), std::string::npos) << c.why << answer;
            EXPECT_EQ(answer.find("\"ok\""), std::string::npos) << c.why;
        } else {
            EXPECT_EQ(answer, c.error) << c.why;
        }
        EXPECT_EQ(stored(), before) << c.why << ": stored state unchanged";
    }
}

// The allowed side of the refusal table. Each save replaces the previous draft, and only the
// presence of "ok" is checked. The diagnostic case is exactly at its limit: tab, carriage return
// and line feed plus 3997 characters make 4000.
TEST_F(WordImportDraft, BoundariesThatPass) {
    using Change = std::function<void(Json&)>;
    const struct {
        const char* why;
        Change change;
    } cases[] = {
        {"ending in capitals", [](Json& p) { p["sourceFileName"] = "A.XLSX"; }},
        {"255 characters of three bytes each", [](Json& p) { p["sourceFileName"] = repeated("题", 250) + ".docx"; }},
        {"full-width letters are normalised", [](Json& p) { p["sourceFileName"] = "ａｂ.docx"; }},
        {"source of exactly 100 MiB", [](Json& p) { p["sourceFileSize"] = 104'857'600; }},
        {"empty source", [](Json& p) { p["sourceFileSize"] = 0; }},
        {"2 kept and 3 omitted of 5",
         [](Json& p) {
             // 2 kept + 3 omitted = 5, equal to the source count.
             p["sourceItemCount"] = 5;
             p["omittedItemCount"] = 3;
         }},
        {"items removed during the review",
         [](Json& p) {
             // 2 + 3 = 5 is below 10 and still accepted: the gap stands for items the user
             // removed, so the counts need not add up exactly.
             p["sourceItemCount"] = 10;
             p["omittedItemCount"] = 3;
         }},
        {"omitted count absent", [](Json& p) { p.erase("omittedItemCount"); }},
        {"ordinal 5000", [](Json& p) { p["items"][0]["ordinal"] = 5000; }},
        {"diagnostic of 4000 with tab and line breaks",
         [](Json& p) { p["items"][0]["diagnostic"] = "\t\r\n" + repeated("注", 3997); }},
        {"check error awaiting a new check, whatever the status",
         [](Json& p) {
             // A check error is accepted only together with needsCheck; the same error without the
             // flag is refused in the table above. The status plays no part in that rule.
             p["items"][0]["checkError"] = "超时";
             p["items"][0]["needsCheck"] = true;
             p["items"][0]["status"] = "ok";
         }},
        {"earlier item of the batch as candidate",
         [](Json& p) {
             // The payload holds ordinals 1 and 2 while the candidate names 3, and the save is
             // still expected to pass. The ordinal of a batch candidate is thus required but not
             // looked up among the items.
             p["items"][1]["duplicateKind"] = "suspected";
             p["items"][1]["candidate"] = batch_candidate(3);
             p["items"][1]["action"] = "keep";
         }},
        {"active item", [](Json& p) { p["activeItemId"] = p["items"][1]["id"]; }},
        {"5000 items",
         [](Json& p) {
             Json items = Json::array();
             // Unlike the refused list of 5001 copies, this one must pass the duplicate checks, so
             // each item is built anew with its own id and ordinal. The shared question is the one
             // without an image, so no node id repeats.
             for (std::uint32_t i = 1; i <= 5000; ++i) items.push_back(item(p["items"][0]["payload"], i));
             p["items"] = items;
         }},
    };
    for (const auto& c : cases) {
        Json payload = two_items();
        c.change(payload);
        EXPECT_TRUE(Json::parse(save(payload)).contains("ok")) << c.why;
    }
    EXPECT_EQ(ok_value(save(two_items()))["payload"]["omittedItemCount"], 0);
}

TEST(WordImportPayloadChecks, StoredHeaderMustAlreadyBeNormalised) {
    // Calls the validator directly, without the normalising that save does first. An accepted
    // payload gives an empty string, a refused one its message; an empty header leaves the default
    // payload as it is.
    const auto check = [](Json header) {
        Json payload = payload_of(Json::array());
        for (auto& [key, value] : header.items()) payload[key] = value;
        const auto parsed = codec::read_json_text<WordImportDraftPayloadApi>(payload.dump());
        // EXPECT rather than ASSERT, because the ASSERT macros contain a plain return and don't
        // compile in a lambda that returns a string.
        EXPECT_TRUE(parsed) << parsed.error();
        const auto checked = validate_word_import_draft_payload(*parsed);
        return checked ? std::string() : checked.error().message;
    };
    // Save would trim this name and accept it, and it would likewise fold the full-width letter in
    // the next check. The validator must refuse both, since a stored payload should already have
    // the normalised form.
    EXPECT_EQ(check({{"sourceFileName", "a.docx "}}), "批量导入来源文件名必须是已规范化且不含路径的文件名。");
    EXPECT_EQ(check({{"sourceFileName", "ａ.docx"}}), "批量导入来源文件名必须是已规范化且不含路径的文件名。");
    EXPECT_EQ(check({{"parserVersion", " w1"}}), "Word 分析器版本必须是已规范化的短字符串。");
    EXPECT_EQ(check({{"importSessionId", upper(base::new_uuid_v7())}}), "Word 导入会话 ID 必须使用规范 UUID 格式。");
    EXPECT_EQ(check({}), "");
    // The counterpart for incoming names: this function trims and hands back the cleaned value
    // instead of refusing.
    EXPECT_EQ(validate_import_source_file_name("a.docx ").value(), "a.docx");
}

// The candidate's source kind is compared after it was read: an absent kind (read as "question")
// once left a view on a temporary, which only AddressSanitizer saw.
TEST(WordImportPayloadChecks, CandidateSourceKindsReadWhole) {
    struct Case {
        const char* why;
        Json candidate;
        std::string message;
    };
    Json absent_with_ordinal = bank_candidate();
    absent_with_ordinal["sourceOrdinal"] = 2;
    Json unknown = bank_candidate();
    // Forty characters don't fit the inline buffer of the common std::string implementations, so
    // the text lives on the heap. A view that outlived its string would then point at freed
    // memory.
    unknown["sourceKind"] = std::string(40, 'q');
    const std::vector<Case> cases = {
        {"absent kind is a bank question", bank_candidate(), ""},
        {"absent kind refuses an ordinal", absent_with_ordinal, "第 1 项的题库重复候选不应包含批次序号。"},
        {"earlier item of the batch", batch_candidate(3), ""},
        {"long unknown kind", unknown, "第 1 项的重复候选来源无效。"},
    };
    for (const Case& c : cases) {
        const auto parsed = codec::read_json_text<QuestionDuplicateCandidateApi>(c.candidate.dump());
        ASSERT_TRUE(parsed) << c.why << ": " << parsed.error();
        // The index is zero-based and the message counts from one, so index 0 yields "第 1 项".
        const auto checked = validate_duplicate_candidate(*parsed, 0);
        EXPECT_EQ(checked ? std::string() : checked.error().message, c.message) << c.why;
    }
}

// Checks how item rows are derived when a draft belongs to a session. The three items differ in
// what can be resolved: subject and chapter both fit, the subject is unknown, or the chapter
// belongs to another subject.
TEST_F(WordImportDraft, SessionItemsMirrorTheLastSave) {
    const std::string other_subject = ok_value(bank.db.call("create_subject", {{"name", "物理"}})).get<std::string>();
    const std::string other_chapter = bank.add_chapter("力学", other_subject);
    const std::string question = bank.save(bank.draft())["id"];

    // This save names no session, since none exists yet. It creates the draft row whose id
    // add_session() needs.
    const Json first = ok_value(save(two_items()));
    const std::string session = add_session(first["id"].get<std::string>());

    Json one = item(with_image(kNode1), 1);
    one["duplicateKind"] = "exact";
    one["candidate"] = bank_candidate(question);
    one["action"] = "overwrite";
    one["diagnostic"] = "注意";
    Json two = item(bank.draft(), 2);
    // No subject has this id. The row is expected to hold NULL for the subject and for the chapter
    // too, although the chapter exists, while the draft itself is saved without complaint.
    two["payload"]["subjectId"] = base::new_uuid_v7();
    two["selected"] = false;
    two["status"] = "warning";
    two["needsCheck"] = true;
    two["duplicateKind"] = "suspected";
    two["candidate"] = batch_candidate(1);
    Json three = item(bank.draft(), 3);
    // The chapter exists but under the other subject, so the row keeps the subject and stores NULL
    // for the chapter alone.
    three["payload"]["chapterId"] = other_chapter;
    three["needsCheck"] = true;
    three["checkError"] = "超时";
    Json payload = payload_of(Json::array({one, two, three}));
    // Sent in capitals to show that save brings the session id into canonical form before
    // comparing it with the row; the returned record holds the lower-case id.
    payload["importSessionId"] = upper(session);

    // Every disagreement with the session refuses the save and changes nothing.
    const std::string before = stored();
    const std::string differs = "Word 导入草稿与已建立的图片导入会话不一致，请重新打开导入页。";
    // A null id gets a different message from the rest because a session row exists and the
    // payload doesn't name it. The other entries each break agreement in one field, such as a size
    // of 1025 against the stored 1024.
    const struct {
        const char* key;
        Json value;
        std::string message;
    } mismatches[] = {
        {"importSessionId", nullptr, "Word 导入草稿缺少或多出了导入会话，已停止保存。"},
        {"importSessionId", base::new_uuid_v7(), differs},
        {"sourceFileName", "别的.docx", differs},
        {"sourceFileSize", 1025, differs},
        {"parserVersion", "w2", differs},
    };
    for (const auto& m : mismatches) {
        Json changed = payload;
        changed[m.key] = m.value;
        EXPECT_EQ(save(changed), error_of("WORD_IMPORT_SESSION_MISMATCH", m.message)) << m.key;
        EXPECT_EQ(stored(), before) << m.key << ": stored state unchanged";
    }

    const Json record = ok_value(save(payload));
    EXPECT_EQ(record["payload"]["importSessionId"], session);
    EXPECT_EQ(record["createdAt"], first["createdAt"]);
    const std::int64_t now = record["autosavedAt"];
    const std::string subject = bank.subject_id;
    const std::string chapter = bank.chapter_id;
    // Packs each row into one string. ifnull is needed because || with a NULL gives NULL. The
    // comparisons stand in parentheses because || binds tighter than = in SQLite; each yields 1
    // when the time equals that of this save, hence the closing "11".
    const auto rows = bank.db.texts(
        "SELECT source_ordinal || '|' || selected || '|' || ifnull(subject_id, '-') || '|' || ifnull(chapter_id, '-') "
        "|| '|' || validation_json || '|' || duplicate_kind || '|' || ifnull(duplicate_question_id, '-') || '|' || "
        "ifnull(duplicate_action, '-') || '|' || item_status || '|' || ifnull(error_message, '-') || '|' || "
        "json_extract(payload_json, '$.type') || '|' || (created_at_ms = ?) || (updated_at_ms = ?) "
        "FROM word_import_items WHERE session_id = ? ORDER BY source_ordinal",
        now, now, session);
    // item_status is "review" for all three, whatever status the payload gives; that status goes
    // into validation_json. error_message is filled from the diagnostic in the first row and from
    // the check error in the third. The batch candidate leaves duplicate_question_id NULL, as it
    // names no bank question.
    const std::vector<std::string> expected = {
        "1|1|" + subject + "|" + chapter +
            R"(|{"checkError":null,"diagnostic":"注意","needsCheck":false,"status":"ok"}|exact|)" + question +
            "|overwrite|review|注意|single_choice|11",
        R"(2|0|-|-|{"checkError":null,"diagnostic":null,"needsCheck":true,"status":"warning"}|suspected|-|-|review|-|)"
        "single_choice|11",
        "3|1|" + subject +
            R"(|-|{"checkError":"超时","diagnostic":null,"needsCheck":true,"status":"ok"}|none|-|-|review|超时|)"
            "single_choice|11",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(bank.db.texts("SELECT node_id FROM word_import_item_resource_refs"), std::vector<std::string>{kNode1});
    // The session row began as 'parsing' with an update time of 5, so both halves prove that this
    // save touched it.
    EXPECT_EQ(bank.db.value<std::string>("SELECT status || ':' || (updated_at_ms = ?) FROM word_import_sessions", now),
              "reviewing:1");

    // An item dropped from the payload loses its row and its image rows.
    payload["items"].erase(0);
    // The remaining items keep ordinals 2 and 3; nothing is renumbered. The save also passes
    // although the second item's candidate still names ordinal 1, which is now gone.
    ok_value(save(payload));
    EXPECT_EQ(bank.db.texts("SELECT CAST(source_ordinal AS TEXT) FROM word_import_items ORDER BY source_ordinal"),
              (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM word_import_item_resource_refs"), 0);

    // Discarding the draft takes the session and everything under it along.
    payload["items"] = Json::array({one});
    ok_value(save(payload));
    EXPECT_EQ(bank.db.call("delete_word_import_draft"), R"({"ok":null})");
    for (const char* table : {"drafts", "draft_resource_refs", "word_import_sessions", "word_import_items",
                              "word_import_item_resource_refs"})
        EXPECT_EQ(bank.db.value<std::int64_t>(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

// Makes an insert fail part way through a save and expects the old state in full. A draft with
// session, items and images is stored first, so that a save which deletes before it inserts would
// be caught out.
TEST_F(WordImportDraft, FailingInsertKeepsEverythingAsItWas) {
    const Json first = ok_value(save(two_items()));
    const std::string session = add_session(first["id"].get<std::string>());
    Json payload = payload_of(Json::array({item(with_image(kNode1), 1), item(with_image(kNode2), 2)}));
    payload["importSessionId"] = session;
    ok_value(save(payload));
    const std::string before = stored();
    // The counter lives outside the tables that stored() reads, so it can't disturb the
    // comparison.
    bank.db.exec("CREATE TABLE insert_count (n INTEGER)");
    // A failure at the second insert means that one row of the new state has already been written
    // and must be undone as well.
    const struct {
        const char* table;
        int nth;
    } cases[] = {{"draft_resource_refs", 2}, {"word_import_items", 2}, {"word_import_item_resource_refs", 1}};
    // The third item needs a node id of its own, since one node may not appear in two items. It
    // also makes the new payload differ from the stored one.
    payload["items"].push_back(item(with_image("01900000-0000-7000-8000-0000000000b3"), 3));
    for (const auto& c : cases) {
        bank.db.exec("DELETE FROM insert_count");
        bank.db.exec("INSERT INTO insert_count VALUES (0)");
        // The trigger raises the counter before testing it, so the first insert sees 1 and the nth
        // sees n. ABORT undoes just the failing statement; removing what earlier statements of the
        // save wrote is up to the save's own transaction.
        bank.db.exec(std::string("CREATE TRIGGER fail_nth BEFORE INSERT ON ") + c.table +
                     " BEGIN UPDATE insert_count SET n = n + 1; "
                     "SELECT RAISE(ABORT, 'test refusal') WHERE (SELECT n FROM insert_count) = " +
                     std::to_string(c.nth) + "; END");
        const std::string answer = save(payload);
        EXPECT_NE(answer.find("DATABASE_ERROR"), std::string::npos) << c.table << answer;
        EXPECT_EQ(stored(), before) << c.table;
        // Each round creates a trigger of the same name, so the old one must go first. It also
        // lets the final save run unhindered and show that the same payload is valid and the
        // connection still usable.
        bank.db.exec("DROP TRIGGER fail_nth");
    }
    EXPECT_EQ(ok_value(save(payload))["payload"]["items"].size(), 3u);
}

// Changes one stored aspect at a time and reads the draft back. The draft has a session, so that
// deleting the session row leaves the JSON naming something that no longer exists.
TEST_F(WordImportDraft, DamagedRowsReadAsCorruptAndStay) {
    const Json first = ok_value(save(two_items()));
    Json payload = two_items();
    payload["importSessionId"] = add_session(first["id"].get<std::string>());
    ok_value(save(payload));
    const auto corrupted = [](std::string_view message) { return error_of("DRAFT_CORRUPTED", message); };
    // The version case also replaces the JSON with '[]', yet the answer must name the version: the
    // column is checked before the text is read. The time cases fix two rules: autosaved equals
    // updated, and created isn't later than updated.
    const struct {
        std::string alter;
        std::string error;  // a leading '~' asks only that the answer holds the rest
    } cases[] = {
        {"UPDATE drafts SET id = upper(id)", corrupted("Word 导入草稿记录 ID 必须使用规范 UUID 格式。")},
        {"UPDATE drafts SET id = id || ' '",
         corrupted("Word 导入草稿记录 ID 无效：Word 导入草稿记录 ID前后不能包含空白字符。")},
        {"UPDATE drafts SET draft_kind = 'question_create'", corrupted("Word 导入草稿的固定键或类型不正确。")},
        {"UPDATE drafts SET target_question_id = id", corrupted("Word 导入草稿不应关联单道题目或基础内容版本。")},
        {"UPDATE drafts SET base_content_version = 1", corrupted("Word 导入草稿不应关联单道题目或基础内容版本。")},
        {"UPDATE drafts SET payload_schema_version = 2, payload_json = '[]'",
         error_of("DRAFT_SCHEMA_UNSUPPORTED", "Word 导入草稿使用了当前软件不支持的数据版本 2。")},
        {"UPDATE drafts SET autosaved_at_ms = autosaved_at_ms - 1", corrupted("Word 导入草稿的保存时间字段不一致。")},
        {"UPDATE drafts SET created_at_ms = updated_at_ms + 1", corrupted("Word 导入草稿的保存时间字段不一致。")},
        {"UPDATE drafts SET payload_json = json_set(payload_json, '$.extra', 1)", "~Word 导入草稿 JSON 无法读取："},
        {"UPDATE drafts SET payload_json = replace(payload_json, '\"schemaVersion\":1,', "
         "'\"schemaVersion\":1,\"schemaVersion\":1,')",
         "~Word 导入草稿 JSON 无法读取："},
        {"UPDATE drafts SET payload_json = payload_json || ' x'", "~Word 导入草稿 JSON 无法读取："},
        {"UPDATE drafts SET payload_json = json_set(payload_json, '$.schemaVersion', 2)",
         corrupted("Word 导入草稿内容无效：Word 导入草稿仅支持数据版本 1。")},
        {"UPDATE drafts SET source_title = source_title || ' '",
         corrupted("Word 导入草稿 JSON 与数据库中的来源文件名不一致。")},
        {"UPDATE drafts SET source_title = NULL", corrupted("Word 导入草稿 JSON 与数据库中的来源文件名不一致。")},
        {"DELETE FROM word_import_sessions", corrupted("Word 导入草稿 JSON 与数据库中的导入会话不一致。")},
    };
    bank.db.exec("PRAGMA foreign_keys = OFF");
    // CREATE TABLE AS copies the values but no constraints. Only the data is needed, because rows
    // are later put back into the original tables, in the same column order.
    bank.db.exec("CREATE TABLE drafts_copy AS SELECT * FROM drafts");
    bank.db.exec("CREATE TABLE sessions_copy AS SELECT * FROM word_import_sessions");
    for (const auto& c : cases) {
        // Lets the update write values that a CHECK would reject. It is switched back before the
        // read, so the command runs under normal settings.
        bank.db.exec("PRAGMA ignore_check_constraints = 1");
        bank.db.exec(c.alter);
        bank.db.exec("PRAGMA ignore_check_constraints = 0");
        // Taken after the damage, since the point is that the damaged row survives the read
        // unrepaired.
        const std::string rows = stored();
        const std::string answer = bank.db.call("get_word_import_draft");
        if (c.error.starts_with("~")) {
            EXPECT_NE(answer.find("DRAFT_CORRUPTED"), std::string::npos) << c.alter << answer;
            EXPECT_NE(answer.find(c.error.substr(1)), std::string::npos) << c.alter << answer;
        } else {
            EXPECT_EQ(answer, c.error) << c.alter;
        }
        EXPECT_EQ(stored(), rows) << c.alter << ": a read changes nothing";
        // Restores both tables after each case, so damage doesn't add up and the next message
        // comes from its own change alone.
        bank.db.exec("DELETE FROM drafts");
        bank.db.exec("INSERT INTO drafts SELECT * FROM drafts_copy");
        bank.db.exec("DELETE FROM word_import_sessions");
        bank.db.exec("INSERT INTO word_import_sessions SELECT * FROM sessions_copy");
    }
    bank.db.exec("PRAGMA foreign_keys = ON");
    // A successful read of the restored rows shows that the refusals came from the alterations and
    // not from the copying.
    EXPECT_TRUE(Json::parse(bank.db.call("get_word_import_draft")).contains("ok"));
}

// Save also inspects the row it is about to replace. Its answers differ from those of a read: a
// foreign draft_kind is a key conflict here but corruption there. Writing over the row would
// destroy data of another workflow or evidence of the damage.
TEST_F(WordImportDraft, SavingOverAForeignOrDamagedRowIsRefused) {
    ok_value(save(two_items()));
    const struct {
        const char* alter;
        std::string error;
    } cases[] = {
        {"UPDATE drafts SET draft_kind = 'question_create'",
         error_of("DRAFT_KEY_CONFLICT", "Word 导入草稿保存位置已被其他工作流程占用，请重启软件后重试。")},
        {"UPDATE drafts SET id = upper(id)", error_of("DRAFT_CORRUPTED", "Word 导入草稿记录 ID 不是规范 UUID 格式。")},
        {"UPDATE drafts SET id = 'x' || substr(id, 2)",
         error_of("DRAFT_CORRUPTED", "草稿记录 ID 无效：Word 导入草稿记录 ID无效。")},
    };
    bank.db.exec("CREATE TABLE drafts_copy AS SELECT * FROM drafts");
    for (const auto& c : cases) {
        bank.db.exec(c.alter);
        // Taken anew in each round, because the alteration itself has changed the row.
        const std::string before = stored();
        EXPECT_EQ(save(two_items()), c.error) << c.alter;
        EXPECT_EQ(stored(), before) << c.alter << ": stored state unchanged";
        bank.db.exec("DELETE FROM drafts");
        bank.db.exec("INSERT INTO drafts SELECT * FROM drafts_copy");
    }
}

TEST_F(WordImportDraft, SixtyFourMiBExactlyAndOneByteMore) {
    // 33 stems of about 2 MB, topped up in the first item's answer to exactly 64 MiB of JSON.
    Json items = Json::array();
    // 33 stems of 2,000,007 bytes come to 66,000,231, about 1.1 million short of 67,108,864. The
    // rest of the JSON takes a small part of that gap, which leaves room to hit the limit exactly.
    for (std::uint32_t i = 1; i <= 33; ++i) {
        Json draft = bank.draft();
        draft["stem"] =
            Json{{"schemaVersion", 1}, {"html", "<p>" + std::string(2'000'000, 'a') + "</p>"}, {"plainText", ""}};
        items.push_back(item(draft, i));
    }
    Json payload = payload_of(items);
    // Measures the text after a round trip through the typed payload, as the limit applies to the
    // encoded form and not to what dump() happens to produce.
    const auto encoded_size = [](const Json& p) {
        return codec::to_json_text(codec::read_json_text<WordImportDraftPayloadApi>(p.dump()).value()).size();
    };
    // The subtraction is unsigned: a payload already over the limit would wrap round to a huge
    // number, which the next assertion catches before a string of that length is requested.
    const std::size_t missing = kWordImportDraftLimit - encoded_size(payload);
    ASSERT_LT(missing, 2'000'000u);
    Json& answer = payload["items"][0]["payload"]["answer"];
    // An 'a' needs no escaping in JSON, so each one adds exactly one byte to the encoded text.
    answer["html"] = answer["html"].get<std::string>() + std::string(missing, 'a');
    ASSERT_EQ(encoded_size(payload), kWordImportDraftLimit);
    ok_value(save(payload));
    // length() counts characters for text but bytes for a blob, and the payload contains Chinese
    // characters of several bytes, hence the cast.
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT length(CAST(payload_json AS BLOB)) FROM drafts"),
              static_cast<std::int64_t>(kWordImportDraftLimit));

    const std::string before = stored();
    answer["html"] = answer["html"].get<std::string>() + "a";
    EXPECT_EQ(save(payload), error_of("VALIDATION_ERROR", "Word 导入草稿数据超过 64 MB 安全上限。"));
    EXPECT_EQ(stored(), before) << "stored state unchanged";

    // Reading back: white space after the value counts towards the limit too.
    bank.db.exec("UPDATE drafts SET payload_json = payload_json || ' '");
    EXPECT_EQ(bank.db.call("get_word_import_draft"),
              error_of("DRAFT_CORRUPTED", "Word 导入草稿 JSON 超过 64 MB 安全上限。"));
}

// Moves the stored times an hour ahead (3,600,000 ms) instead of turning the clock back, which
// looks the same to the next save. All three are set alike, so the row itself still satisfies the
// time rules of a read.
TEST_F(WordImportDraft, ASaveAfterTheClockWentBackStaysReadable) {
    const Json first = ok_value(save(two_items()));
    const std::int64_t future = first["createdAt"].get<std::int64_t>() + 3'600'000;
    bank.db.exec("UPDATE drafts SET created_at_ms = ?, autosaved_at_ms = ?, updated_at_ms = ?", future, future, future);
    const Json again = ok_value(save(two_items()));
    // The save must not fall behind the stored creation time. Using the present time would leave
    // createdAt an hour after updatedAt, and the read below would report the draft as corrupt.
    EXPECT_EQ(again["updatedAt"], future);
    EXPECT_EQ(again["autosavedAt"], future);
    EXPECT_TRUE(Json::parse(bank.db.call("get_word_import_draft")).contains("ok"));
}

}  // namespace
}  // namespace kevrano::api
