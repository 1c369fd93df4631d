// Cloud versions holding values the bank's tables or its picture store refuse, or derived texts
// no content holds, through the real kevrano-host against the service double: each is refused in
// the teacher's words or made over from its content, the rest of its page goes in, the next sync
// succeeds and the bank keeps what it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloud/cloud_fixture.hpp"
#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

constexpr char kForged[] = "<script>alert(1)</script>\u202E伪造文字";

// One computer with a picture question under a subject, a chapter and a tag, all on the service.
class PulledFields : public testing::Test {
protected:
    void SetUp() override {
        here_.sign_up("teacher");
        filed_ = file_taxonomy_and_picture(here_, test::png(3, 2));
        question_ = save_picture_question(here_, filed_);
        const Json first = here_.sync();
        ASSERT_EQ(first["conflictCount"], 0) << first.dump();
    }

    Json service_payload(const std::string& kind, const std::string& id) {
        return test::sync_scenarios::service_payload(service_, kind, id);
    }
    void publish(const std::string& kind, const std::string& id, const Json& payload) {
        test::sync_scenarios::publish(service_, kind, id, payload);
    }
    void publish_tag(const std::string& name) {
        const std::string id = base::new_uuid_v7();
        publish("tag", id, {{"id", id}, {"name", name}, {"nameKey", name}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
    }

    // What the bank holds of the question, its picture and its chapter, the search texts and the
    // fingerprint included, and the picture's file.
    std::string bank() {
        // A slot by what it holds, whatever the order of its members.
        const auto slot = [](const std::string& column) {
            return "json_extract(" + column + ", '$.schemaVersion') || json_extract(" + column +
                   ", '$.html') || json_extract(" + column + ", '$.plainText')";
        };
        const std::string rows = here_.value<std::string>(
            "SELECT (SELECT group_concat(question_type || subject_id || chapter_id || content_schema_version || " +
            slot("stem_json") + " || " + slot("answer_json") + " || " + slot("explanation_json") +
            " || stem_plain || '/' || options_plain || '/' || answer_plain || '/' || explanation_plain || '/' || "
            "tags_plain || '/' || fingerprint_version || hex(exact_fingerprint) || content_version || "
            "created_at_ms || updated_at_ms, '|') FROM questions) || "
            "(SELECT group_concat(id || position || " +
            slot("content_json") +
            " || plain_text, '|') FROM question_options) || "
            "(SELECT group_concat(resource_id || content_slot || node_id, '|') FROM question_resource_refs) || "
            "(SELECT group_concat(tag_id, '|') FROM question_tags) || "
            "(SELECT group_concat(hex(sha256) || resource_kind || mime_type || storage_rel_path || "
            "original_filename || byte_size || ifnull(intrinsic_width_px, '-') || ifnull(intrinsic_height_px, '-') || "
            "availability_status, '|') FROM resources) || "
            "(SELECT group_concat(name || sort_order || created_at_ms || updated_at_ms, '|') FROM chapters)");
        const std::string rel = here_.value<std::string>("SELECT storage_rel_path FROM resources");
        return rows + "\n" + base::sha256_hex(test::read_bytes(here_.data_root() / "resources" / rel));
    }
    // The entity as the service holds it after the publication, as a page would carry it.
    Json published(const std::string& kind, const std::string& id, const Json& payload) {
        publish(kind, id, payload);
        const Json held = service_.control("entities", {{"account", "teacher"}});
        for (const Json& entity : held["entities"]) {
            if (entity["entityKind"] == kind && entity["entityId"] == id) return entity;
        }
        ADD_FAILURE() << kind << " " << id << " is not on the service";
        return Json();
    }
    // `text` with the JSON text `literal` in place of its "@@".
    static std::string with_literal(std::string text, const std::string& literal) {
        return text.replace(text.find("\"@@\""), 4, literal);
    }
    // The service's own digest of the digits of `payload` with `literal` in place of its "@@", as an
    // honest service takes it.
    static std::string literal_digest(const Json& payload, const std::string& literal) {
        return base::sha256_hex(with_literal(codec::canonical_json_text(payload), literal));
    }
    void keep_local(const Json& conflict) {
        here_.ok("resolve_cloud_sync_conflict", {{"request", {{"id", conflict["id"]}, {"resolution", "keep_local"}}}});
    }
    std::int64_t found_by_keyword(const std::string& keyword) {
        const Json page = here_.ok("list_questions", {{"filters", {{"keyword", keyword}, {"pageSize", 10}}}});
        return page["total"].get<std::int64_t>();
    }

    test::CloudDouble service_;
    Computer here_{service_};
    Filed filed_;
    std::string question_;
};

TEST_F(PulledFields, EachFieldTheBankWouldRefuseIsAConflictAndWhatItDerivesItDerives) {
    using Spoil = std::function<void(Json&)>;
    struct Case {
        std::string name;
        std::string kind;  // "question", "resource" or "chapter"
        Spoil spoil;
        // Where the conflict's message names the reason; none where the version is taken with
        // what this computer derives of it.
        std::string reason;
    };
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>";
    const std::vector<Case> cases = {
        {"a negative time", "question", [](Json& q) { q["createdAtMs"] = -1; }, "时间无效"},
        {"content version 0", "question", [](Json& q) { q["contentVersion"] = 0; }, "内容版本无效"},
        {"a negative sort order", "chapter", [](Json& c) { c["sortOrder"] = -1; }, "排序值无效"},
        {"a negative width", "resource", [](Json& r) { r["intrinsicWidthPx"] = -3; }, "图片尺寸无效"},
        {"a width of 2^62", "resource", [](Json& r) { r["intrinsicWidthPx"] = std::int64_t{1} << 62; }, "图片尺寸无效"},
        {"a height past the store's 20,000", "resource", [](Json& r) { r["intrinsicHeightPx"] = 20'001; },
         "图片尺寸无效"},
        {"an unknown kind", "resource", [](Json& r) { r["resourceKind"] = "video"; }, "资源类型不受支持"},
        {"a wrong byte size", "resource", [](Json& r) { r["byteSize"] = r["byteSize"].get<std::int64_t>() + 1; },
         "图片大小与内容不符"},
        {"an SVG with a script labelled PNG", "resource",
         [&](Json& r) {
             r["dataBase64"] = base::base64_encode(svg);
             r["sha256Hex"] = base::sha256_hex(svg);
             r["byteSize"] = svg.size();
         },
         "不是有效的 PNG 或 JPEG"},
        {"forged plain texts", "question",
         [](Json& q) {
             for (const char* member : {"stemPlain", "optionsPlain", "answerPlain", "explanationPlain", "tagsPlain"}) {
                 q[member] = kForged;
             }
             q["options"][0]["plainText"] = kForged;
         },
         ""},
        {"a forged fingerprint", "question",
         [](Json& q) {
             q["exactFingerprintHex"] = std::string(64, 'f');
             q["fingerprintVersion"] = 2;
         },
         ""},
    };
    const std::string before = bank();
    ASSERT_EQ(found_by_keyword("看图"), 1);
    int tags = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = c.kind == "question"   ? question_
                               : c.kind == "resource" ? filed_.resource
                                                      : filed_.chapter;
        const Json held = service_payload(c.kind, id);
        Json payload = held;
        c.spoil(payload);
        // A version whose content equals this computer's is no conflict whatever its times and
        // versions, so a refused question also carries another answer.
        if (c.kind == "question" && !c.reason.empty()) {
            payload["answer"] = {{"schemaVersion", 1}, {"html", "<p>云端答案</p>"}, {"plainText", "云端答案"}};
        }
        publish(c.kind, id, payload);
        const std::string tag = "同页标签" + std::to_string(++tags);
        publish_tag(tag);

        const Json result = here_.sync();
        EXPECT_EQ(result["conflictCount"], c.reason.empty() ? 0 : 1) << result.dump();
        EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE name = ?", tag), 1) << "the rest";
        EXPECT_EQ(bank(), before);
        EXPECT_EQ(found_by_keyword("伪造文字"), 0);
        const Json conflicts = here_.ok("list_cloud_sync_conflicts");
        if (!c.reason.empty()) {
            ASSERT_EQ(conflicts.size(), 1u);
            const std::string message = conflicts[0]["message"];
            const std::string named = c.kind == "question"   ? "云端的题目“看图”"
                                      : c.kind == "resource" ? "云端的图片“图.png”"
                                                             : "云端的章节“函数”";
            EXPECT_EQ(message.rfind(named + "未写入本机：", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_TRUE(message.ends_with("本机内容保持不变。")) << message;
            keep_local(conflicts[0]);
        } else {
            EXPECT_EQ(conflicts.size(), 0u) << conflicts.dump();
        }

        // The next sync succeeds and sends this computer's version back.
        const Json next = here_.sync();
        EXPECT_EQ(next["conflictCount"], 0) << next.dump();
        EXPECT_EQ(here_.ok("list_cloud_sync_conflicts").size(), 0u);
        EXPECT_EQ(bank(), before);
        if (c.kind != "resource") {
            EXPECT_EQ(service_payload(c.kind, id), held) << "this computer's version went back";
        } else {
            // A picture the service holds is never sent again: the service takes its own back.
            publish(c.kind, id, held);
            EXPECT_EQ(here_.sync()["conflictCount"], 0);
            EXPECT_EQ(bank(), before);
        }
    }
    EXPECT_EQ(service_payload("question", question_)["stemPlain"], "看图");
    EXPECT_EQ(found_by_keyword("看图"), 1);
    EXPECT_EQ(found_by_keyword("易错"), 1);
}

// A computer of the previous version stores the tags' names a question's payload carries and
// searches by them: they go up with the question, yet a tag's rename sends the tag alone.
TEST_F(PulledFields, TagNamesGoWithTheQuestionForOlderVersionsYetARenameSendsOnlyTheTag) {
    const Json sent = service_payload("question", question_);
    EXPECT_EQ(sent["tagsPlain"], "易错") << "what an older version finds the question by";
    here_.ok("update_tag", {{"id", filed_.tag}, {"name", "难题"}});
    EXPECT_EQ(found_by_keyword("难题"), 1);
    const Json renamed = here_.sync();
    EXPECT_EQ(renamed["uploadedCount"], 1) << renamed.dump();
    EXPECT_EQ(service_payload("question", question_), sent) << "the question is not sent again";
    EXPECT_EQ(here_.sync()["uploadedCount"], 0);

    // A question from an older version, its digest taken over the names it carries: pulled,
    // found here by its tag's name as this bank holds it, and never sent back.
    Json older = sent;
    const std::string id = base::new_uuid_v7();
    older["id"] = id;
    ASSERT_EQ(older["tagsPlain"], "易错");
    for (const char* list : {"options", "tags", "resourceRefs"}) {
        for (Json& item : older[list]) {
            item["questionId"] = id;
            if (item.contains("id")) item["id"] = base::new_uuid_v7();
        }
    }
    publish("question", id, older);
    const Json pulled = here_.sync();
    EXPECT_EQ(pulled["pulledCount"], 1) << pulled.dump();
    EXPECT_EQ(pulled["uploadedCount"], 0) << pulled.dump();
    EXPECT_EQ(pulled["conflictCount"], 0) << pulled.dump();
    EXPECT_EQ(found_by_keyword("难题"), 2) << "by the name this bank holds";
    EXPECT_EQ(found_by_keyword("易错"), 0);
    EXPECT_EQ(here_.sync()["uploadedCount"], 0);
}

// A computer of the previous version sends back a question it pulled with the tags' names emptied,
// or under names it held then: equal to the agreed version but for those names, it is neither
// written here nor sent up again, and the service keeps that computer's revision.
TEST_F(PulledFields, AVersionEqualButForTheTagNamesIsNeitherAppliedNorUploaded) {
    const std::string before = bank();
    const Json sent = service_payload("question", question_);
    ASSERT_EQ(sent["tagsPlain"], "易错");
    for (const char* names : {"", "旧名称", "易错 难题"}) {
        SCOPED_TRACE(names);
        Json older = sent;
        older["tagsPlain"] = names;
        const std::int64_t revision = published("question", question_, older)["revision"];
        const Json pulled = here_.sync();
        EXPECT_EQ(pulled["uploadedCount"], 0) << pulled.dump();
        EXPECT_EQ(pulled["conflictCount"], 0) << pulled.dump();
        EXPECT_EQ(bank(), before) << "the question is not written again";
        EXPECT_EQ(found_by_keyword("易错"), 1);
        EXPECT_EQ(here_.sync()["uploadedCount"], 0);
        const Json held = service_.control("entities", {{"account", "teacher"}});
        for (const Json& entity : held["entities"]) {
            if (entity["entityKind"] == "question" && entity["entityId"] == question_) {
                EXPECT_EQ(entity["revision"], revision) << "nothing went up over it";
            }
        }
    }
}

// A pulled value the reader cannot hold costs its own entity: the changes around it in its page
// go in, it waits as a conflict that says why (or is left out when it names no entity), and the
// next sync runs.
TEST_F(PulledFields, AValueThisComputerCannotHoldCostsItsOwnEntityOnly) {
    struct Case {
        std::string name;
        std::string literal;  // in place of the question's contentVersion
        std::string reason;   // none: the change names no entity
        bool named = true;
    };
    const std::string deep300 = std::string(300, '[') + std::string(300, ']');
    const std::string deep20000 = std::string(20'000, '[') + std::string(20'000, ']');
    const std::vector<Case> cases = {
        {"nested 300 deep", deep300, "其中的内容嵌套层数过多，本机无法保存。"},
        {"nested 20,000 deep", deep20000, "其中的内容嵌套层数过多，本机无法保存。"},
        {"a contentVersion of 2^64", "18446744073709551616", "其中有超出本机能保存范围的数值。"},
        {"NaN", "NaN", "其中有不是有效数字的数值。"},
        {"1e999", "1e999", "其中有超出本机能保存范围的数值。"},
        {"a lone surrogate", R"("\ud800")", "其中有无法识别的文字编码。"},
        {"no entity named", deep300, "", false},
    };
    const std::string before = bank();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tag = [&](const std::string& name) {
            const std::string id = base::new_uuid_v7();
            return published("tag", id,
                             {{"id", id}, {"name", name}, {"nameKey", name}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
        };
        const std::string first_tag = "前一项" + std::to_string(++round), last_tag = "后一项" + std::to_string(round);
        const Json first = tag(first_tag);
        Json payload = service_payload("question", question_);
        const Json held = published("question", question_, payload);
        const Json last = tag(last_tag);

        payload["contentVersion"] = "@@";
        const std::string digest = literal_digest(payload, c.literal);
        const std::string bad = Json{{"entityKind", c.named ? "question" : "题目"},
                                     {"entityId", question_},
                                     {"revision", held["revision"]},
                                     {"changeCursor", held["changeCursor"]},
                                     {"deleted", false},
                                     {"payload", "@@"},
                                     {"contentHash", digest}}
                                    .dump();
        const std::string page = R"({"changes":[)" + first.dump() + "," +
                                 std::string(bad).replace(bad.find("\"@@\""), 4,
                                                          with_literal(codec::json_value_text(payload), c.literal)) +
                                 "," + last.dump() + R"(],"nextCursor":)" + last["changeCursor"].dump() +
                                 R"(,"hasMore":false})";
        service_.force("/api/v1/sync/pull", Json::array({{{"status", 200}, {"body", page}}}));

        const Json result = here_.sync();
        EXPECT_EQ(result["conflictCount"], c.named ? 1 : 0) << result.dump();
        for (const std::string& name : {first_tag, last_tag}) {
            EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE name = ?", name), 1) << name;
        }
        EXPECT_EQ(bank(), before);
        const Json conflicts = here_.ok("list_cloud_sync_conflicts");
        if (c.named) {
            ASSERT_EQ(conflicts.size(), 1u) << conflicts.dump();
            const std::string message = conflicts[0]["message"];
            EXPECT_EQ(message, "云端的题目未写入本机：" + c.reason + "本机内容保持不变。") << message;
            // Nothing of the cloud's version is here to take: the local one may be kept.
            const Json shown = here_.ok("describe_cloud_sync_conflicts");
            ASSERT_EQ(shown.size(), 1u) << shown.dump();
            EXPECT_EQ(shown[0]["choices"], Json::array({"keep_local"})) << shown.dump();
            EXPECT_NE(shown[0]["note"].get<std::string>().find(c.reason), std::string::npos) << shown.dump();
            keep_local(conflicts[0]);
        } else {
            EXPECT_EQ(conflicts.size(), 0u) << conflicts.dump();
        }
        const Json next = here_.sync();
        EXPECT_EQ(next["conflictCount"], 0) << next.dump();
        EXPECT_EQ(bank(), before);
    }
}

// The teacher kept the local version over a cloud one this computer cannot hold, and the service
// holds such a version still when it goes up: the push answer's version costs that question alone,
// the other question of its batch goes up, and every later sync runs.
TEST_F(PulledFields, AVersionThisComputerCannotHoldInAPushAnswerCostsItsOwnEntityOnly) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "answers written over as text");
    struct Case {
        std::string name;
        std::string literal;  // in place of the question's contentVersion
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a contentVersion of 2^64", "18446744073709551616", "其中有超出本机能保存范围的数值。"},
        {"nested 300 deep", std::string(300, '[') + std::string(300, ']'), "其中的内容嵌套层数过多，本机无法保存。"},
    };
    const auto unheld_message = [](const Case& c) { return "云端的题目未写入本机：" + c.reason + "本机内容保持不变。"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A pulled version that cannot be held, which the teacher keeps the local one over.
        Json payload = service_payload("question", question_);
        const Json held = published("question", question_, payload);
        payload["contentVersion"] = "@@";
        const std::string digest = literal_digest(payload, c.literal);
        // A page of the service's version as it holds it, the literal in place of its payload's "@@".
        const auto page_of = [&](Json entity) {
            entity["payload"] = "@@";
            entity["contentHash"] = digest;
            const std::string change =
                with_literal(entity.dump(), with_literal(codec::json_value_text(payload), c.literal));
            return Json::array({{{"status", 200},
                                 {"body", R"({"changes":[)" + change + R"(],"nextCursor":)" +
                                              entity["changeCursor"].dump() + R"(,"hasMore":false})"}}});
        };
        service_.force("/api/v1/sync/pull", page_of(held));
        ASSERT_EQ(here_.sync()["conflictCount"], 1);
        Json conflicts = here_.ok("list_cloud_sync_conflicts");
        ASSERT_EQ(conflicts.size(), 1u) << conflicts.dump();
        keep_local(conflicts[0]);

        // Meanwhile the service took another such version, which the stale push's answer carries;
        // the pull brings nothing new.
        const Json later = published("question", question_, payload);
        service_.force("/api/v1/sync/pull",
                       Json::array({{{"status", 200},
                                     {"body", R"({"changes":[],"nextCursor":)" + held["changeCursor"].dump() +
                                                  R"(,"hasMore":false})"}}}));
        service_.force("/api/v1/sync/push",
                       Json::array({{{"replace", Json::array({Json::array({"\"@@\"", c.literal}),
                                                              Json::array({later["contentHash"], digest})})}}}));
        const std::string other = save_picture_question(here_, filed_);
        const Json pushed = here_.sync();
        EXPECT_EQ(pushed["conflictCount"], 1) << pushed.dump();
        EXPECT_FALSE(service_payload("question", other).is_null());
        conflicts = here_.ok("list_cloud_sync_conflicts");
        ASSERT_EQ(conflicts.size(), 1u) << conflicts.dump();
        EXPECT_EQ(conflicts[0]["message"], unheld_message(c)) << conflicts.dump();

        // The next sync, which pulls that version, runs; the local version, kept once more, goes up
        // over the service's.
        service_.force("/api/v1/sync/pull", page_of(later));
        here_.sync();
        conflicts = here_.ok("list_cloud_sync_conflicts");
        ASSERT_EQ(conflicts.size(), 1u) << conflicts.dump();
        keep_local(conflicts[0]);
        const Json kept = here_.sync();
        EXPECT_EQ(kept["conflictCount"], 0) << kept.dump();
        EXPECT_TRUE(service_payload("question", question_)["contentVersion"].is_number_integer());
    }
}

// A name key is the name's, made here: a key sent beside a name never lets two tags of one name
// stand apart on this computer.
TEST_F(PulledFields, AForgedNameKeyIsMadeAgainFromTheName) {
    const std::string id = base::new_uuid_v7();
    publish("tag", id, {{"id", id}, {"name", "易错"}, {"nameKey", "forged-key"}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
    const std::string other = base::new_uuid_v7();
    publish("tag", other, {{"id", other}, {"name", "甲标签"}, {"nameKey", "甲"}, {"createdAtMs", 1}, {"updatedAtMs", 1}});
    here_.sync();
    EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE name = '易错'"), 1);
    EXPECT_EQ(here_.value<std::string>("SELECT name_key FROM tags WHERE name = '甲标签'"), "甲标签");
    here_.ok("create_tag", {{"name", "甲"}});
    EXPECT_EQ(here_.value<std::int64_t>("SELECT COUNT(*) FROM tags WHERE name_key = '甲'"), 1);
}

}  // namespace
}  // namespace kevrano::api::cloud
