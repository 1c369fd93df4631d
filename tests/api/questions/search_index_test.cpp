// The trigram index follows every writer of the plain-text columns, and the listing starts at it.
#include <gtest/gtest.h>

#include <variant>

#include "api/questions/listing.hpp"
#include "question_bank.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

using test::QuestionBank;

// FTS5 compares an index with its external content table only when the rank given is not 0, so the
// 1 is what lets this catch a writer that changed the text but not the index. The assertion leaves
// only this helper, and the calling test goes on.
void expect_index_intact(QuestionBank& bank, const char* after) {
    auto connection = bank.db.pool().acquire();
    ASSERT_TRUE(connection);
    auto checked =
        (*connection)->execute("INSERT INTO question_fts (question_fts, rank) VALUES ('integrity-check', 1)");
    EXPECT_TRUE(checked) << after << ": " << (checked ? "" : checked.error().message);
}

// The phrase comes with its own double quotes, which make it one FTS5 string. A trigram index
// finds nothing for fewer than three characters, so the phrases used here have at least three. The
// index knows only row ids, and the join turns them into question ids.
std::vector<std::string> hits(QuestionBank& bank, std::string_view phrase) {
    return bank.db.texts(
        "SELECT q.id FROM question_fts JOIN questions q ON q.local_id = question_fts.rowid "
        "WHERE question_fts MATCH ? ORDER BY q.id",
        phrase);
}

// One question goes through the writers in turn, and each step builds on the state the last one
// left.
TEST(SearchIndex, StaysIntactThroughEveryWriter) {
    QuestionBank bank;
    const std::string tag = bank.add_tag("旧标签名");
    const Json saved = bank.save(bank.draft("原来的题干", {tag}));
    const std::string id = saved["id"];
    expect_index_intact(bank, "create");
    bank.save(QuestionBank::edit_of(saved, bank.draft("修改后的题干", {tag})));
    expect_index_intact(bank, "update");
    EXPECT_EQ(hits(bank, "\"修改后\""), std::vector<std::string>{id});
    // The old words must be gone from the index too, not just the new ones added.
    EXPECT_TRUE(hits(bank, "\"原来的\"").empty());

    const std::string other = bank.add_tag("新标签");
    // The create and the update before it have brought the content version to 2.
    const Json edit{{"questions", {{{"id", id}, {"expectedContentVersion", 2}}}},
                    {"usageOperation", "keep"},
                    {"tagOperation", {{"mode", "append"}, {"tagIds", {other}}}}};
    ASSERT_EQ(bank.db.call("batch_edit_questions", {{"request", edit}}).substr(0, 5), R"({"ok")");
    expect_index_intact(bank, "batch edit");
    EXPECT_EQ(hits(bank, "\"新标签\""), std::vector<std::string>{id});

    // The request names only the tag, yet the index has to follow, because the text of a question
    // that carries the tag can be found by the tag's name.
    ASSERT_EQ(bank.db.call("update_tag", {{"id", tag}, {"name", "改名标签"}}), R"({"ok":null})");
    expect_index_intact(bank, "tag rename");
    EXPECT_EQ(hits(bank, "\"改名标签\""), std::vector<std::string>{id});

    ASSERT_EQ(bank.db.call("move_questions_to_recycle", {{"ids", {id}}}), R"({"ok":null})");
    ASSERT_EQ(bank.db.call("permanently_delete_questions", {{"ids", {id}}}), R"({"ok":null})");
    expect_index_intact(bank, "permanent delete");
    EXPECT_TRUE(hits(bank, "\"修改后\"").empty());
}

TEST(SearchIndex, WithASubjectFilterThePlanStartsAtTheIndex) {
    QuestionBank bank;
    QuestionFiltersApi filters;
    filters.keyword = "三角形";
    filters.subject_id = bank.subject_id;
    const auto statements = build_question_list_statements(filters, 1, 20, std::nullopt);
    for (const auto* built : {&statements.count, &statements.page}) {
        auto connection = bank.db.pool().acquire();
        ASSERT_TRUE(connection);
        // The explained statement has the same placeholders as the real one, so its values are
        // bound as well, from index 1 up.
        auto plan = (*connection)->prepare("EXPLAIN QUERY PLAN " + built->sql());
        ASSERT_TRUE(plan) << plan.error().message;
        int index = 0;
        for (const auto& value : built->bound()) {
            ++index;
            ASSERT_TRUE(std::visit([&](const auto& v) { return plan->bind(index, v); }, value));
        }
        // The first table read is the index; the questions are then reached by their row ids only.
        std::vector<std::string> reads;
        // Plan lines that read no table, such as the one for a sorting step, are left out.
        while (*plan->step()) {
            std::string detail = *plan->row().get<std::string>("detail");
            if (detail.starts_with("SCAN ") || detail.starts_with("SEARCH ")) reads.push_back(std::move(detail));
        }
        ASSERT_FALSE(reads.empty()) << built->sql();
        EXPECT_TRUE(reads.front().starts_with("SCAN question_fts")) << reads.front();
        for (const auto& read : reads) {
            // A bare "SCAN q" has no trailing space, hence the separate test for it. "SEARCH q
            // USING INTEGER PRIMARY KEY (rowid=?)" passes, while a full scan or another index on
            // the questions fails.
            if (read.starts_with("SCAN q ") || read == "SCAN q" || read.starts_with("SEARCH q ")) {
                EXPECT_NE(read.find("INTEGER PRIMARY KEY"), std::string::npos) << read;
            }
        }
    }
}

}  // namespace
}  // namespace kevrano::api
