// A name that a rename or a deletion frees on one computer is free on every computer: a new tag or
// chapter of that name, or another one renamed onto it, stays an entity of its own beside the renamed one,
// with its own questions, whatever order or pages the service feeds the changes in; two that swap
// names, or three that pass their names round, stay apart under their new names, on one page or
// on pages of one change each. Through the real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

// Every chapter and tag with the stems of its questions, and what is left open.
std::string outline(Computer& computer) { return filed_outline(computer, "stem_plain"); }

enum class Freed { by_a_new_one, by_a_rename_onto_it, by_a_swap, by_a_rotation };

struct FreedCase {
    const char* name;
    bool chapters, tags;  // which kinds free a name
    Freed how;
    int page_size;  // the service's pages: 1 puts every change on a page of its own
};

void PrintTo(const FreedCase& c, std::ostream* out) { *out << c.name; }

class FreedName : public testing::TestWithParam<FreedCase> {
protected:
    // Both banks hold 数学 with chapters 函数, 几何 and 代数, tags 易错, 难点 and 基础, and a question in
    // each pair.
    void SetUp() override {
        a_.sign_up("teacher");
        subject_ = a_.ok("create_subject", {{"name", "数学"}});
        function_ = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
        geometry_ = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "几何"}});
        error_prone_ = a_.ok("create_tag", {{"name", "易错"}});
        hard_ = a_.ok("create_tag", {{"name", "难点"}});
        algebra_ = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "代数"}});
        basic_ = a_.ok("create_tag", {{"name", "基础"}});
        save(function_, error_prone_, "题一");
        save(geometry_, hard_, "题二");
        save(algebra_, basic_, "题四");
        a_.sync();
        b_.log_in("teacher");
        b_.sync();
        ASSERT_EQ(outline(b_), outline(a_));
    }

    void save(const std::string& chapter, const std::string& tag, const std::string& stem) {
        a_.ok("save_question", {{"draft", short_answer_draft(subject_, chapter, stem, Json::array({tag}))}});
    }

    // On A only: what the case frees, and what takes the freed name.
    void free_the_names() {
        const FreedCase& c = GetParam();
        std::string chapter = function_, tag = error_prone_;
        if (c.chapters) a_.ok("update_chapter", {{"id", function_}, {"name", "旧函数"}});
        if (c.tags) a_.ok("update_tag", {{"id", error_prone_}, {"name", "旧易错"}});
        if (c.how == Freed::by_a_swap) {
            if (c.chapters) a_.ok("update_chapter", {{"id", geometry_}, {"name", "函数"}});
            if (c.chapters) a_.ok("update_chapter", {{"id", function_}, {"name", "几何"}});
            if (c.tags) a_.ok("update_tag", {{"id", hard_}, {"name", "易错"}});
            if (c.tags) a_.ok("update_tag", {{"id", error_prone_}, {"name", "难点"}});
            return;
        }
        if (c.how == Freed::by_a_rotation) {
            // 函数→几何→代数→函数, 易错→难点→基础→易错.
            if (c.chapters) a_.ok("update_chapter", {{"id", algebra_}, {"name", "函数"}});
            if (c.chapters) a_.ok("update_chapter", {{"id", geometry_}, {"name", "代数"}});
            if (c.chapters) a_.ok("update_chapter", {{"id", function_}, {"name", "几何"}});
            if (c.tags) a_.ok("update_tag", {{"id", basic_}, {"name", "易错"}});
            if (c.tags) a_.ok("update_tag", {{"id", hard_}, {"name", "基础"}});
            if (c.tags) a_.ok("update_tag", {{"id", error_prone_}, {"name", "难点"}});
            return;
        }
        if (c.how == Freed::by_a_rename_onto_it) {
            if (c.chapters) a_.ok("update_chapter", {{"id", geometry_}, {"name", "函数"}});
            if (c.tags) a_.ok("update_tag", {{"id", hard_}, {"name", "易错"}});
            return;
        }
        if (c.chapters) chapter = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
        if (c.tags) tag = a_.ok("create_tag", {{"name", "易错"}});
        save(chapter, tag, "题三");
    }

    // On both banks and on a third that joins after them.
    void expect_everywhere(const std::string& expected) {
        EXPECT_EQ(outline(a_), expected);
        EXPECT_EQ(outline(b_), expected);
        EXPECT_EQ(filed_outline_of_a_newcomer(service_, "stem_plain"), expected);
    }

    test::CloudDouble service_;
    Computer a_{service_}, b_{service_};
    std::string subject_, function_, geometry_, algebra_, error_prone_, hard_, basic_;
};

