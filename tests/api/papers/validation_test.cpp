#include "api/papers/validation.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "paper_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::error_of;
using test::PaperBank;

std::string validation(std::string_view message) { return error_of("VALIDATION_ERROR", message); }

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

Json counts(std::initializer_list<std::pair<const char*, int>> entries) {
    Json out = Json::object();
    for (const auto& [code, count] : entries) out[code] = count;
    return out;
}

Json ids(std::size_t count) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(base::new_uuid_v7());
    return out;
}

struct Case {
    const char* why;
    std::function<void(Json&)> change;
    std::string answer;  // empty: passes validation
};

// Each case changes a valid two-item draft; a refusal must leave every table as it was, and a
// case that passes validation is saved for real.
TEST(ValidatePaper, StepsInOrderWithBothSidesOfEachBound) {
    PaperBank bank;
    const Json first = bank.save(bank.draft("一"));
    const Json second = bank.save(bank.draft("二"));
    const Json base = PaperBank::paper({first, second});
    const auto automatic = [](Json config) {
        return [config](Json& p) {
            p["compositionMode"] = "automatic";
            p["generationConfig"] = config;
        };
    };
    const auto upper = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    const std::vector<Case> cases = {
        {"200 characters after NFKC", [](Json& p) { p["title"] = repeat("题", 200); }, ""},
        {"201 characters", [](Json& p) { p["title"] = repeat("题", 201); },
         validation("试卷名称不能超过 200 个字符。")},
        {"one ㍿ becomes four characters", [](Json& p) { p["title"] = repeat("㍿", 50); }, ""},
        {"51 ㍿ are 204 after NFKC", [](Json& p) { p["title"] = repeat("㍿", 51); },
         validation("试卷名称不能超过 200 个字符。")},
        {"blank title", [](Json& p) { p["title"] = " \u3000"; }, validation("试卷名称不能为空。")},
        {"manual keeps no settings even empty ones", [](Json& p) { p["generationConfig"] = Json::object(); },
         validation("手动组卷不能保留自动组卷条件。")},
        {"automatic without settings", [](Json& p) { p["compositionMode"] = "automatic"; }, ""},
        {"unknown mode", [](Json& p) { p["compositionMode"] = "Manual"; }, validation("组卷方式不受支持。")},
        {"subject id not a UUID", automatic({{"subjectId", "x"}}), validation("自动组卷学科 ID 无效。")},
        {"10000 chapters", automatic({{"chapterIds", ids(10000)}}), ""},
        {"10001 chapters before any is parsed",
         automatic({{"chapterIds",
                     [] {
                         Json c = ids(10000);
                         c.push_back("bad");
                         return c;
                     }()}}),
         validation("自动组卷章节数量超过安全上限。")},
        {"chapter twice",
         automatic({{"chapterIds",
                     [] {
                         Json c = ids(2);
                         c.push_back(c[0]);
                         return c;
                     }()}}),
         validation("自动组卷章节不能重复。")},
        {"chapter not a UUID", automatic({{"chapterIds", Json::array({"x"})}}), validation("自动组卷章节 ID 无效。")},
        {"600 + 600", automatic({{"questionTypeCounts", counts({{"a", 600}, {"b", 600}})}}),
         validation("自动组卷总题量不能超过 1000。")},
        {"1001 alone", automatic({{"questionTypeCounts", counts({{"a", 1001}})}}),
         validation("单个题型的自动组卷题量不能超过 1000。")},
        {"1000 alone", automatic({{"questionTypeCounts", counts({{"a", 1000}})}}), ""},
        {"status", [](Json& p) { p["status"] = "Draft"; }, validation("试卷状态不受支持。")},
        {"content mode", [](Json& p) { p["exportContentMode"] = "all"; }, validation("试卷内容模式不受支持。")},
        {"template id", [](Json& p) { p["preferredTemplateId"] = "x"; }, validation("试卷模板 ID 无效。")},
        {"row version -1", [](Json& p) { p["rowVersion"] = -1; }, validation("试卷版本号无效。")},
        {"layout 1.0",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["schemaVersion"] = 1.0;
         },
         validation("试卷排版格式或版本不受支持。")},
        {"editor in capitals",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["editor"] = "KEVRANO-PAPER-CANVAS";
         },
         validation("试卷排版格式或版本不受支持。")},
        {"no editor version",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"].erase("editorVersion");
         },
         validation("试卷排版编辑器版本无效。")},
        {"signature of one blank",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["sourceSignature"] = " ";
         },
         ""},
        {"signature empty",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["sourceSignature"] = "";
         },
         validation("试卷排版来源签名无效。")},
        {"no main",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["data"] = Json::object();
         },
         validation("试卷排版缺少正文数据。")},
        {"options",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["options"] = Json::array();
         },
         validation("试卷排版选项无效。")},
        {"page setup null",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["pageSetup"] = nullptr;
         },
         ""},
        {"90 by 600",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["pageSetup"] = {{"widthMm", 90}, {"heightMm", 600}};
         },
         ""},
        {"89.9",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["pageSetup"]["widthMm"] = 89.9;
         },
         validation("试卷排版纸张宽度和高度必须在 90～600 毫米之间。")},
        {"width as text",
         [](Json& p) {
             p["layout"] = test::valid_layout();
             p["layout"]["pageSetup"]["widthMm"] = "210";
         },
         validation("试卷排版纸张宽度和高度必须在 90～600 毫米之间。")},
        {"saved without items",
         [](Json& p) {
             p["status"] = "saved";
             p["items"] = Json::array();
         },
         validation("保存到历史试卷前，请至少加入一道题。")},
        {"draft without items", [](Json& p) { p["items"] = Json::array(); }, ""},
        {"item id", [](Json& p) { p["items"][1]["id"] = "x"; }, validation("试卷题目 ID 无效。")},
        {"32-digit item id passes", [](Json& p) { p["items"][0]["id"] = "0190000000007000800000000000abcd"; }, ""},
        {"same item id in another case", [upper](Json& p) { p["items"][1]["id"] = upper(p["items"][0]["id"]); },
         validation("试卷中存在重复的题目快照 ID。")},
        {"positions 1, 2",
         [](Json& p) {
             p["items"][0]["position"] = 1;
             p["items"][1]["position"] = 2;
         },
         validation("试卷题目顺序不连续，请重新排序后保存。")},
        {"type of blanks", [](Json& p) { p["items"][0]["snapshot"]["type"] = "  "; },
         validation("试卷中包含不受支持的题型。")},
        {"type of 65 bytes", [](Json& p) { p["items"][0]["snapshot"]["type"] = std::string(65, 'a'); },
         validation("试卷中包含不受支持的题型。")},
        {"snapshot subject", [](Json& p) { p["items"][0]["snapshot"]["subjectId"] = "x"; },
         validation("快照学科 ID 无效。")},
        {"snapshot chapter", [](Json& p) { p["items"][0]["snapshot"]["chapterId"] = "x"; },
         validation("快照章节 ID 无效。")},
        {"source not a UUID", [](Json& p) { p["items"][0]["sourceQuestionId"] = "x"; },
         validation("来源题目 ID 无效。")},
        {"source in capitals",
         [upper](Json& p) { p["items"][0]["sourceQuestionId"] = upper(p["items"][0]["sourceQuestionId"]); },
         validation("题目快照与来源题目不匹配。")},
        {"same source twice",
         [](Json& p) {
             p["items"][1]["snapshot"] = p["items"][0]["snapshot"];
             p["items"][1]["sourceQuestionId"] = p["items"][0]["sourceQuestionId"];
         },
         validation("同一道来源题目不能重复加入一份试卷。")},
        {"two items without a source",
         [](Json& p) {
             p["items"][0].erase("sourceQuestionId");
             p["items"][1]["sourceQuestionId"] = nullptr;
         },
         ""},
    };
    for (const auto& c : cases) {
        Json paper = base;
        for (auto& item : paper["items"]) item["id"] = base::new_uuid_v7();
        c.change(paper);
        const std::string before = bank.paper_tables();
        const std::string answer = bank.save_raw(paper);
        if (c.answer.empty()) {
            EXPECT_TRUE(answer.starts_with("{\"ok\":")) << c.why << ": " << answer.substr(0, 300);
        } else {
            EXPECT_EQ(answer, c.answer) << c.why;
            EXPECT_EQ(bank.paper_tables(), before) << c.why << ": database unchanged";
        }
    }
}

