#include <gtest/gtest.h>

#include "paper_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::error_of;
using test::ok_value;
using test::PaperBank;

constexpr std::string_view kConflict = "这份试卷已在其他窗口中更新，请重新打开后再操作。";

// A paper row written directly, with the times that decide the order.
std::string add_paper(PaperBank& bank, std::string_view title, std::string_view status, std::int64_t updated,
                      std::optional<std::int64_t> saved, std::string id = base::new_uuid_v7()) {
    bank.db.exec(
        "INSERT INTO papers (id, title, composition_mode, paper_status, created_at_ms, updated_at_ms, "
        "saved_at_ms) VALUES (?, ?, 'manual', ?, 1, ?, ?)",
        id, title, status, updated, saved);
    return id;
}

Json list(PaperBank& bank, Json filters) { return ok_value(bank.db.call("list_papers", {{"filters", filters}})); }

std::vector<std::string> titles(const Json& page) {
    std::vector<std::string> out;
    for (const auto& item : page["items"]) out.push_back(item["title"]);
    return out;
}

TEST(ListPapers, PagingClampsAndOrdering) {
    PaperBank bank;
    add_paper(bank, "saved-early", "saved", 900, 200);
    add_paper(bank, "draft", "draft", 300, std::nullopt);
    add_paper(bank, "tie-b", "draft", 100, std::nullopt, "00000000-0000-7000-8000-00000000000b");
    add_paper(bank, "tie-a", "saved", 999, 100, "00000000-0000-7000-8000-00000000000a");
    const Json all = list(bank, Json::object());
    EXPECT_EQ(all["page"], 1);
    EXPECT_EQ(all["pageSize"], 50);
    EXPECT_EQ(all["total"], 4);
    EXPECT_EQ(titles(all), (std::vector<std::string>{"draft", "saved-early", "tie-a", "tie-b"}));
    EXPECT_EQ(all["items"][0]["questionCount"], 0);
    const struct {
        Json filters;
        int page, page_size;
        std::vector<std::string> titles;
    } cases[] = {
        {{{"page", 0}, {"pageSize", 0}}, 1, 1, {"draft"}},
        {{{"page", 2}, {"pageSize", 1}}, 2, 1, {"saved-early"}},
        {{{"pageSize", 501}}, 1, 500, {"draft", "saved-early", "tie-a", "tie-b"}},
        {{{"pageSize", 100000}, {"status", "saved"}}, 1, 500, {"saved-early", "tie-a"}},
        {{{"page", 9}}, 9, 50, {}},
    };
    for (const auto& c : cases) {
        const Json page = list(bank, c.filters);
        EXPECT_EQ(page["page"], c.page) << c.filters;
        EXPECT_EQ(page["pageSize"], c.page_size) << c.filters;
        EXPECT_EQ(titles(page), c.titles) << c.filters;
        EXPECT_EQ(page["total"], c.filters.contains("status") ? 2 : 4) << c.filters;
    }
    for (const char* status : {"All", "saved ", ""}) {
        EXPECT_EQ(bank.db.call("list_papers", {{"filters", {{"status", status}}}}),
                  error_of("VALIDATION_ERROR", "试卷列表状态筛选无效。"))
            << status;
    }
}

