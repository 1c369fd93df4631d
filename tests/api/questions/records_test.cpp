/*
 * Feeds JSON text to the parsers for stored questions, drafts and rich content, and checks the
 * text written back from the first two; no database takes part. The tests start from minimal valid
 * records and splice variations into them. Table cases name a fragment of the expected error, or
 * an empty string where reading must succeed. The question and draft parsers report an error as
 * plain text, while stored rich content reports a code and a message.
 */
#include "api/questions/records.hpp"

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace kevrano::api {
namespace {

using test::repeat;

// An empty version-1 slot as exact text. It is spliced into the records below, and its length is
// used to cut a slot out again.
constexpr std::string_view kSlot = R"({"schemaVersion":1,"html":"","plainText":""})";

// Builds a stored question without resourceRefs, lastUsedAt or deletedAt. The extra text goes just
// before the closing brace, so it has to bring its own leading comma; options replaces the whole
// array.
std::string question_text(std::string_view extra = "", std::string_view options = "[]") {
    std::string out = R"({"id":"q","type":"single_choice","stem":)" + std::string(kSlot) + R"(,"options":)" +
                      std::string(options) + R"(,"answer":)" + std::string(kSlot) + R"(,"explanation":)" +
                      std::string(kSlot) +
                      R"(,"subjectId":"s","chapterId":"c","subjectName":"数学","chapterName":"一","tags":[],)"
                      R"("createdAt":1,"updatedAt":2,"contentVersion":3)";
    out.append(extra);
    out.push_back('}');
    return out;
}

TEST(QuestionRecords, StoredQuestionTexts) {
    const std::string ref = R"({"nodeId":"n","resourceId":"r","contentSlot":"stem"})";
    struct Case {
        const char* why;
        std::string text;
        std::string failure;  // empty: reads
    };
    // Null is not the same as a missing key: resourceRefs may be left out but may not be null,
    // while lastUsedAt takes null. Unknown keys are skipped in the question itself and refused
    // inside a reference. The position cases sit on both sides of the u32 limit: 4294967295 reads,
    // 4294967296 and -1 do not.
    const Case cases[] = {
        {"optional keys missing", question_text(), ""},
        {"resourceRefs null", question_text(R"(,"resourceRefs":null)"),
         "invalid type: null, expected a sequence at line 1 column"},
        {"lastUsedAt null", question_text(R"(,"lastUsedAt":null)"), ""},
        {"an extra key with a nested value is skipped", question_text(R"(,"more":{"a":[1,{"b":null}]})"), ""},
        {"an extra key in a reference",
         question_text(R"(,"resourceRefs":[{"nodeId":"n","resourceId":"r","contentSlot":"stem","x":1}])"),
         "unknown field `x`, expected one of `nodeId`, `resourceId`, `contentSlot`, `optionId` at line 1 column"},
        {"NodeId is not nodeId", question_text(R"(,"resourceRefs":[{"NodeId":"n"}])"), "unknown field `NodeId`"},
        {"a repeated key", question_text(R"(,"stem":)" + std::string(kSlot)),
         "duplicate field `stem` at line 1 column"},
        {"trailing line feed", question_text() + "\n", ""},
        {"trailing text", question_text() + " x", "trailing characters at line 1 column"},
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"position 4294967295",
         question_text("", R"([{"id":"o","position":4294967295,"content":)" + std::string(kSlot) + "}]"), ""},
        {"position 4294967296",
         question_text("", R"([{"id":"o","position":4294967296,"content":)" + std::string(kSlot) + "}]"),
         "invalid value: integer `4294967296`, expected u32"},
        {"position -1", question_text("", R"([{"id":"o","position":-1,"content":)" + std::string(kSlot) + "}]"),
         "invalid value: integer `-1`, expected u32"},
        {"position 1.5", question_text("", R"([{"id":"o","position":1.5,"content":)" + std::string(kSlot) + "}]"),
         "invalid type: floating point `1.5`, expected u32"},
        {"second option without position",
         question_text("", R"([{"id":"o","position":0,"content":)" + std::string(kSlot) + R"(},{"id":"p","content":)" +
                               std::string(kSlot) + "}]"),
         "missing field `position` at line 1 column"},
        {"reference with a null optionId",
         question_text(R"(,"resourceRefs":[)" + ref.substr(0, ref.size() - 1) + R"(,"optionId":null}])"), ""},
    };
    for (const Case& c : cases) {
        const auto read = parse_question_json(c.text);
        if (c.failure.empty()) {
            EXPECT_TRUE(read) << c.why << ": " << (read ? "" : read.error());
        } else {
            // ASSERT ends the test here, because the next line asks for an error that a successful
            // read does not hold.
            ASSERT_FALSE(read) << c.why;
            // A substring match leaves the column number unchecked, so the cases need no exact
            // offsets.
            EXPECT_NE(read.error().find(c.failure), std::string::npos) << c.why << ": " << read.error();
        }
    }
    // Without explanation, and without id and type: the first missing key in declaration order.
    std::string no_explanation = question_text();
    // The cut covers the leading comma, the key and the whole slot, so the rest stays valid JSON
    // and the missing key is its one fault.
    no_explanation.erase(no_explanation.find(R"(,"explanation":)"),
                         std::string(R"(,"explanation":)").size() + kSlot.size());
    EXPECT_NE(parse_question_json(no_explanation).error().find("missing field `explanation`"), std::string::npos);
    std::string no_id = question_text();
    const std::string id_and_type = R"("id":"q","type":"single_choice",)";
    // The removed text includes its trailing comma, so stem becomes the first key and the JSON
    // stays well formed.
    no_id.replace(no_id.find(id_and_type), id_and_type.size(), "");
    EXPECT_NE(parse_question_json(no_id).error().find("missing field `id`"), std::string::npos);
}

TEST(QuestionRecords, WrittenFormRoundTrips) {
    auto read =
        parse_question_json(question_text(R"(,"resourceRefs":[{"nodeId":"n","resourceId":"r","contentSlot":"stem"}])"));
    ASSERT_TRUE(read);
    const std::string written = codec::to_json_text(*read);
    // A missing type name is left out of the written text, whereas a missing optionId or time is
    // written as null.
    EXPECT_EQ(written.find("questionTypeName"), std::string::npos);
    EXPECT_NE(written.find(R"("optionId":null)"), std::string::npos);
    EXPECT_NE(written.find(R"("lastUsedAt":null,"deletedAt":null)"), std::string::npos);
    // The first writing fills in the nulls, so the round trip is compared from the written text on
    // and not from the input.
    EXPECT_EQ(codec::to_json_text(*parse_question_json(written)), written);
    // A type name supplied with a snapshot survives.
    auto named = parse_question_json(question_text(R"(,"questionTypeName":"单选题")"));
    EXPECT_NE(codec::to_json_text(*named).find(R"("questionTypeName":"单选题")"), std::string::npos);
}

TEST(QuestionDraftRecord, GoldenTextAndReading) {
    const std::string minimal = R"({"type":"t","stem":)" + std::string(kSlot) + R"(,"options":[],"answer":)" +
                                std::string(kSlot) + R"(,"explanation":)" + std::string(kSlot) +
                                R"(,"subjectId":"s","chapterId":"c"})";
    const auto draft = parse_question_draft_json(minimal);
    ASSERT_TRUE(draft) << draft.error();
    // Keys missing from the input come back as defaults: null for id, questionId and
    // baseContentVersion, an empty list for tagIds and resourceRefs. The key order is part of the
    // expected text.
    EXPECT_EQ(write_question_draft_api(*draft),
              R"({"id":null,"questionId":null,"type":"t","stem":{"schemaVersion":1,"html":"","plainText":""},)"
              R"("options":[],"answer":{"schemaVersion":1,"html":"","plainText":""},)"
              R"("explanation":{"schemaVersion":1,"html":"","plainText":""},"subjectId":"s","chapterId":"c",)"
              R"("tagIds":[],"resourceRefs":[],"baseContentVersion":null})");
    // Written again after reading: byte for byte, skipped keys gone.
    std::string with_extra = minimal;
    // Position 1 is just after the opening brace, so inserted text has to end with a comma. The
    // table below uses the same trick.
    with_extra.insert(1, R"("more":{"x":[1,2]},)");
    EXPECT_EQ(write_question_draft_api(*parse_question_draft_json(with_extra)), write_question_draft_api(*draft));

    struct Case {
        const char* why;
        std::string insert;
        std::string failure;
    };
    // baseContentVersion is a signed integer: -1 reads, but 3.0 is refused as floating point
    // although its value is whole. In the last case the inserted stem comes first, which makes the
    // one already in the text the duplicate.
    const Case cases[] = {
        {"tagIds null", R"("tagIds":null,)", "invalid type: null, expected a sequence"},
        {"questionId null", R"("questionId":null,)", ""},
        {"baseContentVersion 3.0", R"("baseContentVersion":3.0,)", "invalid type: floating point"},
        {"baseContentVersion as text", R"("baseContentVersion":"3",)", "invalid type: string"},
        {"baseContentVersion -1", R"("baseContentVersion":-1,)", ""},
        {"a second stem", R"("stem":{"schemaVersion":1,"html":"","plainText":""},)", "duplicate field `stem`"},
    };
    for (const Case& c : cases) {
        std::string text = minimal;
        text.insert(1, c.insert);
        const auto read = parse_question_draft_json(text);
        // In the failure branch an unexpected success yields npos, so the check fails without
        // asking a successful read for its error.
        if (c.failure.empty())
            EXPECT_TRUE(read) << c.why;
        else
            EXPECT_NE(read ? std::string::npos : read.error().find(c.failure), std::string::npos) << c.why;
    }
    // A document's keys come back sorted.
    std::string with_document = minimal;
    // The searched text is 8 characters long, so the document lands directly after the brace that
    // opens the stem.
    with_document.replace(with_document.find(R"("stem":{)") + 8, 0,
                          R"("document":{"type":"doc","content":[{"type":"p","attrs":{"b":1,"a":2}}]},)");
    // Sorting reaches nested objects too: content moves before type at the top, and a before b
    // inside attrs.
    EXPECT_NE(write_question_draft_api(*parse_question_draft_json(with_document))
                  .find(R"("document":{"content":[{"attrs":{"a":2,"b":1},"type":"p"}],"type":"doc"})"),
              std::string::npos);
}

TEST(StoredRichContent, CorruptedColumnsAndNesting) {
    // A space and a line feed after the object are accepted; the x further down is not.
    EXPECT_TRUE(parse_stored_rich_content(R"({"schemaVersion":1,"html":"","plainText":""} )"
                                          "\n"));
    const auto missing = parse_stored_rich_content(R"({"html":"","plainText":""})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "CONTENT_CORRUPTED");
    // rfind from position 0 can match at the very start alone, so the prefix is pinned and the
    // text after it is free.
    EXPECT_EQ(missing.error().message.rfind("题目富内容无法读取：missing field `schemaVersion`", 0), 0u)
        << missing.error().message;
    EXPECT_FALSE(parse_stored_rich_content(R"({"schemaVersion":1,"html":"","plainText":""}x)"));
    // A negative number is refused as schemaVersion, although a draft's baseContentVersion takes
    // one.
    EXPECT_FALSE(parse_stored_rich_content(R"({"schemaVersion":-1,"html":"","plainText":""})"));
    // 127 levels in all read, the record's own object counting as the first; 128 fail.
    const auto nested = [](std::size_t levels) {
        // The object is one level and the brackets add levels - 1: nested(127) holds 126 arrays,
        // nested(128) holds 127.
        return R"({"schemaVersion":1,"html":"","plainText":"","document":)" + repeat("[", levels - 1) +
               repeat("]", levels - 1) + "}";
    };
    EXPECT_TRUE(parse_stored_rich_content(nested(127)));
    const auto deep = parse_stored_rich_content(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message.find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace kevrano::api