// The item-count and size bounds, straight through validate_paper: the texts are large.
TEST(ValidatePaper, ItemCountAndSnapshotSizeBounds) {
    PaperApi paper;
    paper.title = "t";
    paper.composition_mode = "manual";
    paper.status = "draft";
    paper.export_content_mode = "paper_only";
    QuestionApi snapshot;
    snapshot.type = std::string(64, 't');
    snapshot.subject_id = snapshot.chapter_id = base::new_uuid_v7();
    const auto with_items = [&](std::size_t count, std::size_t snapshot_bytes) {
        paper.items.clear();
        QuestionApi sized = snapshot;
        const std::size_t empty = codec::to_json_text(sized).size();
        sized.stem.plain_text.assign(snapshot_bytes > empty ? snapshot_bytes - empty : 0, 'a');
        for (std::size_t i = 0; i < count; ++i) {
            paper.items.push_back(
                PaperItemApi{base::new_uuid_v7(), std::nullopt, static_cast<std::uint32_t>(i), sized});
        }
    };
    const auto message = [&] {
        auto result = validate_paper(paper);
        return result ? std::string("<ok>") : result.error().message;
    };
    with_items(1000, 0);
    EXPECT_EQ(message(), "<ok>");
    with_items(1001, 0);
    paper.items.back().snapshot.type = "";  // never examined
    EXPECT_EQ(message(), "一份试卷最多包含 1000 道题。");
    constexpr std::size_t kMiB = 1024 * 1024;
    with_items(1, 16 * kMiB);
    EXPECT_EQ(message(), "<ok>");
    with_items(1, 16 * kMiB + 1);
    EXPECT_EQ(message(), "单道题目的快照内容过大。");
    with_items(8, 16 * kMiB);
    EXPECT_EQ(message(), "<ok>");
    with_items(8, 16 * kMiB);
    paper.items.back().snapshot.stem.plain_text.push_back('a');
    EXPECT_EQ(message(), "单道题目的快照内容过大。");
    paper.items.back().snapshot.stem.plain_text.pop_back();
    // A ninth, small snapshot; the first one gives up bytes until the total is one over 128 MiB.
    paper.items.push_back(PaperItemApi{base::new_uuid_v7(), std::nullopt, 8, snapshot});
    const std::size_t small = codec::to_json_text(snapshot).size();
    auto& first_text = paper.items.front().snapshot.stem.plain_text;
    first_text.resize(first_text.size() - (small - 1));
    EXPECT_EQ(message(), "试卷题目快照总大小超过安全限制。");
    first_text.pop_back();
    EXPECT_EQ(message(), "<ok>");
}

TEST(ValidatePaper, LayoutSizeBound) {
    Json layout = test::valid_layout();
    layout["padding"] = "";
    const std::size_t base = codec::json_value_text(layout).size();
    layout["padding"] = std::string(32 * 1024 * 1024 - base, 'p');
    EXPECT_TRUE(validate_paper_layout(layout));
    layout["padding"] = std::string(32 * 1024 * 1024 - base + 1, 'p');
    EXPECT_EQ(validate_paper_layout(layout).error().message, "试卷排版数据超过 32 MB 的安全上限。");
}

}  // namespace
}  // namespace kevrano::api
