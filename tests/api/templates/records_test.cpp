// The style profile's and the layout blocks' JSON forms.
#include <gtest/gtest.h>

#include "api/templates/records.hpp"

namespace kevrano::api {
namespace {

// Pins the exact JSON text in which style profiles and layout blocks are read and written.
// read_back sends its input through the parser, read_style_profile and style_profile_to_api, and
// returns the text or the reader's message after "error: ", so one comparison covers both
// directions. Input that does not parse gives a text of its own, which points at the test case and
// not at the reader.
std::string read_back(std::string_view text) {
    auto parsed = codec::parse_json(text);
    if (!parsed) return "bad test JSON";
    auto profile = read_style_profile(*parsed);
    if (!profile) return "error: " + profile.error();
    return codec::to_json_text(style_profile_to_api(*profile));
}

// A profile may be an object or an array by position: [2,[5,20],{"footer":[7]}] gives version 2,
// range 5 to 20 and a role at paragraph 7. Omitted properties become empty and a missing range
// null, but [1,null] fails for its missing third element. Roles come out sorted, an unknown key is
// dropped, and 0A0b returns as 0a0b.
TEST(StyleProfileRecord, ReadsBothFormsAndWritesDeclarationOrder) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {R"({"roles":{"title":{"sourceParagraphIndex":3,"paragraphProperties":"0A0b"}},"schemaVersion":1})",
         R"({"schemaVersion":1,"sourceRange":null,"roles":{"title":{"sourceParagraphIndex":3,"paragraphProperties":"0a0b","runProperties":""}}})"},
        {R"([1,null,{}])", R"({"schemaVersion":1,"sourceRange":null,"roles":{}})"},
        {R"([2,[5,20],{"footer":[7]}])",
         R"({"schemaVersion":2,"sourceRange":{"startParagraphIndex":5,"endParagraphIndex":20},"roles":{"footer":{"sourceParagraphIndex":7,"paragraphProperties":"","runProperties":""}}})"},
        {R"({"schemaVersion":1,"roles":{"b":{"sourceParagraphIndex":1},"a":{"sourceParagraphIndex":2}},"x":0})",
         R"({"schemaVersion":1,"sourceRange":null,"roles":{"a":{"sourceParagraphIndex":2,"paragraphProperties":"","runProperties":""},"b":{"sourceParagraphIndex":1,"paragraphProperties":"","runProperties":""}}})"},
        {R"([1,null])", "error: invalid length 2, expected struct TemplateStyleProfile with 3 elements"},
        {R"({"schemaVersion":1,"roles":[]})", "error: invalid type: sequence, expected a map"},
        {R"({"roles":{}})", "error: missing field `schemaVersion`"},
        {R"({"schemaVersion":1,"roles":{"a":{"sourceParagraphIndex":1,"runProperties":"abc"}}})",
         "error: hex byte string has an odd length"},
        {R"({"schemaVersion":1,"roles":{"a":{"sourceParagraphIndex":1,"runProperties":"zz"}}})",
         "error: hex byte string contains invalid data"},
        {R"({"schemaVersion":1,"sourceRange":{"startParagraphIndex":1},"roles":{}})",
         "error: missing field `endParagraphIndex`"},
        {R"("x")", "error: invalid type: string \"x\", expected struct TemplateStyleProfile"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_back(c.input), c.expected) << c.input;
}

TEST(StyleProfileRecord, GenericValueKeepsKeysInByteOrder) {
    docx::TemplateStyleProfile profile;
    profile.source_range = docx::TemplateSourceRange{5, 20};
    profile.roles["question"] = {5, "<w:pPr/>", ""};
    // Keys are sorted here, so roles comes first, unlike the API text above, which opens with
    // schemaVersion. The eight bytes of paragraph XML become sixteen hex digits, and the version
    // is 1 though the test never sets it.
    EXPECT_EQ(codec::json_value_text(style_profile_json_value(profile)),
              R"({"roles":{"question":{"paragraphProperties":"3c773a7050722f3e","runProperties":"","sourceParagraphIndex":5}},"schemaVersion":1,"sourceRange":{"endParagraphIndex":20,"startParagraphIndex":5}})");
}

TEST(LayoutBlockRecord, TableBlocksCarryTheirGridOthersLeaveItOut) {
    docx::TemplateLayoutTable table;
    table.column_widths_twips = {1200, 900};
    table.alignment = "center";
    table.rows.push_back({454, true, {}});
    // The cell spans 2 columns, so its width is the sum of the grid, 1200 + 900 = 2100. The fields
    // are set by position and must follow the record's order.
    table.rows[0].cells.push_back({2, 1, 2100, "center", "D9D9D9", {{"题号", {7, "<w:pPr/>", ""}}}, {}});
    // A 得分 box inside the cell, after its paragraph: a table of its own in the cell's record.
    docx::TemplateLayoutTable box;
    box.borders = "outer";
    box.rows.push_back({std::nullopt, false, {}});
    box.rows[0].cells.push_back({1, 1, std::nullopt, std::nullopt, std::nullopt, {{"得分", {8, "", ""}}}, {}});
    // The 1 is the number of the cell's paragraphs that come before the box, written as
    // afterParagraphs.
    table.rows[0].cells[0].tables.push_back({1, box});
    std::vector<docx::TemplateLayoutBlock> blocks(2);
    blocks[0].kind = "static";
    blocks[1].kind = "table";
    blocks[1].text = "题号\n";
    // The table is copied in, so this must come after the box was added to its cell.
    blocks[1].table = table;
    const auto api = layout_blocks_to_api(std::move(blocks));
    // A block without a table has no table key at all, while a missing style is written as null.
    EXPECT_EQ(codec::to_json_text(api[0]), R"({"kind":"static","text":"","style":null})");
    EXPECT_EQ(codec::to_json_text(api[1]),
              R"({"kind":"table","text":"题号\n","style":null,"table":{"columnWidthsTwips":[1200,900],)"
              R"("alignment":"center","borders":"all","rows":[{"heightTwips":454,"exactHeight":true,"cells":[)"
              R"({"columnSpan":2,"rowSpan":1,"widthTwips":2100,"verticalAlignment":"center","fill":"D9D9D9",)"
              R"("paragraphs":[{"text":"题号","style":{"sourceParagraphIndex":7,"paragraphProperties":"3c773a7050722f3e",)"
              R"("runProperties":""},"pictures":[]}],"tables":[{"afterParagraphs":1,"table":{"columnWidthsTwips":[],"alignment":null,)"
              R"("borders":"outer","rows":[{"heightTwips":null,"exactHeight":false,"cells":[{"columnSpan":1,"rowSpan":1,)"
              R"("widthTwips":null,"verticalAlignment":null,"fill":null,"paragraphs":[{"text":"得分","style":)"
              R"({"sourceParagraphIndex":8,"paragraphProperties":"","runProperties":""},"pictures":[]}],"tables":[]}]}]}}]}]}]}})");
}

}  // namespace
}  // namespace kevrano::api
