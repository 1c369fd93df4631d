/*
 * Pins down how entity ids are swapped between their local form and the form the cloud service
 * uses. The first tests feed hand-made pairs to the rewriting of HTML attributes and JSON members.
 * The remapping tests run whole payloads through such pairs, pulled to local ids and pushed back,
 * and hold a variant that avoids copying against the full rewrite. Pairs come either from
 * insert_by_entity_key in memory or from the database, where save_cloud_entity_mapping has to run
 * before load_cloud_entity_mappings can find them. The last test covers the rules the stored pairs
 * keep.
 */
#include "api/cloud/sync/mappings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/command_database.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kAccount = "00000000-0000-7000-8000-00000000000a";
const std::string kOther = "00000000-0000-7000-8000-00000000000b";

// Folds "nothing rewritten", which comes back as no value, into the input text, so the table below
// can compare plain strings.
std::string html_after(const std::string& html, const EntityIdMappings& m) {
    return rewritten_resource_id_html(html, m, RewriteDirection::toward_local).value_or(html);
}

TEST(ResourceIdHtmlScan, RewritesOnlyWholeAttributeValues) {
    EntityIdMappings m;
    // The local id comes before the cloud id, so toward_local turns C into L.
    insert_by_entity_key(m, "resource", "L", "C");
    // A row expects either C replaced by L with all other characters kept, blanks and quote style
    // included, or the text unchanged. In the unclosed-quote row the value runs to the end of the
    // text and reads C>, which has no pair, so it stays.
    const struct {
        const char* why;
        std::string html;
        std::string after;
    } cases[] = {
        {"lower case, double quotes", R"(<img data-resource-id="C" src="x">)", R"(<img data-resource-id="L" src="x">)"},
        {"mixed case, blanks around =, single quotes", "<img DATA-Resource-Id \t= 'C'>", "<img DATA-Resource-Id \t= 'L'>"},
        {"unquoted, ended by a slash", "<img data-resource-id=C/>", "<img data-resource-id=L/>"},
        {"unquoted at the end of the text", "data-resource-id=C", "data-resource-id=L"},
        {"two attributes", R"(<i data-resource-id="C"><i data-resource-id='C'>)",
         R"(<i data-resource-id="L"><i data-resource-id='L'>)"},
        {"plain text that looks like one", "see data-resource-id=C here", "see data-resource-id=L here"},
        {"a longer name ending in the same characters", R"(<img x-data-resource-id="C">)",
         R"(<img x-data-resource-id="C">)"},
        {"a name that continues", R"(<img data-resource-idx="C">)", R"(<img data-resource-idx="C">)"},
        {"an empty quoted value", R"(<img data-resource-id="" data-resource-id="C">)",
         R"(<img data-resource-id="" data-resource-id="L">)"},
        {"an unclosed quote takes the rest", R"(<img data-resource-id="C>)", R"(<img data-resource-id="C>)"},
        {"no equals sign", R"(<img data-resource-id "C">)", R"(<img data-resource-id "C">)"},
        {"an unmapped id", R"(<img data-resource-id="Z">)", R"(<img data-resource-id="Z">)"},
        {"a quote as the last character", "data-resource-id='", "data-resource-id='"},
        {"the name at the very end", "data-resource-id", "data-resource-id"},
    };
    for (const auto& c : cases) EXPECT_EQ(html_after(c.html, m), c.after) << c.why;
    // With no pair for Z the result holds no value at all, which html_after would hide by
    // returning the input.
    EXPECT_FALSE(rewritten_resource_id_html(R"(<img data-resource-id="Z">)", m, RewriteDirection::toward_local));
    EXPECT_EQ(rewritten_resource_id_html(R"(<i data-resource-id="L">)", m, RewriteDirection::toward_cloud),
              R"(<i data-resource-id="C">)");
}

