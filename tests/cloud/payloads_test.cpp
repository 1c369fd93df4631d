/*
 * Checks how sync payloads and wire records are read from JSON and written back as text. Reading
 * is strict about number types, ranges and required fields but ignores unknown ones, and it takes
 * a record either as an object or as an array of its values in order. Writing sorts the keys and
 * spells out absent values as null, so equal content gives equal text. Several tests rest on that
 * by comparing exact strings or by reading written output again.
 */
#include "api/cloud/payloads.hpp"

#include <gtest/gtest.h>

#include "api/cloud/records.hpp"

namespace kevrano::api::cloud {
namespace {

using codec::Json;

// Reports text that is not JSON and carries on with a null value, so the readers under test are
// always handed a parsed value.
Json parsed(std::string_view text) {
    auto value = codec::parse_json(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Json();
}

const char* kSubject = R"({"id":"s","name":"数学","nameKey":"数学","sortOrder":-1,"createdAtMs":1,"updatedAtMs":2})";

TEST(SyncPayloads, ReadingRules) {
    // The good rows show the object form, the array form with six values, and an extra field that
    // is ignored next to the largest 64-bit time. The bad ones show that key names are
    // case-sensitive, that 3.0 and 1e3 are no integers although they are whole, and that
    // 9223372036854775808, one above the largest, has the right type but an invalid value. Arrays
    // that are too short and too long get different messages.
    const struct {
        const char* text;
        const char* error;  // nullptr: read
    } subjects[] = {
        {kSubject, nullptr},
        {R"(["s","n","k",0,1,2])", nullptr},
        {R"({"id":"s","name":"n","nameKey":"k","sortOrder":0,"createdAtMs":1,"updatedAtMs":9223372036854775807,"subjectId":"x"})", nullptr},
        {R"({"id":"s","nameKey":"k","createdAtMs":1,"updatedAtMs":2})", "missing field `name`"},
        {R"({"id":"s","name":5,"nameKey":"k","sortOrder":"x","createdAtMs":1,"updatedAtMs":2})", "invalid type"},
        {R"({"id":"s","name":"n","NameKey":"k","sortOrder":0,"createdAtMs":1,"updatedAtMs":2})", "missing field `nameKey`"},
        {R"({"id":"s","name":"n","nameKey":"k","sortOrder":3.0,"createdAtMs":1,"updatedAtMs":2})", "invalid type"},
        {R"({"id":"s","name":"n","nameKey":"k","sortOrder":1e3,"createdAtMs":1,"updatedAtMs":2})", "invalid type"},
        {R"({"id":"s","name":"n","nameKey":"k","sortOrder":9223372036854775808,"createdAtMs":1,"updatedAtMs":2})", "invalid value"},
        {R"(["s","n","k",0,1])", "invalid length 5, expected struct SubjectPayload with 6 elements"},
        {R"(["s","n","k",0,1,2,3])", "invalid length 7, expected fewer elements in array"},
        {"null", "invalid type"},
    };
    for (const auto& c : subjects) {
        auto read = read_subject_payload(parsed(c.text));
        if (!c.error) {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
        } else {
            ASSERT_FALSE(read) << c.text;
            // The table holds parts of messages, so a search is used and not an equality.
            EXPECT_NE(read.error().find(c.error), std::string::npos) << c.text << ": " << read.error();
        }
    }
    // "name" stands before "sortOrder" in key order, whatever the text's order.
    auto both = read_subject_payload(parsed(R"({"sortOrder":"x","name":5,"id":"s","nameKey":"k","createdAtMs":1,"updatedAtMs":2})"));
    // Both fields are wrong, but name is the one that wants a string, so these words tell which of
    // the two was reported.
    EXPECT_NE(both.error().find("a string"), std::string::npos) << both.error();
}

TEST(SyncPayloads, WrittenInByteOrderWithNullsAndRoundTrip) {
    auto tag = read_tag_payload(parsed(R"({"id":"t","name":"a\"b\tc/中","nameKey":"k","createdAtMs":1,"updatedAtMs":2,"sortOrder":3})"));
    ASSERT_TRUE(tag);
    // sortOrder was in the input but is no field of a tag, so it does not come back. The quote and
    // the tab stay escaped, while the slash and the Chinese character are written as they are.
    EXPECT_EQ(codec::canonical_json_text(write_tag_payload(*tag)),
              R"({"createdAtMs":1,"id":"t","name":"a\"b\tc/中","nameKey":"k","updatedAtMs":2})");

    auto resource = read_resource_payload(parsed(
        R"(["r","e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855","image","image/png",null,0,null,null,"missing",5,null])"));
    ASSERT_TRUE(resource) << resource.error();
    // The nulls must be written out and not skipped, or the same resource could have two different
    // texts.
    EXPECT_EQ(codec::canonical_json_text(write_resource_payload(*resource)),
              R"({"availabilityStatus":"missing","byteSize":0,"createdAtMs":5,"dataBase64":null,"id":"r",)"
              R"("intrinsicHeightPx":null,"intrinsicWidthPx":null,"mimeType":"image/png","originalFilename":null,)"
              R"("resourceKind":"image","sha256Hex":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})");
    // Ten values where eleven are needed. The last field may be null, as above, but in the array
    // form it cannot be left off.
    EXPECT_FALSE(read_resource_payload(parsed(R"(["r","h","image","m",null,0,null,null,"ready",5])")));

    // deletedAtMs and the reference's optionId are left out on purpose, the tag is in array form,
    // and the option's content has its keys out of order.
    const Json question = parsed(R"({
        "id":"q","questionType":"single_choice","subjectId":"s","chapterId":"c","contentSchemaVersion":1,
        "stem":{"html":"<p>x</p>","schemaVersion":1},"answer":null,"explanation":["any"],
        "stemPlain":"x","optionsPlain":"","answerPlain":"","explanationPlain":"","tagsPlain":"",
        "fingerprintVersion":1,"exactFingerprintHex":"00","contentVersion":3,"lastUsedAtMs":0,
        "createdAtMs":1,"updatedAtMs":2,
        "options":[{"id":"o","questionId":"q","position":0,"content":{"b":1,"a":2},"plainText":"A","createdAtMs":1,"updatedAtMs":1}],
        "tags":[["q","t",1]],
        "resourceRefs":[{"id":"r","questionId":"q","resourceId":"res","contentSlot":"stem","nodeId":"n","createdAtMs":1}]})");
    auto read = read_question_payload(question);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->lastUsedAtMs, 0) << "0 is a time, not none";
    // A missing optional field reads as none, unlike lastUsedAtMs, whose 0 is kept as a value.
    EXPECT_FALSE(read->deletedAtMs);
    EXPECT_EQ(read->tags[0].tagId, "t");
    const Json written = write_question_payload(*read);
    EXPECT_EQ(written["deletedAtMs"], nullptr);
    EXPECT_EQ(written["resourceRefs"][0]["optionId"], nullptr);
    const std::string text = codec::canonical_json_text(written);
    EXPECT_TRUE(text.starts_with(R"({"answer":null,"answerPlain":"","chapterId":"c",)")) << text;
    // The first writing adds the nulls that the input lacked, so the text is compared with a
    // second writing and not with the input.
    EXPECT_EQ(codec::canonical_json_text(write_question_payload(*read_question_payload(written))), text);

