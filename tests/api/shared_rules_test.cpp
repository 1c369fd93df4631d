// The table of cases the browser preview answers too (ui/tests/previewSharedRules.test.ts): the
// core's side of the agreement.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "api/questions/content_checks.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/similarity.hpp"
#include "base/codec/json_text.hpp"
#include "base/codec/record.hpp"
#include "base/name_key.hpp"

namespace kevrano::api {
namespace {

using base::codec::Json;

// Reads the table on the first call and keeps it for the rest of the run, so the tests can hold
// references into it. KEVRANO_FIXTURES_DIR has to be defined by the build as a string.
const Json& fixture() {
    static const Json table = [] {
        std::ifstream in(std::string(KEVRANO_FIXTURES_DIR) + "/shared_rules.json", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return *base::codec::parse_json(text.str());
    }();
    return table;
}

// Fills only the plain texts and leaves all else at its default. A row must have stem, answer and
// options, because at() throws on a missing key; a question without options needs an empty array.
QuestionDraftApi draft_of(const Json& texts) {
    QuestionDraftApi draft;
    draft.stem.plain_text = texts.at("stem").get<std::string>();
    draft.answer.plain_text = texts.at("answer").get<std::string>();
    for (const auto& option : texts.at("options")) {
        QuestionOptionApi added;
        added.content.plain_text = option.get<std::string>();
        draft.options.push_back(added);
    }
    return draft;
}

// The option views point into the draft's own strings, so the draft has to stay alive and
// unchanged until the fingerprint text has been built.
std::string exact_text(const Json& texts) {
    const QuestionDraftApi draft = draft_of(texts);
    std::vector<std::string_view> options;
    for (const auto& option : draft.options) options.push_back(option.content.plain_text);
    return exact_fingerprint_text(draft.stem.plain_text, options, draft.answer.plain_text);
}

// Taking a std::string lets callers pass a JSON value directly, which converts on the way in. A
// fixture value that is not a string throws there.
std::u32string code_points(const std::string& text) { return similarity_chars(text); }

TEST(SharedRules, NameAndTypeKeys) {
    for (const auto& row : fixture().at("names")) {
        const auto text = row.at("text").get<std::string>();
        EXPECT_EQ(base::name_key(text), row.at("nameKey").get<std::string>()) << row.at("why");
        EXPECT_EQ(base::question_type_name_key(text), row.at("typeKey").get<std::string>()) << row.at("why");
    }
}

TEST(SharedRules, ExactTexts) {
    for (const auto& row : fixture().at("exact")) {
        // Row a is held to a literal text, and a and b are then compared with each other. Rows
        // with same set to false matter as much, since they catch a rule that folds too much
        // together.
        EXPECT_EQ(exact_text(row.at("a")), row.at("aText").get<std::string>()) << row.at("why");
        EXPECT_EQ(exact_text(row.at("a")) == exact_text(row.at("b")), row.at("same").get<bool>()) << row.at("why");
    }
}

TEST(SharedRules, DiceOfSequencesAndDrafts) {
    for (const auto& row : fixture().at("dice")) {
        EXPECT_EQ(dice_percent(code_points(row.at("a")), code_points(row.at("b"))), row.at("percent").get<unsigned>())
            << row.at("a") << " " << row.at("b");
    }
    // The rows above compare bare strings, which pins down the percentage alone. These go through
    // whole drafts, so they also cover how stem, options and answer are joined into one text.
    for (const auto& row : fixture().at("similarity")) {
        const auto a = draft_similarity_text(draft_of(row.at("a")));
        const auto b = draft_similarity_text(draft_of(row.at("b")));
        EXPECT_EQ(dice_percent(a, b), row.at("percent").get<unsigned>()) << row.at("why");
    }
}

TEST(SharedRules, StemPreviews) {
    for (const auto& row : fixture().at("previews")) {
        EXPECT_EQ(preview_text(row.at("text").get<std::string>()), row.at("preview").get<std::string>());
    }
}

TEST(SharedRules, ContentCheckMessages) {
    for (const auto& row : fixture().at("content")) {
        // A new copy for each row, so one row's patch does not leak into the next. Under merge
        // patch rules a null removes the key, nested objects are merged and an array replaces the
        // old one whole; to change one option, a patch has to list them all.
        Json draft_json = fixture().at("contentBase");
        draft_json.merge_patch(row.at("patch"));
        const auto draft = base::codec::read_json_value<QuestionDraftApi>(draft_json);
        // A draft that cannot be read means a broken fixture row, not a refusal by the content
        // checks. ASSERT ends the test here, so later rows are not run.
        ASSERT_TRUE(draft.has_value()) << draft.error();
        const auto checked = prepare_question_content(*draft, row.at("behavior").get<std::string>());
        const auto message = row.at("message").get<std::string>();
        // An empty message marks a row that has to pass. Its code is not looked up, so such rows
        // may leave it out.
        if (message.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error().message;
            continue;
        }
        // Has to stop on failure, because error() may only be read when the result holds no value.
        ASSERT_FALSE(checked.has_value()) << message;
        EXPECT_EQ(checked.error().message, message);
        EXPECT_EQ(checked.error().code, row.at("code").get<std::string>()) << message;
    }
}

}  // namespace
}  // namespace kevrano::api