TEST(ResourceIdMembers, AreRewrittenAtAnyDepthWhenTheyHoldText) {
    EntityIdMappings m;
    insert_by_entity_key(m, "resource", "L", "C");
    // The resourceId under attrs and the one inside the deep array both hold text and change from
    // C to L. A resourceId that isn't text is left alone: 7 stays, and so does the object under
    // the last resourceId, its inner C included.
    Json content = Json::parse(R"({"html":"<img data-resource-id=\"C\">","document":{"content":[{"attrs":
        {"resourceId":"C","deep":[{"resourceId":"C"}]}},{"resourceId":7},{"resourceId":{"resourceId":"C"}}]}})");
    rewrite_resource_ids_in_html(content, m, RewriteDirection::toward_local);
    EXPECT_EQ(content, Json::parse(R"({"html":"<img data-resource-id=\"L\">","document":{"content":[{"attrs":
        {"resourceId":"L","deep":[{"resourceId":"L"}]}},{"resourceId":7},{"resourceId":{"resourceId":"C"}}]}})"));
}

// A question in cloud ids. Its parts name question x, which no pair knows, so a part that ends up
// with qL can only have got it from the question that holds it. The option id o1 and the reference
// id r1 have no pairs either and must come through untouched, as must the null explanation and the
// empty answer.
Json cloud_question() {
    return Json::parse(R"({"id":"qC","subjectId":"sC","chapterId":"cC",
        "stem":{"html":"<img data-resource-id=\"rC\">"},"answer":{"html":""},"explanation":null,
        "options":[{"id":"o1","questionId":"x","content":{"document":{"resourceId":"rC"}}}],
        "tags":[{"questionId":"x","tagId":"tC"}],
        "resourceRefs":[{"id":"r1","questionId":"x","optionId":"o1","resourceId":"rC"}]})");
}

TEST(RemapPayloadReferences, PullsToLocalIdsAndPushesBack) {
    test::CommandDatabase db;
    auto connection = db.pool().acquire();
    ASSERT_TRUE(connection);
    // Only the first element spells out std::tuple. It deduces to three const char pointers, so
    // the braces after it convert to the same type whatever the length of their literals.
    for (const auto& [kind, local, cloud] : {std::tuple{"question", "qL", "qC"}, {"subject", "sL", "sC"},
                                             {"chapter", "cL", "cC"}, {"tag", "tL", "tC"}, {"resource", "rL", "rC"}}) {
        ASSERT_TRUE(save_cloud_entity_mapping(**connection, kAccount, kind, local, cloud));
    }
    auto m = load_cloud_entity_mappings(**connection, kAccount);
    ASSERT_TRUE(m);

    const RemoteEntity pulled{"question", "qC", 1, 1, false, cloud_question(), "h"};
    auto local = remap_payload_references(pulled, *m);
    ASSERT_TRUE(local) << local.error().message;
    EXPECT_EQ(pulled.payload, cloud_question()) << "the pulled entity stays as it came";
    EXPECT_EQ(local->entityId, "qL");
    EXPECT_EQ(*local->payload, Json::parse(R"({"id":"qL","subjectId":"sL","chapterId":"cL",
        "stem":{"html":"<img data-resource-id=\"rL\">"},"answer":{"html":""},"explanation":null,
        "options":[{"id":"o1","questionId":"qL","content":{"document":{"resourceId":"rL"}}}],
        "tags":[{"questionId":"qL","tagId":"tL"}],
        "resourceRefs":[{"id":"r1","questionId":"qL","optionId":"o1","resourceId":"rL"}]})"));

    // The push rewrite works in place, so it gets a copy. The question's own cloud id is looked up
    // by the caller and passed in.
    Json back = *local->payload;
    ASSERT_TRUE(remap_payload_references_for_push(back, "question", map_local_id_to_cloud(*m, "question", "qL"), *m));
    // The way back restores everything but the x in the parts: the pull replaced it with qL, so
    // the push can only write the question's own id, qC.
    Json expected = cloud_question();
    for (auto* list : {&expected["options"], &expected["tags"], &expected["resourceRefs"]}) {
        (*list)[0]["questionId"] = "qC";
    }
    EXPECT_EQ(back, expected);

    // Another account's pairs are not seen; with no pair every id stands for itself.
    auto none = load_cloud_entity_mappings(**connection, kOther);
    ASSERT_TRUE(none);
    EXPECT_EQ(remap_payload_references(pulled, *none)->payload->at("subjectId"), "sC");
}

