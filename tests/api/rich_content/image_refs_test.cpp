/*
 * Follows the references between a question and its images: parsing ids, checking a declared list,
 * looking up the resources in the database, and collecting image nodes from html. Ids are read in
 * several spellings, but a declared list must already hold the canonical one. Collecting matches
 * the nodes found in a slot with declared references, and a set of used positions is carried from
 * slot to slot so that none is used twice.
 */
#include "api/rich_content/image_refs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ids.hpp"
#include "support/command_database.hpp"

namespace kevrano::api {
namespace {

using testing::ElementsAre;

// All these ids are in canonical form, lower case with hyphens, so a case that needs another
// spelling writes it out.
constexpr const char* kNode1 = "0190a4c2-0000-7000-8000-00000000000a";
constexpr const char* kNode2 = "0190a4c2-0000-7000-8000-00000000000b";
constexpr const char* kRes1 = "0190a4c2-0000-7000-8000-000000000001";
constexpr const char* kRes2 = "0190a4c2-0000-7000-8000-000000000002";
constexpr const char* kOptA = "0190a4c2-0000-7000-8000-0000000000aa";
constexpr const char* kOptB = "0190a4c2-0000-7000-8000-0000000000bb";

// Without an option the reference is for a slot that belongs to the question as a whole.
QuestionResourceRefApi ref(std::string node, std::string resource, std::string slot,
                           std::optional<std::string> option = std::nullopt) {
    return {std::move(node), std::move(resource), std::move(slot), std::move(option)};
}

TEST(ParseLabelledUuid, StandardFormsAndFailures) {
    struct Case {
        std::string value;
        std::string want;  // canonical text, or the message
    };
    const Case cases[] = {
        {"0190A4C2-0000-7000-8000-000000000001", kRes1},
        {"0190a4c2000070008000000000000001", kRes1},
        {"{0190a4c2-0000-7000-8000-000000000001}", kRes1},
        {"urn:uuid:0190a4c2-0000-7000-8000-000000000001", kRes1},
        {"0190a4c2-0000-7000-8000-000000000001 ", "图片节点 ID前后不能包含空白字符。"},
        {"\u30000190a4c2-0000-7000-8000-000000000001", "图片节点 ID前后不能包含空白字符。"},
        {"", "图片节点 ID无效。"},
        {"0190a4c2-0000-7000-8000-00000000000", "图片节点 ID无效。"},
        {"0190a4c2-0000-7000-8000-00000000000g", "图片节点 ID无效。"},
        {"(0190a4c2-0000-7000-8000-000000000001)", "图片节点 ID无效。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto parsed = parse_labelled_uuid(c.value, kImageNodeIdLabel);
        // One comparison serves both outcomes, as a canonical id can never equal one of the
        // messages.
        EXPECT_EQ(parsed ? *parsed : parsed.error().message, c.want);
    }
}

TEST(ValidateImageResourceRefs, EveryRule) {
    const std::vector<std::string> options{kOptA};
    struct Case {
        const char* what;
        std::vector<QuestionResourceRefApi> refs;
        std::vector<std::string> option_ids;
        std::string message;  // empty: passes
    };
    // Every reference gets a new node id because duplicates are refused. They can share one
    // resource, so only the count is put to the test.
    std::vector<QuestionResourceRefApi> at_limit;
    for (std::size_t i = 0; i < kMaxImageRefsPerQuestion; ++i)
        at_limit.push_back(ref(base::new_uuid_v7(), kRes1, "stem"));
    auto over_limit = at_limit;
    over_limit.push_back(ref(base::new_uuid_v7(), kRes1, "stem"));
    // A spelling that parses but is not canonical gets a different message from one that does not
    // parse. The node is checked before the resource, as the case with "x" and "y" shows. An
    // option must be given for the option slot and must not be given for the others, even when it
    // belongs to the question. Slot names are compared with their case.
    const Case cases[] = {
        {"none", {}, {}, ""},
        {"512", at_limit, {}, ""},
        {"513", over_limit, {}, "一道题最多允许 512 个图片资源节点。"},
        {"node in upper case",
         {ref("0190A4C2-0000-7000-8000-00000000000A", kRes1, "stem")},
         {},
         "图片节点和资源 ID 必须使用规范 UUID 格式。"},
        {"resource in braces",
         {ref(kNode1, std::string("{") + kRes1 + "}", "stem")},
         {},
         "图片节点和资源 ID 必须使用规范 UUID 格式。"},
        {"node with a trailing blank",
         {ref(std::string(kNode1) + " ", kRes1, "stem")},
         {},
         "图片节点 ID前后不能包含空白字符。"},
        {"node checked before resource", {ref("x", "y", "stem")}, {}, "图片节点 ID无效。"},
        {"bad resource", {ref(kNode1, "y", "stem")}, {}, "图片资源 ID无效。"},
        {"same node twice",
         {ref(kNode1, kRes1, "stem"), ref(kNode1, kRes2, "answer")},
         {},
         "同一道题不能包含重复的图片节点 ID。"},
        {"one resource, two nodes", {ref(kNode1, kRes1, "stem"), ref(kNode2, kRes1, "explanation")}, {}, ""},
        {"stem with an option",
         {ref(kNode1, kRes1, "stem", kOptA)},
         options,
         "图片内容位置必须是题干、选项、答案或解析，且关联信息要匹配。"},
        {"option without one", {ref(kNode1, kRes1, "option")}, options, "选项图片必须关联具体选项。"},
        {"option of the question", {ref(kNode1, kRes1, "option", kOptA)}, options, ""},
        {"option of another question",
         {ref(kNode1, kRes1, "option", kOptB)},
         options,
         "图片引用的选项不属于当前题目。"},
        {"option with no options known", {ref(kNode1, kRes1, "option", kOptA)}, {}, "图片引用的选项不属于当前题目。"},
        {"option id not canonical",
         {ref(kNode1, kRes1, "option", "0190A4C2-0000-7000-8000-0000000000AA")},
         options,
         "图片关联选项 ID 必须使用规范 UUID 格式。"},
        {"option id malformed", {ref(kNode1, kRes1, "option", "a")}, options, "图片关联选项 ID无效。"},
        {"upper-case slot",
         {ref(kNode1, kRes1, "STEM")},
         {},
         "图片内容位置必须是题干、选项、答案或解析，且关联信息要匹配。"},
        {"unknown slot",
         {ref(kNode1, kRes1, "title")},
         {},
         "图片内容位置必须是题干、选项、答案或解析，且关联信息要匹配。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = validate_image_resource_refs(c.refs, c.option_ids);
        if (c.message.empty()) {
            EXPECT_TRUE(result) << result.error().message;
        } else {
            ASSERT_FALSE(result);
            // Compares the whole error, so the code is checked along with the message.
            EXPECT_EQ(result.error(), validation_error(c.message));
        }
    }
}

TEST(EnsureImageResourcesReady, NeedsAReadyImageRow) {
    test::CommandDatabase database;
    // Only kind and status differ between rows. The random digest and the path built from the id
    // keep the other values distinct.
    const auto add = [&](const char* id, const char* kind, const char* status) {
        database.exec(
            "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
            "availability_status, created_at_ms) VALUES (?, randomblob(32), ?, 'image/png', ?, 1, ?, 0)",
            std::string(id), std::string(kind), std::string("images/") + id, std::string(status));
    };
    const std::string ready = base::new_uuid_v7(), missing = base::new_uuid_v7(), formula = base::new_uuid_v7();
    add(ready.c_str(), "image", "ready");
    add(missing.c_str(), "image", "missing");
    add(formula.c_str(), "formula", "ready");
    auto connection = database.pool().acquire();
    ASSERT_TRUE(connection);
    // The first reference is good in every call, so one bad resource must be enough to refuse the
    // list. With the ready id passed in, both nodes share one resource, and that must not count as
    // a missing row.
    const auto check = [&](std::string resource) {
        const std::vector<QuestionResourceRefApi> refs{ref(kNode1, ready, "stem"),
                                                       ref(kNode2, std::move(resource), "answer")};
        return ensure_image_resources_ready(**connection, refs, {});
    };
    EXPECT_TRUE(check(ready));
    // Three ways to be unusable: a row that is not ready, a ready row of another kind, and no row
    // at all. The message does not tell them apart.
    for (const std::string& bad : {missing, formula, base::new_uuid_v7()}) {
        const auto result = check(bad);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), validation_error("题目引用了不存在或尚未就绪的图片资源。"));
    }
    // The rules come first: nothing is looked up for a list that breaks them.
    const std::vector<QuestionResourceRefApi> twice{ref(kNode1, ready, "stem"), ref(kNode1, ready, "stem")};
    // The resource itself is ready, so only the duplicate node id can cause this refusal.
    EXPECT_EQ(ensure_image_resources_ready(**connection, twice, {}).error().message,
              "同一道题不能包含重复的图片节点 ID。");
}

TEST(ManagedImageSelector, ReadsImageNodesInDocumentOrder) {
    // Mixes spellings of the id, upper-case tag and attribute names, unquoted values and images
    // inside a table and a list.
    const std::string html =
        std::string("<p>a<img data-resource-id=\" {0190A4C2-0000-7000-8000-000000000001} \">") +
        "<img src=x.png></p><table><tr><td><img data-resource-id=\"urn:uuid:" + kRes2 + "\" data-node-id=\"" + kNode1 +
        "\"></td></tr></table><ul><li><IMG DATA-RESOURCE-ID=" + kRes1 + " data-node-id=\"  \"></li></ul>";
    // The image without a resource id is passed over, and a blank node id is read as none. Blanks
    // around a resource id are trimmed here, unlike in parse_labelled_uuid.
    const auto nodes = managed_image_selector(html);
    ASSERT_TRUE(nodes) << nodes.error().message;
    EXPECT_THAT(*nodes, ElementsAre(ManagedImageNode{kRes1, std::nullopt}, ManagedImageNode{kRes2, std::string(kNode1)},
                                    ManagedImageNode{kRes1, std::nullopt}));
    // An empty resource id is an error, whereas an image that lacks the attribute is just skipped.
    const auto empty = managed_image_selector("<img data-resource-id=\"\">");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), validation_error("图片资源 ID无效。"));
    // One malformed node id fails the whole call, even though the resource id is good.
    const auto bad_node = managed_image_selector(std::string("<img data-resource-id=") + kRes1 + " data-node-id=x>");
    ASSERT_FALSE(bad_node);
    EXPECT_EQ(bad_node.error(), validation_error("图片节点 ID无效。"));
}

