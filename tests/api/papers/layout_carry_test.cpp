#include "api/papers/layout_carry.hpp"

#include <gtest/gtest.h>

#include "paper_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::ok_value;
using test::PaperBank;

// The same papers and signatures stand in layoutSignature.test.ts: the page and the core sign alike.
TEST(PaperLayoutSignature, MatchesThePage) {
    const SignedPaper empty{
        .title = "未命名试卷", .export_content_mode = "paper_only", .preferred_template_id = {}, .items = {}};
    EXPECT_EQ(paper_layout_signature(empty), "paper-v1:0:a7ba23b0");
    const SignedPaper full{.title = "期中考试𝑥（副本）",
                           .export_content_mode = "paper_and_answers",
                           .preferred_template_id = "0190a8b2-0000-7000-8000-000000000001",
                           .items = {{"item-a", 3, 1700000000123}, {"item-b", 1, 1}}};
    EXPECT_EQ(paper_layout_signature(full), "paper-v1:2:5d190de7");
}

SignedPaper two_items(std::string_view title, std::string a, std::string b) {
    return {.title = title,
            .export_content_mode = "paper_only",
            .preferred_template_id = {},
            .items = {{std::move(a), 2, 20}, {std::move(b), 5, 50}}};
}

Json layout_with_refs(const std::string& signature) {
    Json layout = test::valid_layout();
    layout["sourceSignature"] = signature;
    layout["data"]["main"] = Json::array({{{"value", "1."}, {"paperItemId", "a"}},
                                          {{"type", "image"}, {"externalId", "paper-formula:b:stem:0"}},
                                          {{"type", "image"}, {"externalId", "paper-formula:a"}},
                                          {{"type", "image"}, {"externalId", "other:a"}},
                                          {{"paperItemId", "unknown"}}});
    return layout;
}

TEST(CarriedLayout, SignsACurrentLayoutForTheCopyAndMovesItsReferences) {
    const SignedPaper from = two_items("期中", "a", "b");
    const SignedPaper to = two_items("期中（副本）", "a2", "b2");
    struct Case {
        std::string signature;
        std::string carried;
    };
    // A layout already out of date stays so; its references move all the same.
    for (const Case& c : {Case{paper_layout_signature(from), paper_layout_signature(to)}, Case{"old", "old"}}) {
        const Json carried =
            codec::parse_json(carried_layout_json(codec::json_value_text(layout_with_refs(c.signature)), from, to))
                .value();
        EXPECT_EQ(carried["sourceSignature"], c.carried);
        const Json& main = carried["data"]["main"];
        EXPECT_EQ(main[0]["paperItemId"], "a2");
        EXPECT_EQ(main[1]["externalId"], "paper-formula:b2:stem:0");
        EXPECT_EQ(main[2]["externalId"], "paper-formula:a2");
        EXPECT_EQ(main[3]["externalId"], "other:a");
        EXPECT_EQ(main[4]["paperItemId"], "unknown");
        EXPECT_EQ(carried["pageSetup"], test::valid_layout()["pageSetup"]);
    }
}

TEST(CarriedLayout, LeavesTextItCannotCarryAsItIs) {
    const SignedPaper from = two_items("期中", "a", "b");
    const SignedPaper to = two_items("期中（副本）", "a2", "b2");
    SignedPaper shorter = to;
    shorter.items.pop_back();
    const std::string current = codec::json_value_text(layout_with_refs(paper_layout_signature(from)));
    for (const std::string& text : {std::string(R"({"odd":  true})"), std::string("[1, 2]"), std::string("{")}) {
        EXPECT_EQ(carried_layout_json(text, from, to), text);
    }
    EXPECT_EQ(carried_layout_json(current, from, shorter), current);
}

// What the page signs: the paper as read back, items in their order.
SignedPaper signed_as_read(const Json& paper) {
    SignedPaper signed_paper{.title = paper["title"].get_ref<const std::string&>(),
                             .export_content_mode = paper["exportContentMode"].get_ref<const std::string&>(),
                             .preferred_template_id = {},
                             .items = {}};
    for (const Json& item : paper["items"])
        signed_paper.items.push_back(
            {item["id"], item["snapshot"]["contentVersion"].get<std::int64_t>(), item["snapshot"]["updatedAt"]});
    return signed_paper;
}

TEST(CopyPaper, CarriesTheLayoutToTheCopyInItsRow) {
    PaperBank bank;
    const Json a = bank.save(bank.draft("一"));
    const Json b = bank.save(bank.draft("二"));
    Json source = bank.save_paper(PaperBank::paper({a, b}));
    const std::string item_a = source["items"][0]["id"];
    Json layout = test::valid_layout();
    layout["sourceSignature"] = paper_layout_signature(signed_as_read(source));
    layout["data"]["main"] = Json::array(
        {{{"value", "1."}, {"paperItemId", item_a}}, {{"externalId", "paper-formula:" + item_a + ":stem:0"}}});
    source["layout"] = layout;
    source["status"] = "saved";
    source = bank.save_paper(source);

    const Json copy = ok_value(bank.db.call("copy_paper", {{"id", source["id"]}, {"baseRowVersion", 2}}));
    const std::string copy_a = copy["items"][0]["id"];
    EXPECT_NE(copy_a, item_a);
    EXPECT_EQ(copy["layout"]["sourceSignature"], paper_layout_signature(signed_as_read(copy)));
    EXPECT_EQ(copy["layout"]["data"]["main"][0]["paperItemId"], copy_a);
    EXPECT_EQ(copy["layout"]["data"]["main"][1]["externalId"], "paper-formula:" + copy_a + ":stem:0");
    // The row itself holds it: the draft opened again later reads the same.
    const Json reopened = ok_value(bank.db.call("get_paper", {{"id", copy["id"]}}));
    EXPECT_EQ(reopened["layout"], copy["layout"]);
    EXPECT_EQ(ok_value(bank.db.call("get_paper", {{"id", source["id"]}}))["layout"], source["layout"]);
}

}  // namespace
}  // namespace kevrano::api