TEST(RemapPayloadReferences, RefusesPayloadsItCannotRewrite) {
    EntityIdMappings m;
    insert_by_entity_key(m, "question_type", "local", "cloud");
    // A deletion has no payload to rewrite, yet its entity id is still mapped.
    const auto deletion = remap_payload_references({"question_type", "cloud", 1, 1, true, std::nullopt, "h"}, m);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->entityId, "local");
    // A question type carries its identity in code. The x there has no pair and still becomes
    // "local", so the member is set from the mapped entity id and not looked up by its old value.
    const auto type = remap_payload_references({"question_type", "cloud", 1, 1, false, Json{{"code", "x"}}, "h"}, m);
    EXPECT_EQ(type->payload->at("code"), "local");

    // A required id counts as missing when it is absent, null or not text, and the message names
    // the member. The second question passes with its subjectId "s", which has no pair, and is
    // then refused for the null chapterId. List elements are checked too: the 3 in options is
    // refused as not being an object.
    const struct {
        const char* kind;
        Json payload;
        std::string message;
    } cases[] = {
        {"subject", Json::array(), "同步内容必须是 JSON 对象。"},
        {"chapter", Json{{"id", "c"}}, "同步内容缺少 subjectId。"},
        {"question", Json::parse(R"({"subjectId":"s","chapterId":null})"), "同步内容缺少 chapterId。"},
        {"question", Json::parse(R"({"subjectId":"s","chapterId":"c","tags":[{"tagId":1}]})"), "同步内容缺少 tagId。"},
        {"question", Json::parse(R"({"subjectId":"s","chapterId":"c","options":[3]})"), "同步内容必须是 JSON 对象。"},
    };
    for (const auto& c : cases) {
        const auto result = remap_payload_references({c.kind, "e", 1, 1, false, c.payload, "h"}, m);
        ASSERT_FALSE(result) << c.kind;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(result.error(), (ApiError{"CLOUD_RESPONSE_INVALID", c.message}));
    }
}