TEST(ListPapers, KeywordCases) {
    PaperBank bank;
    add_paper(bank, "2024 期中考试", "draft", 1, std::nullopt);
    add_paper(bank, "abc 单元", "draft", 2, std::nullopt);
    add_paper(bank, "x_y%", "draft", 3, std::nullopt);
    const struct {
        const char* keyword;
        std::vector<std::string> titles;
    } cases[] = {
        {"   ", {"x_y%", "abc 单元", "2024 期中考试"}},  // blanks apply no filter
        {"\u3000期中 ", {"2024 期中考试"}},              // trimmed, ideographic space included
        {"ＡＢ", {"abc 单元"}},                          // NFKC, then LIKE ignores ASCII case
        {"%", {"x_y%", "abc 单元", "2024 期中考试"}},    // LIKE meaning kept
        {"a_c", {"abc 单元"}},
        {"期末", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titles(list(bank, {{"keyword", c.keyword}})), c.titles) << c.keyword;
    }
    // Up to the longest pattern SQLite takes, and past it the area's own words, not SQLite's.
    EXPECT_EQ(titles(list(bank, {{"keyword", std::string(49'998, '%')}})).size(), 3u);
    EXPECT_EQ(bank.db.call("list_papers", {{"filters", {{"keyword", std::string(60'000, 'a')}}}}),
              error_of("VALIDATION_ERROR", "试卷搜索关键词过长，请缩短后重试。"));
}

TEST(GetPaper, MissingIdsAndCorruptionInOrder) {
    PaperBank bank;
    auto& db = bank.db;
    EXPECT_EQ(db.call("get_paper", {{"id", base::new_uuid_v7()}}), R"({"ok":null})");
    EXPECT_EQ(db.call("get_paper", {{"id", "not a uuid"}}), R"({"ok":null})");
    Json paper = PaperBank::paper({bank.save(bank.draft("一"))});
    paper["compositionMode"] = "automatic";
    paper["generationConfig"] = Json::object();
    paper["layout"] = test::valid_layout();
    const std::string id = bank.save_paper(paper)["id"];
    EXPECT_EQ(ok_value(db.call("get_paper", {{"id", id}}))["generationConfig"],
              Json({{"subjectId", nullptr}, {"chapterIds", Json::array()}, {"questionTypeCounts", Json::object()}}));
    const auto answer = [&] { return Json::parse(db.call("get_paper", {{"id", id}})); };
    // Spoil all three stored texts; the read reports the snapshot first, then settings, then layout.
    db.exec("PRAGMA ignore_check_constraints = 1");
    db.exec("UPDATE papers SET layout_json = '{' WHERE id = ?", id);
    db.exec("UPDATE papers SET generation_config_json = '[' WHERE id = ?", id);
    db.exec("UPDATE paper_items SET snapshot_json = '{' WHERE paper_id = ?", id);
    EXPECT_EQ(answer()["err"]["code"], "PAPER_SNAPSHOT_CORRUPTED");
    db.exec("UPDATE paper_items SET snapshot_json = '{}' WHERE paper_id = ?", id);
    EXPECT_EQ(answer()["err"]["code"], "PAPER_SNAPSHOT_CORRUPTED");
    db.exec("DELETE FROM paper_items WHERE paper_id = ?", id);
    EXPECT_EQ(answer()["err"]["code"], "PAPER_GENERATION_CONFIG_CORRUPTED");
    db.exec("UPDATE papers SET composition_mode = 'manual' WHERE id = ?", id);
    EXPECT_EQ(answer()["err"]["code"], "PAPER_LAYOUT_CORRUPTED");
    EXPECT_TRUE(answer()["err"]["message"].get<std::string>().starts_with("试卷排版 JSON 无法读取："));
}

TEST(DeletePapers, ChecksAllOrNothingAndLogRows) {
    PaperBank bank;
    auto& db = bank.db;
    const std::string image = base::new_uuid_v7();
    db.exec(
        "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
        "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', ?, 1, 1)",
        image, "images/" + image + ".png");
    Json question = bank.save(bank.draft("一"));
    question["resourceRefs"] = Json::array(
        {{{"nodeId", base::new_uuid_v7()}, {"resourceId", image}, {"contentSlot", "stem"}, {"optionId", nullptr}}});
    const std::string a = bank.save_paper(PaperBank::paper({question}))["id"];
    const std::string b = bank.save_paper(PaperBank::paper())["id"];
    const std::string c = bank.save_paper(PaperBank::paper())["id"];
    std::string upper_c = c;
    for (char& ch : upper_c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const auto request = [](std::string id, std::int64_t version) {
        return Json{{"id", std::move(id)}, {"baseRowVersion", version}};
    };
    Json too_many = Json::array();
    for (int i = 0; i < 501; ++i) too_many.push_back(request(a, 1));
    const struct {
        const char* why;
        Json requests;
        std::string answer;
    } refusals[] = {
        {"501 requests", too_many, error_of("VALIDATION_ERROR", "一次最多删除 500 份试卷。")},
        {"id not a UUID", Json::array({request(a, 1), request("x", 1)}),
         error_of("VALIDATION_ERROR", "试卷 ID 无效。")},
        {"same text twice", Json::array({request(a, 1), request(a, 2)}),
         error_of("VALIDATION_ERROR", "批量删除中包含重复的试卷。")},
        {"another written form finds no row", Json::array({request(c, 1), request(upper_c, 1)}),
         error_of("PAPER_NOT_FOUND", "找不到要删除的试卷。")},
        {"third one stale", Json::array({request(a, 1), request(b, 1), request(c, 2)}),
         error_of("PAPER_VERSION_CONFLICT", kConflict)},
    };
    for (const auto& r : refusals) {
        const std::string before = bank.paper_tables();
        EXPECT_EQ(db.call("delete_papers", {{"requests", r.requests}}), r.answer) << r.why;
        EXPECT_EQ(bank.paper_tables(), before) << r.why;
    }
    EXPECT_TRUE(db.call("delete_papers", {{"requests", Json::array({{{"id", a}, {"baseRowVersion", 1}, {"x", 1}}})}})
                    .starts_with(R"({"err":"invalid args `requests`)"));
    const std::int64_t logs = db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs");
    EXPECT_EQ(db.call("delete_papers", {{"requests", Json::array()}}), R"({"ok":null})");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), logs);

    EXPECT_EQ(db.call("delete_papers", {{"requests", Json::array({request(a, 1), request(b, 1)})}}), R"({"ok":null})");
    EXPECT_EQ(db.value<std::string>("SELECT group_concat(details_json || ':' || summary, ',') || '|' || "
                                    "COUNT(DISTINCT occurred_at_ms) FROM operation_logs WHERE action = 'paper.delete'"),
              R"({"batchSize":2}:永久删除试卷及其快照,{"batchSize":2}:永久删除试卷及其快照|1)");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM paper_items"), 0);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM paper_item_resource_refs"), 0);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 1);
    EXPECT_EQ(db.call("delete_paper", {{"id", c}, {"baseRowVersion", 2}}),
              error_of("PAPER_VERSION_CONFLICT", kConflict));
    EXPECT_EQ(db.call("delete_paper", {{"id", c}, {"baseRowVersion", 1}}), R"({"ok":null})");
    EXPECT_EQ(db.value<std::string>("SELECT details_json FROM operation_logs WHERE entity_id = ? AND action = "
                                    "'paper.delete'",
                                    c),
              R"({"batchSize":1})");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM papers"), 0);
}

}  // namespace
}  // namespace kevrano::api