TEST(CollectSlotImageNodes, ReusesDeclaredReferencesOncePerQuestion) {
    const std::vector<QuestionResourceRefApi> declared{
        ref(kNode1, kRes1, "stem"),
        ref(kNode2, kRes1, "answer"),
        ref("0190a4c2-0000-7000-8000-00000000000c", kRes2, "option", kOptA),
    };
    // Holds positions in declared that are already used. It and result are passed to each call
    // below, so they carry over from one slot to the next.
    std::set<std::size_t> taken;
    std::vector<QuestionResourceRefApi> result;
    const std::string two_in_stem =
        std::string("<img data-resource-id=") + kRes1 + "><img data-resource-id=" + kRes1 + ">";
    // The first image takes declared[0]. The second finds no free stem reference for this
    // resource, since declared[1] is for the answer, and so gets a new node id.
    ASSERT_TRUE(collect_slot_image_nodes(two_in_stem, "stem", std::nullopt, declared, taken, result));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0], declared[0]);        // no node id: taken by resource and slot
    EXPECT_EQ(result[1].resource_id, kRes1);  // no declared stem reference left: a new one
    EXPECT_NE(result[1].node_id, kNode2);
    EXPECT_EQ(base::parse_uuid(result[1].node_id).has_value(), true);
    EXPECT_EQ(result[1].content_slot, "stem");
    // Option B never takes option A's reference; its own node id stays.
    const std::string in_b = std::string("<img data-resource-id=") + kRes2 + " data-node-id=" + kNode2 + ">";
    // declared[2] has the same resource but is for option A, so it stays free. The node id also
    // occurs in declared[1], which is for another place and is not taken either.
    ASSERT_TRUE(collect_slot_image_nodes(in_b, "option", std::string(kOptB), declared, taken, result));
    EXPECT_EQ(result[2], ref(kNode2, kRes2, "option", kOptB));
    // A node whose id matches a declared reference of the same place takes exactly that one.
    const std::string answer = std::string("<img data-resource-id=") + kRes1 + " data-node-id=" + kNode2 + ">";
    ASSERT_TRUE(collect_slot_image_nodes(answer, "answer", std::nullopt, declared, taken, result));
    EXPECT_EQ(result[3], declared[1]);
    // Position 2 is absent because no image of option A was ever collected.
    EXPECT_EQ(taken, (std::set<std::size_t>{0, 1}));
}

}  // namespace
}  // namespace kevrano::api