// Where the rewrite would leave the entity as it came, the entity itself is written instead of
// a copy: the two must never differ, and a payload the rewrite refuses is still refused.
TEST(RemapPayloadReferences, WritesTheEntityItselfOnlyWhenTheRewriteLeavesItAlone) {
    // Gives the question and its parts one and the same id. Without this the x in cloud_question's
    // parts would make each rewrite a change, and no question could count as left alone.
    const auto with_ids = [](std::string own) {
        Json q = cloud_question();
        q["id"] = own;
        for (auto* list : {&q["options"], &q["tags"], &q["resourceRefs"]}) (*list)[0]["questionId"] = own;
        return q;
    };
    EntityIdMappings same;  // every pair stands for itself
    for (const auto& [kind, id] : {std::pair{"question", "qC"}, {"subject", "sC"}, {"chapter", "cC"},
                                   {"tag", "tC"}, {"resource", "rC"}}) {
        insert_by_entity_key(same, kind, id, id);
    }
    // Lays one pair with local id L over a copy of the identity pairs, so each case differs from
    // "same" in a single renaming.
    const auto renaming = [&](const char* kind, const char* cloud) {
        EntityIdMappings m = same;
        insert_by_entity_key(m, kind, "L", cloud);
        return m;
    };
    Json no_subject = with_ids("qC");
    no_subject.erase("subjectId");
    const struct {
        const char* why;
        RemoteEntity entity;
        EntityIdMappings maps;
        // Whether a rewritten entity must come back. False means an empty optional, and the caller
        // uses the entity it passed in. For the payload without subjectId the flag is never read,
        // because both calls fail first.
        bool copied;
    } cases[] = {
        {"every id stands for itself", {"question", "qC", 1, 1, false, with_ids("qC"), "h"}, same, false},
        {"a deletion of an unrenamed entity", {"tag", "tC", 1, 1, true, std::nullopt, "h"}, same, false},
        {"a tag with its own id", {"tag", "tC", 1, 1, false, Json{{"id", "tC"}}, "h"}, same, false},
        {"the question is renamed", {"question", "qC", 1, 1, false, with_ids("qC"), "h"}, renaming("question", "qC"),
         true},
        {"its tag is renamed", {"question", "qC", 1, 1, false, with_ids("qC"), "h"}, renaming("tag", "tC"), true},
        {"its chapter is renamed", {"question", "qC", 1, 1, false, with_ids("qC"), "h"}, renaming("chapter", "cC"),
         true},
        {"some image is renamed", {"question", "qC", 1, 1, false, with_ids("qC"), "h"}, renaming("resource", "zz"),
         true},
        {"its parts name another question", {"question", "qC", 1, 1, false, with_ids("x"), "h"}, same, true},
        {"a member the rewrite refuses", {"question", "qC", 1, 1, false, no_subject, "h"}, same, true},
        {"a chapter whose subject is renamed", {"chapter", "cC", 1, 1, false, Json{{"id", "cC"}, {"subjectId", "sC"}},
                                                "h"}, renaming("subject", "sC"), true},
        {"a payload without its id", {"subject", "sC", 1, 1, false, Json::object(), "h"}, same, true},
        {"a renamed deletion", {"tag", "tC", 1, 1, true, std::nullopt, "h"}, renaming("tag", "tC"), true},
    };
    for (const auto& c : cases) {
        const auto copy = remap_payload_references(c.entity, c.maps);
        // The last argument tells whether the map renames resources at all, not whether this
        // payload uses one. That is why the pair for "zz", which the question never mentions,
        // still leads to a copy, one equal to the entity.
        const auto result = remap_payload_references_unless_same(c.entity, c.maps, renames_kind(c.maps, "resource"));
        ASSERT_EQ(result.has_value(), copy.has_value()) << c.why;
        if (!copy) {
            EXPECT_EQ(result.error(), copy.error()) << c.why;
            continue;
        }
        EXPECT_EQ(result->has_value(), c.copied) << c.why;
        // An empty result stands for the entity itself, so with that filled in it must equal the
        // full rewrite in each case that succeeds.
        EXPECT_EQ(result->value_or(c.entity), *copy) << c.why;
    }
}

TEST(CloudEntityMappings, AreOneToOnePerAccountAndKind) {
    test::CommandDatabase db;
    auto connection = db.pool().acquire();
    ASSERT_TRUE(connection);
    ASSERT_TRUE(save_cloud_entity_mapping(**connection, kAccount, "subject", "L", "C1"));
    const auto first_created = db.value<std::int64_t>("SELECT created_at_ms FROM cloud_entity_mappings");
    // Saving a local id again points its existing row at the new cloud id: C1 gives way to C2,
    // there is still one row, and its creation time stays.
    ASSERT_TRUE(save_cloud_entity_mapping(**connection, kAccount, "subject", "L", "C2"));
    EXPECT_EQ(db.texts("SELECT cloud_entity_id FROM cloud_entity_mappings"), std::vector<std::string>{"C2"});
    EXPECT_EQ(db.value<std::int64_t>("SELECT created_at_ms FROM cloud_entity_mappings"), first_created);

    // The cloud side can't be taken over in the same way. C2 already belongs to L, so a second
    // local id asking for it is refused instead of displacing L.
    const auto taken = save_cloud_entity_mapping(**connection, kAccount, "subject", "L2", "C2");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, "CLOUD_IDENTITY_CONFLICT");
    // Just the opening of the message is fixed; the text after the colon is left open.
    EXPECT_TRUE(taken.error().message.starts_with("本地与云端身份映射无法保存：")) << taken.error().message;

    // The same ids under another kind or account are pairs of their own.
    EXPECT_TRUE(save_cloud_entity_mapping(**connection, kAccount, "tag", "L2", "C2"));
    EXPECT_TRUE(save_cloud_entity_mapping(**connection, kOther, "subject", "L2", "C2"));
    // L with C2 as a subject, then L2 with C2 as a tag and under the other account make three. The
    // refused save left no row.
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM cloud_entity_mappings"), 3);
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