    // Each case below starts from a new copy of question, so the damage of one does not carry over
    // into the next.
    Json broken = question;
    broken["tags"][0] = Json::array({"q", "t"});
    // The message is that of the nested tag, passed up unchanged.
    EXPECT_EQ(read_question_payload(broken).error(), "invalid length 2, expected struct QuestionTagPayload with 3 elements");
    broken = question;
    broken.erase("questionType");
    broken.erase("stem");
    // Two required fields are gone, and the error names just one of them.
    EXPECT_EQ(read_question_payload(broken).error(), "missing field `questionType`");
    broken = question;
    broken["options"] = nullptr;
    // Null does not stand for an empty list.
    EXPECT_FALSE(read_question_payload(broken));
}

TEST(SyncWireRecords, ReadingAndTheUploadBody) {
    // The unknown kind, the negative revision and the extra key x are all let through: reading
    // checks the form, not whether the values make sense.
    const char* entity = R"({"entityKind":"odd","entityId":"e","revision":-1,"changeCursor":4,"deleted":true,"contentHash":"h","x":1})";
    auto page = codec::read_json_text<PullResponse>(std::string(R"({"changes":[)") + entity + R"(],"nextCursor":4,"hasMore":false})");
    ASSERT_TRUE(page) << page.error();
    EXPECT_FALSE(page->changes[0].payload) << "absent payload";
    EXPECT_EQ(page->changes[0].revision, -1) << "read; the synchronisation refuses it";
    // Each text has one flaw: a fraction, a number one above the 64-bit range, a repeated key, and
    // a number in place of a boolean.
    for (const char* bad : {R"({"changes":[],"nextCursor":3.0,"hasMore":false})",
                            R"({"changes":[],"nextCursor":9223372036854775808,"hasMore":false})",
                            R"({"changes":[],"nextCursor":1,"nextCursor":1,"hasMore":false})",
                            R"({"changes":[],"nextCursor":1,"hasMore":0})"}) {
        EXPECT_FALSE(codec::read_json_text<PullResponse>(bad)) << bad;
    }
    auto push = codec::read_json_text<PushResponse>(R"({"results":[{"mutationId":"m","status":"conflict","current":null}]})");
    ASSERT_TRUE(push);
    EXPECT_FALSE(push->results[0].current);

    // Passing no payload is what makes the mutation a deletion. Its id is made inside the call, so
    // the expected text below has to take it from the result.
    auto deletion = new_push_mutation("tag", "t", 3, std::nullopt);
    EXPECT_TRUE(deletion.deleted);
    EXPECT_EQ(codec::json_value_text(push_request_body({deletion})),
              R"({"changes":[{"baseRevision":3,"contentHash":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
              R"("deleted":true,"entityId":"t","entityKind":"tag","mutationId":")" + deletion.mutationId +
                  R"(","payload":null}]})");
    // The same members in another order must give the same digest, or unchanged content would look
    // like a change.
    EXPECT_EQ(payload_digest(parsed(R"({"b":1,"a":2})")), payload_digest(parsed(R"({"a":2,"b":1})")));

    RemoteEntity remote{"tag", "t", 2, 9, false, parsed(R"({"z":1,"a":null})"), "h"};
    const std::string stored = stored_remote_envelope_text(envelope_of(remote));
    // The kind, the id and the 9 that follows revision 2 are not stored. The payload's explicit
    // null is kept, as dropping it would alter the content.
    EXPECT_EQ(stored, R"({"contentHash":"h","deleted":false,"payload":{"a":null,"z":1},"revision":2})");
    EXPECT_EQ(*read_stored_remote_envelope(stored), envelope_of(remote));
}

}  // namespace
}  // namespace kevrano::api::cloud
