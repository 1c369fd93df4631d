// Formulas and pictures in the exact fingerprint through the dispatcher: two questions that
// differ only there are no exact pair, and a bank whose fingerprints were stored before they
// counted is brought up to date once, before a duplicate command answers.
#include <gtest/gtest.h>

#include "api/questions/fingerprint.hpp"
#include "api/questions/fingerprint_refresh.hpp"
#include "question_bank.hpp"

namespace kevrano::test {
namespace {

constexpr std::string_view kStem = "函数 f(x) 的导数为 ，则 f'(1) 等于";

Json formula_slot(std::string_view latex) {
    Json content = slot(kStem);
    content["html"] = "<p>函数 f(x) 的导数为 <span class=\"math-node\" data-latex=\"" + std::string(latex) +
                      "\"></span>，则 f'(1) 等于</p>";
    return content;
}

Json formula_draft(const QuestionBank& bank, std::string_view latex) {
    Json draft = bank.draft();
    draft["stem"] = formula_slot(latex);
    return draft;
}

// What the build before formulas counted stored: the hash of the folded plain texts alone.
db::Blob plain_only_fingerprint(const QuestionBank& bank, std::string_view stem) {
    const Json draft = bank.draft(stem);
    std::vector<std::string_view> options{"A", "B"};
    base::Sha256 digest;
    digest.update(api::exact_fingerprint_text(stem, options, "A"));
    const auto bytes = digest.finish();
    return db::Blob(bytes.begin(), bytes.end());
}

Json scan(QuestionBank& bank) {
    return ok_value(bank.db.call("scan_question_duplicates", {{"request", {{"subjectId", bank.subject_id}}}}));
}

TEST(FormulaFingerprint, DifferentFormulasAreNoExactPair) {
    QuestionBank bank;
    const Json first = bank.save(formula_draft(bank, "f'(x)=2x+\\frac{1}{x^2}"));
    const Json check =
        ok_value(bank.db.call("check_question_duplicate", {{"draft", formula_draft(bank, "f'(x)=2x-\\frac{1}{x^2}")}}));
    EXPECT_NE(check["status"], "exact");
    const Json same =
        ok_value(bank.db.call("check_question_duplicate", {{"draft", formula_draft(bank, "f'(x)=2x+\\frac{1}{x^2}")}}));
    EXPECT_EQ(same["status"], "exact");
    EXPECT_EQ(same["candidate"]["id"], first["id"]);

    bank.save(formula_draft(bank, "f'(x)=2x-\\frac{1}{x^2}"));
    EXPECT_TRUE(scan(bank)["exactGroups"].empty());
    // A formula-free question keeps the fingerprint the plain texts alone give.
    const Json plain = bank.save(bank.draft("1+1=?"));
    EXPECT_EQ(bank.db.value<db::Blob>("SELECT exact_fingerprint FROM questions WHERE id = ?",
                                      plain["id"].get<std::string>()),
              plain_only_fingerprint(bank, "1+1=?"));
}

TEST(FormulaFingerprint, ABankFromThePreviousBuildIsUpdatedOnceBeforeAnyAnswer) {
    QuestionBank bank;
    const std::string a = bank.save(formula_draft(bank, "x^2"))["id"];
    const std::string b = bank.save(formula_draft(bank, "x^3"))["id"];
    const std::string plain = bank.save(bank.draft("1+1=?"))["id"];
    const auto fingerprint_of = [&](const std::string& id) {
        return bank.db.value<db::Blob>("SELECT exact_fingerprint FROM questions WHERE id = ?", id);
    };
    const db::Blob a_now = fingerprint_of(a);
    const db::Blob plain_now = fingerprint_of(plain);
    // As the previous build left them: both formula questions hash their plain text alone.
    bank.db.exec("UPDATE questions SET exact_fingerprint = ? WHERE id IN (?, ?)", plain_only_fingerprint(bank, kStem),
                 a, b);

    EXPECT_TRUE(scan(bank)["exactGroups"].empty()) << "the first answer already rests on the new fingerprints";
    EXPECT_EQ(fingerprint_of(a), a_now);
    EXPECT_NE(fingerprint_of(a), fingerprint_of(b));
    EXPECT_EQ(fingerprint_of(plain), plain_now);
    const auto logged = [&] {
        return bank.db.texts("SELECT details_json FROM operation_logs WHERE action = 'question.fingerprint.refresh'");
    };
    EXPECT_EQ(logged(), std::vector<std::string>{R"({"examined":2,"changed":2})"});

    // Once per database: a later process finds the row and changes nothing.
    bank.db.exec("UPDATE questions SET exact_fingerprint = ? WHERE id = ?", plain_only_fingerprint(bank, kStem), b);
    const auto again = api::refresh_exact_fingerprints(*bank.db.env().state->database.read(), "9.9.9");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->examined, 0);
    EXPECT_EQ(logged().size(), 1u);
}

// A bank without formulas or pictures has nothing to change, and is marked done all the same:
// the scan is not made again at every start.
TEST(FormulaFingerprint, ABankWithNothingToChangeIsMarkedDone) {
    QuestionBank bank;
    bank.save(bank.draft("1+1=?"));
    const auto database = *bank.db.env().state->database.read();
    const auto first = api::refresh_exact_fingerprints(database, "9.9.9");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->examined, 0);
    EXPECT_EQ(bank.db.texts("SELECT details_json FROM operation_logs WHERE action = 'question.fingerprint.refresh'"),
              std::vector<std::string>{R"({"examined":0,"changed":0})"});
}

}  // namespace
}  // namespace kevrano::test