TEST_P(FreedName, TheRenamedOneAndTheOneTakingItsNameStayTwoOnEveryComputer) {
    free_the_names();
    const std::string expected = outline(a_);
    service_.control("page-size", {{"size", GetParam().page_size}});
    for (int pass = 0; pass < 2; ++pass) {
        a_.sync();
        b_.sync();
    }
    expect_everywhere(expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreedName,
    testing::Values(FreedCase{"TagThenNewTag", false, true, Freed::by_a_new_one, 500},
                    FreedCase{"ChapterThenNewChapter", true, false, Freed::by_a_new_one, 500},
                    FreedCase{"BothAtOnce", true, true, Freed::by_a_new_one, 500},
                    FreedCase{"BothAtOnceOnePerPage", true, true, Freed::by_a_new_one, 1},
                    FreedCase{"TagRenamedOntoIt", false, true, Freed::by_a_rename_onto_it, 500},
                    FreedCase{"ChapterRenamedOntoIt", true, false, Freed::by_a_rename_onto_it, 500},
                    FreedCase{"BothRenamedOntoItOnePerPage", true, true, Freed::by_a_rename_onto_it, 1},
                    FreedCase{"ChaptersSwapNames", true, false, Freed::by_a_swap, 500},
                    FreedCase{"TagsSwapNames", false, true, Freed::by_a_swap, 500},
                    FreedCase{"BothSwapNames", true, true, Freed::by_a_swap, 500},
                    FreedCase{"ChaptersSwapNamesOnePerPage", true, false, Freed::by_a_swap, 1},
                    FreedCase{"TagsSwapNamesOnePerPage", false, true, Freed::by_a_swap, 1},
                    FreedCase{"BothSwapNamesOnePerPage", true, true, Freed::by_a_swap, 1},
                    FreedCase{"BothPassNamesRound", true, true, Freed::by_a_rotation, 500},
                    FreedCase{"ChaptersPassNamesRoundOnePerPage", true, false, Freed::by_a_rotation, 1},
                    FreedCase{"TagsPassNamesRoundOnePerPage", false, true, Freed::by_a_rotation, 1},
                    FreedCase{"BothPassNamesRoundOnePerPage", true, true, Freed::by_a_rotation, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// B's pull stops after its first page, where a renamed row met another's old name; the next run
// finds that clash waiting and decides it on the rest of the pull.
class FreedNameCutShort : public FreedName {};

TEST_P(FreedNameCutShort, ThePullCutAfterItsFirstPageEndsAsTheWholePullDoes) {
    free_the_names();
    const std::string expected = outline(a_);
    service_.control("page-size", {{"size", GetParam().page_size}});
    a_.sync();
    service_.force("/api/v1/sync/pull", Json::array({{{"delay", 0}}, {{"status", 503}, {"body", ""}}}));
    ASSERT_TRUE(b_.call("cloud_sync_now").contains("err"));
    b_.sync();
    a_.sync();
    EXPECT_EQ(outline(b_), expected);
    EXPECT_EQ(outline(a_), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FreedNameCutShort,
                         testing::Values(FreedCase{"TagsSwapNamesOnePerPage", false, true, Freed::by_a_swap, 1},
                                         FreedCase{"BothPassNamesRoundOnePerPage", true, true, Freed::by_a_rotation,
                                                   1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A deletes a tag no question carries yet and makes a new one of its name with a question, while B
// tags a new question with the old one: B's tag becomes the new one, with both questions, whatever
// the pages; the new tag is never deleted on the service as a duplicate of one that the same pull
// deletes (a teacher's tag was lost that way).
class FreedByADeletion : public FreedName {};

TEST_P(FreedByADeletion, TheNewOneTakesTheOldOnesRowWithItsQuestions) {
    const std::string old_tag = a_.ok("create_tag", {{"name", "重点"}});
    a_.sync();
    b_.sync();
    b_.ok("save_question", {{"draft", short_answer_draft(subject_, function_, "题五", Json::array({old_tag}))}});
    a_.ok("delete_tag", {{"id", old_tag}});
    save(function_, a_.ok("create_tag", {{"name", "重点"}}), "题三");
    service_.control("page-size", {{"size", GetParam().page_size}});
    for (int pass = 0; pass < 2; ++pass) {
        a_.sync();
        b_.sync();
    }
    expect_everywhere(
        "代数:题四 | 几何:题二 | 函数:题一,题三,题五 || 基础:题四 | 易错:题一 | 重点:题三,题五 | 难点:题二 || open 0");
}

INSTANTIATE_TEST_SUITE_P(Cases, FreedByADeletion,
                         testing::Values(FreedCase{"OnePage", false, true, Freed::by_a_new_one, 500},
                                         FreedCase{"TwoPerPage", false, true, Freed::by_a_new_one, 2},
                                         FreedCase{"OnePerPage", false, true, Freed::by_a_new_one, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kevrano::api::cloud
