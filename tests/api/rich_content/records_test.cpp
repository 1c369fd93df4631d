/*
 * Pushes literal JSON texts through parsing, typed reading and writing, and compares the final
 * text, or the failure message, with an expected literal. One template does the trip for both
 * record types, and each test walks its own table of inputs. Because the comparison is on text,
 * key order and the presence of null members are checked as well as the values.
 */
#include "api/records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kevrano::api {
namespace {

using codec::Json;

// Read from JSON text, then written back; or the reading failure.
template <class R>
std::string round_trip(std::string_view text) {
    // The two failure prefixes differ so that a typing slip in a table's JSON shows as "parse:
    // ..." and cannot pass for an expected "error: ..." from the record reader.
    auto parsed = codec::parse_json(text);
    if (!parsed) return "parse: " + parsed.error().message;
    auto record = codec::read_json_value<R>(*parsed);
    if (!record) return "error: " + record.error();
    return codec::to_json_text(*record);
}

TEST(RichContentRecord, ReadingAndWriting) {
    struct Case {
        const char* json;
        const char* want;
    };
    // Object rows show that unknown keys are dropped, null optional members are left out and
    // members come out in a fixed order, while keys inside document come out sorted. 4294967296 is
    // one past the largest u32. Array rows are read by position: in [1] the three slots after the
    // version may be absent, so reading only fails at index 4, the html slot, which gives "invalid
    // length 4". Eight elements are refused as one too many.
    const Case cases[] = {
        {R"({"schemaVersion":1,"html":"","plainText":""})", R"({"schemaVersion":1,"html":"","plainText":""})"},
        {R"({"plainText":"b","editor":null,"document":null,"html":"a","schemaVersion":2,"x":{"y":1}})",
         R"({"schemaVersion":2,"html":"a","plainText":"b"})"},
        {R"({"schemaVersion":2,"document":{"type":"doc","content":[1,2.5]},"html":"","plainText":"","editor":"tiptap","editorVersion":"3"})",
         R"({"schemaVersion":2,"editor":"tiptap","editorVersion":"3","document":{"content":[1,2.5],"type":"doc"},"html":"","plainText":""})"},
        {R"({"schemaVersion":1,"document":"text","html":"","plainText":"","sourceOoxml":"<w:p/>"})",
         R"({"schemaVersion":1,"document":"text","html":"","plainText":"","sourceOoxml":"<w:p/>"})"},
        {R"({"editor":"x"})", "error: missing field `schemaVersion`"},
        {R"({"schemaVersion":1})", "error: missing field `html`"},
        {R"({"schemaVersion":1,"html":null,"plainText":""})", "error: invalid type: null, expected a string"},
        {R"({"schemaVersion":-1,"html":"","plainText":""})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"schemaVersion":4294967296,"html":"","plainText":""})",
         "error: invalid value: integer `4294967296`, expected u32"},
        {R"([1,null,null,null,"h","p"])", R"({"schemaVersion":1,"html":"h","plainText":"p"})"},
        {R"([1,"tiptap","3",{"type":"doc"},"h","p","o"])",
         R"({"schemaVersion":1,"editor":"tiptap","editorVersion":"3","document":{"type":"doc"},"html":"h","plainText":"p","sourceOoxml":"o"})"},
        {R"([])", "error: invalid length 0, expected struct RichContentApi with 7 elements"},
        {R"([1])", "error: invalid length 4, expected struct RichContentApi with 7 elements"},
        {R"([1,null,null,null,"h"])", "error: invalid length 5, expected struct RichContentApi with 7 elements"},
        {R"([1,null,null,null,"h","p",null,8])", "error: invalid length 8, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        // The loop shares one expectation line, so the input text is attached to tell which row
        // failed.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(round_trip<RichContentApi>(c.json), c.want);
    }
}

TEST(QuestionResourceRefRecord, StrictWithANullableOption) {
    struct Case {
        const char* json;
        const char* want;
    };
    // This record differs from the rich content one in two ways: an unknown key is an error even
    // when its value is null, and an absent optionId is written as an explicit null. An array of
    // three is accepted because only the last, nullable slot is absent; with two, contentSlot at
    // index 2 is missing, hence length 2.
    const Case cases[] = {
        {R"({"nodeId":"n","resourceId":"r","contentSlot":"stem"})",
         R"({"nodeId":"n","resourceId":"r","contentSlot":"stem","optionId":null})"},
        {R"({"optionId":"o","contentSlot":"option","resourceId":"r","nodeId":"n"})",
         R"({"nodeId":"n","resourceId":"r","contentSlot":"option","optionId":"o"})"},
        {R"({"nodeId":"n","resourceId":"r","contentSlot":"stem","extra":null})",
         "error: unknown field `extra`, expected one of `nodeId`, `resourceId`, `contentSlot`, `optionId`"},
        {R"(["n","r","stem"])", R"({"nodeId":"n","resourceId":"r","contentSlot":"stem","optionId":null})"},
        {R"(["n","r"])", "error: invalid length 2, expected struct QuestionResourceRefApi with 4 elements"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(round_trip<QuestionResourceRefApi>(c.json), c.want);
    }
}

}  // namespace
}  // namespace kevrano::api
