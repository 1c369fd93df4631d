/*
 * Checks how image references are derived from a draft's HTML and compared with a list of
 * references. The first test calls collect_question_image_nodes and
 * verify_question_image_relationships directly on small drafts, feeding the collected list back
 * into the verification. The second goes through save_question, where the image must also exist as
 * a stored resource.
 */
#include "api/questions/content_checks.hpp"

#include <gtest/gtest.h>

#include "base/ids.hpp"
#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

// All images and references share this one resource, so they can differ only in node, slot and
// option.
const std::string kResource = "01900000-0000-7000-8000-00000000000a";
const std::string kNode = "01900000-0000-7000-8000-0000000000b1";
const std::string kOtherNode = "01900000-0000-7000-8000-0000000000b2";
const std::string kOption = "01900000-0000-7000-8000-0000000000c1";

// Without a node the attribute is missing, not empty, which leaves the collector to reuse a
// declared id or make one.
std::string image(std::optional<std::string> node = std::nullopt) {
    std::string tag = R"(<img src="x" data-resource-id=")" + kResource + "\"";
    if (node) tag += R"( data-node-id=")" + *node + "\"";
    return tag + ">";
}

// The option always has the id kOption, so a reference to an option image must name it to match.
QuestionDraftApi draft_with(std::string stem_html, std::string option_html = "<p>B</p>") {
    QuestionDraftApi draft;
    draft.stem.html = "<p>" + stem_html + "</p>";
    QuestionOptionApi option;
    option.id = kOption;
    option.content.html = std::move(option_html);
    draft.options.push_back(option);
    return draft;
}

QuestionResourceRefApi ref(std::string node, std::string slot, std::optional<std::string> option = std::nullopt) {
    return QuestionResourceRefApi{std::move(node), kResource, std::move(slot), std::move(option)};
}

// In these cases the count message appears when the numbers differ, such as two images against one
// reference, and the node message when they are equal but a pair does not fit.
constexpr std::string_view kNodeMismatch = "题目图片节点与图片资源关联不一致，请重新打开题目后再保存。";
constexpr std::string_view kCountMismatch = "题目正文中的图片与保存的图片关联数量不一致，请重新打开题目后再保存。";

TEST(QuestionImages, CollectionAndVerification) {
    // The same image twice without node ids and one declared reference: reused once, then a new node.
    const auto twice = draft_with(image() + image());
    const std::vector<QuestionResourceRefApi> declared{ref(kNode, "stem")};
    const auto collected = collect_question_image_nodes(twice, declared);
    ASSERT_TRUE(collected);
    ASSERT_EQ(collected->size(), 2u);
    EXPECT_EQ((*collected)[0], declared[0]);
    EXPECT_TRUE(base::parse_uuid((*collected)[1].node_id));
    EXPECT_NE((*collected)[1].node_id, kNode);
    // The HTML still carries no node ids, and the collected list is accepted all the same.
    EXPECT_TRUE(verify_question_image_relationships(twice, *collected));
    EXPECT_EQ(verify_question_image_relationships(twice, declared).error().message, kCountMismatch);

    // Each draft is verified twice, against the list the editor declared and against the one
    // collected from the draft.
    struct Case {
        const char* why;
        QuestionDraftApi draft;
        std::vector<QuestionResourceRefApi> declared;
        std::size_t collected;
        std::string_view against_declared;  // empty: agrees
        std::string_view against_collected;
    };
    // Collecting does not always repair a disagreement: in the second row even the derived list
    // fails against the draft, while in the first and third it agrees.
    const Case cases[] = {
        {"a node naming a declared reference of another slot",
         draft_with(image(kNode)),
         {ref(kNode, "option", kOption)},
         1,
         kNodeMismatch,
         ""},
        {"a node id differing from the only declared reference of its place",
         draft_with(image(kOtherNode)),
         {ref(kNode, "stem")},
         1,
         kNodeMismatch,
         kNodeMismatch},
        {"a declared reference whose image is gone", draft_with("文字"), {ref(kNode, "stem")}, 0, kCountMismatch, ""},
        {"an option image with its option",
         draft_with("", "<p>" + image(kNode) + "</p>"),
         {ref(kNode, "option", kOption)},
         1,
         "",
         ""},
    };
    for (const Case& c : cases) {
        const auto derived = collect_question_image_nodes(c.draft, c.declared);
        // An assertion, because the derived list is dereferenced below. Collecting succeeds in all
        // rows; disagreement is left to the verification.
        ASSERT_TRUE(derived) << c.why;
        EXPECT_EQ(derived->size(), c.collected) << c.why;
        const auto by_declared = verify_question_image_relationships(c.draft, c.declared);
        EXPECT_EQ(by_declared ? "" : by_declared.error().message, c.against_declared) << c.why;
        const auto by_derived = verify_question_image_relationships(c.draft, *derived);
        EXPECT_EQ(by_derived ? "" : by_derived.error().message, c.against_collected) << c.why;
    }
    // A node id that is no UUID fails while reading the node.
    EXPECT_EQ(collect_question_image_nodes(draft_with(image("nope")), {}).error().code, "VALIDATION_ERROR");
}

// The same draft is refused and then accepted, with only the resources row added in between.
TEST(QuestionImages, SavedReferencesNeedReadyImages) {
    test::QuestionBank bank;
    Json draft = bank.draft();
    draft["stem"]["html"] = "<p>看图" + image() + "</p>";
    EXPECT_EQ(bank.db.call("save_question", {{"draft", draft}}),
              test::error_of("VALIDATION_ERROR", "题目引用了不存在或尚未就绪的图片资源。"));
    bank.db.exec(
        "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
        "created_at_ms) VALUES (?, randomblob(32), 'image', 'image/png', 'images/a.png', 1, 1)",
        kResource);
    const Json saved = bank.save(draft);
    ASSERT_EQ(saved["resourceRefs"].size(), 1u);
    EXPECT_EQ(saved["resourceRefs"][0]["contentSlot"], "stem");
    EXPECT_TRUE(saved["resourceRefs"][0]["optionId"].is_null());
    // The derived list is what is stored, whatever the editor declared.
    Json edit = test::QuestionBank::edit_of(saved, draft);
    edit["resourceRefs"] = Json::array();
    // 36 is the length of a UUID as text, 32 digits and 4 hyphens. An empty declared list still
    // ends in one stored reference.
    EXPECT_EQ(bank.save(edit)["resourceRefs"][0]["nodeId"].get<std::string>().size(), 36u);
}

}  // namespace
}  // namespace kevrano::api
