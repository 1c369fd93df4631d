/*
 * Checks how the paper records are read from JSON values and text and how they are written back.
 * The cases cover aliases, duplicates, number ranges, unknown and missing members, defaults, the
 * array form and the stored generation config. No database is involved.
 */
#include "api/papers/records.hpp"

#include <gtest/gtest.h>

#include "api/random_draw.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

// Success gives the marker "<read>", so comparing with EXPECT_NE against it demands a refusal
// without fixing its wording.
template <class T>
std::string read_error(const Json& value) {
    auto read = codec::read_json_value<T>(value);
    return read ? "<read>" : read.error();
}

TEST(PaperRecords, GenerationConfigAliasesCountsAndDuplicates) {
    // The snake_case names are accepted on input, while the text written back uses camelCase.
    const auto aliased = codec::read_json_value<AutomaticGenerationConfigDto>(
        Json::parse(R"({"subject_id":null,"question_type_counts":{"single_choice":2,"fill_blank":1}})"));
    ASSERT_TRUE(aliased) << aliased.error();
    EXPECT_TRUE(aliased->chapter_ids.empty());
    // Counts come back in byte order of the codes, whatever order they arrived in.
    EXPECT_EQ(codec::to_json_text(*aliased),
              R"({"subjectId":null,"chapterIds":[],"questionTypeCounts":{"fill_blank":1,"single_choice":2}})");
    // The alias and the main name fill one field, so using both is a duplicate although the JSON
    // keys differ.
    EXPECT_EQ(read_error<AutomaticGenerationConfigDto>(Json::parse(R"({"subjectId":null,"subject_id":null})")),
              "duplicate field `subjectId`");
    // A stored text repeating a member fails the same way.
    EXPECT_FALSE(codec::read_json_text<AutomaticGenerationConfigDto>(R"({"chapterIds":[],"chapterIds":[]})"));
    // A count has to fit an unsigned 32-bit number: -1 lies below the range, and 4294967296 is one
    // above the largest value, 4294967295.
    EXPECT_NE(read_error<AutomaticGenerationConfigDto>(Json::parse(R"({"questionTypeCounts":{"a":-1}})")), "<read>");
    EXPECT_NE(read_error<AutomaticGenerationConfigDto>(Json::parse(R"({"questionTypeCounts":{"a":4294967296}})")),
              "<read>");
}

TEST(PaperRecords, StrictAndLenientRecords) {
    // An unknown member makes the delete request fail, but the filters ignore it and fall back to
    // their defaults.
    EXPECT_NE(read_error<PaperDeleteRequestApi>(Json::parse(R"({"id":"x","baseRowVersion":1,"extra":0})")), "<read>");
    const auto filters = codec::read_json_value<PaperFiltersApi>(Json::parse(R"({"extra":1})"));
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->keyword, "");
    EXPECT_EQ(filters->status, "all");
    EXPECT_EQ(filters->page, 1u);
    EXPECT_EQ(filters->page_size, 50u);
    // The scope is strict too. Its members may all be left out, as the empty object in the request
    // below shows, so it is the unknown name that fails here.
    EXPECT_NE(read_error<RandomDrawScopeApi>(Json::parse(R"({"extra":[]})")), "<read>");
    // The array form holds the values in declaration order; tagMatchMode left out reads as "all".
    const auto scope = codec::read_json_value<RandomDrawScopeApi>(Json::parse(R"([[],[],[]])"));
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_EQ(scope->tag_match_mode, "all");
    // The request also reads from an array: the third value, 3, lands in total_count.
    const auto request = codec::read_json_value<RandomDrawRequestApi>(Json::parse(R"([{}, "total", 3])"));
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->total_count, 3u);
}

TEST(PaperRecords, PaperOptionalMembersAndMissingOnes) {
    // The optional members are left out here and must come back as explicit nulls in the written
    // text.
    Json paper = Json::parse(R"({"id":"","title":"t","compositionMode":"manual","status":"draft","items":[],
        "exportContentMode":"paper_only","subjectSummaryText":"","rowVersion":0,"createdAt":0,"updatedAt":0})");
    const auto read = codec::read_json_value<PaperApi>(paper);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(
        codec::to_json_text(*read),
        R"({"id":"","title":"t","compositionMode":"manual","generationConfig":null,"status":"draft","items":[],)"
        R"("exportContentMode":"paper_only","subjectSummaryText":"","preferredTemplateId":null,"layout":null,)"
        R"("layoutUpdatedAt":null,"rowVersion":0,"createdAt":0,"updatedAt":0,"savedAt":null,"lastSavedAt":null})");
    // Each round erases one key from a fresh copy, so the error can name only that key.
    for (const char* key : {"items", "createdAt"}) {
        Json without = paper;
        without.erase(key);
        EXPECT_EQ(read_error<PaperApi>(without), std::string("missing field `") + key + "`");
    }
}

TEST(PaperRecords, StoredGenerationConfig) {
    // The result has two layers: the outer one tells whether the text could be read, the inner one
    // whether there is a config. No text and a JSON null both succeed with an empty inner layer.
    EXPECT_EQ(parse_generation_config(std::nullopt), std::nullopt);
    EXPECT_EQ(parse_generation_config(std::string(" null ")).value(), std::nullopt);
    const auto empty = parse_generation_config(std::string("{}"));
    // An empty object differs from null: it yields a config that is present, with its members at
    // their defaults.
    ASSERT_TRUE(empty && *empty);
    EXPECT_TRUE((*empty)->question_type_counts.empty());
    const auto cut = parse_generation_config(std::string("{"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().code, "PAPER_GENERATION_CONFIG_CORRUPTED");
    // Only the start of the message is compared, which leaves the detail after it free to vary.
    EXPECT_TRUE(cut.error().message.starts_with("自动组卷条件无法读取："));
}

}  // namespace
}  // namespace kevrano::api
