// The question counts of app_initialize, list_question_types and the tags of listed questions
// against the same counts taken
// the plain way (each active question looked at directly), over a generated bank with recycled
// questions and the corners a faster statement could get wrong.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>

#include "support/command_database.hpp"
#include "support/generated_bank.hpp"

namespace kevrano::api {
namespace {

using Counts = std::map<std::string, std::int64_t>;

// The statement must return one text per row, a key, a bar and a number. The row is cut at the
// first bar, so true_false|0 becomes the entry true_false with 0; a key must not contain a bar
// itself.
Counts plain_counts(test::CommandDatabase& bank, std::string_view sql) {
    Counts counts;
    for (const auto& row : bank.texts(sql)) {
        const auto bar = row.find('|');
        counts[row.substr(0, bar)] = std::stoll(row.substr(bar + 1));
    }
    return counts;
}

TEST(WorkspaceCounts, EqualThePlainCountsOverAGeneratedBank) {
    test::CommandDatabase bank;
    {
        // The braces end the life of the connection handle before the statements below run.
        auto connection = bank.pool().acquire();
        ASSERT_TRUE(connection);
        // The bank has to be big enough for the listing at the end, which demands a full page of
        // 100 active and another of 100 recycled questions.
        const std::string failure = test::fill_generated_bank(**connection, {.subjects = 3,
                                                                             .chapters = 12,
                                                                             .tags = 40,
                                                                             .questions = 1500,
                                                                             .recycled_every = 4,
                                                                             .tags_per_question = 3});
        ASSERT_EQ(failure, "");
    }
    // A chapter without questions, a tag without links, a tag and a type whose only questions
    // are recycled, and a question of a type of its own with a tag.
    bank.exec(
        "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
        "VALUES ('00000000-0000-7000-8009-000000000001', '00000000-0000-7000-8001-000000000001', '空', '空', 0, "
        "1, 1)");
    bank.exec(
        "INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES "
        "('00000000-0000-7000-8009-000000000002', '无', '无', 1, 1), "
        "('00000000-0000-7000-8009-000000000003', '旧', '旧', 1, 1)");
    // The value 5 also serves as a mark: the next statement finds one of these questions by it.
    bank.exec("UPDATE questions SET deleted_at_ms = 5 WHERE question_type = 'true_false'");
    const std::string recycled = bank.value<std::string>("SELECT id FROM questions WHERE deleted_at_ms = 5 LIMIT 1");
    // This tag now has a link, but only to a recycled question, so a count of links alone would
    // give 1 where 0 is right.
    bank.exec("INSERT INTO question_tags VALUES (?, '00000000-0000-7000-8009-000000000003', 1)", recycled);
    bank.exec(
        "INSERT INTO question_types (code, name, name_key, behavior, is_builtin, is_enabled, sort_order, "
        "default_options_json, created_at_ms, updated_at_ms) VALUES ('custom_x', '自定', '自定', "
        "'open_response', 0, 1, 99, '[]', 1, 1)");
    // The only question of custom_x; its type must be counted as 1. The tag linked to it next
    // comes from the generated bank, so it mixes types.
    const std::string own =
        bank.add_question("00000000-0000-7000-8001-000000000002", "00000000-0000-7000-8002-000000000001", "custom_x");
    bank.exec("INSERT INTO question_tags VALUES (?, '00000000-0000-7000-8003-000000000001', 1)", own);

    // Each statement starts from the owning table and counts in a subquery, so a chapter, tag or
    // type without active questions still yields a row with 0. A grouped inner join would drop it.
    const Counts chapters =
        plain_counts(bank,
                     "SELECT c.id || '|' || (SELECT COUNT(*) FROM questions q WHERE q.chapter_id = c.id AND "
                     "q.deleted_at_ms IS NULL) FROM chapters c");
    const Counts tags =
        plain_counts(bank,
                     "SELECT t.id || '|' || (SELECT COUNT(*) FROM question_tags qt JOIN questions q ON q.id = "
                     "qt.question_id WHERE qt.tag_id = t.id AND q.deleted_at_ms IS NULL) FROM tags t");
    const Counts types =
        plain_counts(bank,
                     "SELECT qt.code || '|' || (SELECT COUNT(*) FROM questions q WHERE q.question_type = qt.code AND "
                     "q.deleted_at_ms IS NULL) FROM question_types qt");
    // Makes sure the corners set up above are really in the data before anything is compared;
    // otherwise equal maps would prove less. The last line shows that the tag given to the
    // custom_x question has other active questions too.
    ASSERT_EQ(chapters.at("00000000-0000-7000-8009-000000000001"), 0);
    ASSERT_EQ(tags.at("00000000-0000-7000-8009-000000000003"), 0);
    ASSERT_EQ(types.at("true_false"), 0);
    ASSERT_GT(tags.at("00000000-0000-7000-8003-000000000001"), 1);

    const auto answer = nlohmann::json::parse(bank.call("app_initialize"))["ok"];
    // Whole maps are compared, keys and counts alike. An answer that leaves out the empty chapter
    // fails just as one with a wrong number does.
    Counts answered_chapters, answered_tags, answered_types;
    // Chapters are nested in their subjects in the answer and are flattened here, because the
    // plain count is keyed by chapter id alone.
    for (const auto& subject : answer["subjects"]) {
        for (const auto& chapter : subject["chapters"]) answered_chapters[chapter["id"]] = chapter["questionCount"];
    }
    for (const auto& tag : answer["tags"]) answered_tags[tag["id"]] = tag["questionCount"];
    for (const auto& type : answer["questionTypes"]) answered_types[type["code"]] = type["questionCount"];
    EXPECT_EQ(answered_chapters, chapters);
    EXPECT_EQ(answered_tags, tags);
    EXPECT_EQ(answered_types, types);

    Counts listed_types;
    // This command returns the types directly as the array under ok, and must agree with the same
    // plain counts as app_initialize.
    const auto listed = nlohmann::json::parse(bank.call("list_question_types"));
    for (const auto& type : listed["ok"]) listed_types[type["code"]] = type["questionCount"];
    EXPECT_EQ(listed_types, types);

    // The tags of a listed page, of active and of recycled questions alike.
    for (const bool deleted : {false, true}) {
        const auto page = nlohmann::json::parse(
            bank.call("list_questions", {{"filters", {{"deleted", deleted}, {"pageSize", 100}}}}))["ok"];
        // A full page keeps the loop below from passing merely because there was little or nothing
        // to look at.
        ASSERT_EQ(page["items"].size(), 100U) << deleted;
        for (const auto& item : page["items"]) {
            // The number beside a tag counts active questions even when the listed question is
            // recycled, so both passes compare with the same map. An unknown tag id makes at()
            // throw, which fails the test.
            for (const auto& tag : item["tags"]) EXPECT_EQ(tag["questionCount"], tags.at(tag["id"])) << tag["id"];
        }
    }
}

}  // namespace
}  // namespace kevrano::api
