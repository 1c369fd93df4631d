// A tag or chapter made apart on two computers under one name becomes one: on the computer whose
// row goes on as the other cloud id, a synchronised question filed under it still stands as the
// version it agreed on, so another computer's later edit of that question comes in as an edit,
// not as a conflict whose two sides differ only in which cloud id the tag or chapter has, and an
// edit made here meets the other computer's re-filing of the question as no news. A real edit on
// both sides still is a conflict. Through the real kevrano-host against the service double.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

// Every chapter and tag with the answers of its questions, and what is left open.
std::string outline(Computer& computer) { return filed_outline(computer, "answer_plain"); }

struct HandedOnCase {
    const char* name;
    bool tag;           // else the chapter is made on both computers
    bool edited_there;  // the other computer edits the question's answer
    bool edited_here;   // the computer whose row goes on edits it too
    int page_size;      // 1 puts the fold and the edit on pages of their own
};

void PrintTo(const HandedOnCase& c, std::ostream* out) { *out << c.name; }

class HandedOnRow : public testing::TestWithParam<HandedOnCase> {
protected:
    Json draft(const std::string& chapter, const std::string& tag, const std::string& answer) const {
        Json d = short_answer_draft(subject_, chapter, "题", Json::array({tag}));
        d["answer"] = slot("<p>" + answer + "</p>", answer);
        return d;
    }

    // The question's answer edited on the computer, filed as it is there.
    void edit_answer(Computer& computer, const std::string& answer) {
        const Json now = computer.ok("get_question", {{"id", question_}});
        Json edit = draft(now["chapterId"], now["tags"][0]["id"], answer);
        edit["questionId"] = question_;
        edit["baseContentVersion"] = now["contentVersion"];
        computer.ok("save_question", {{"draft", edit}});
    }

    test::CloudDouble service_;
    Computer a_{service_}, b_{service_};
    std::string subject_, question_;
};

TEST_P(HandedOnRow, AnEditElsewhereComesInWhereOnlyTheIdentityOfItsTagOrChapterChanged) {
    const HandedOnCase& c = GetParam();
    join_one_account(a_, b_);
    subject_ = a_.ok("create_subject", {{"name", "数学"}});
    const std::string shared_chapter = a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "几何"}});
    const std::string shared_tag = a_.ok("create_tag", {{"name", "基础"}});
    a_.sync();
    b_.sync();
    // B's is made first: its id is the lower, so it keeps the name and A's row goes on as B's.
    const std::string b_made = c.tag ? b_.ok("create_tag", {{"name", "甲"}})
                                     : b_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
    const std::string a_made = c.tag ? a_.ok("create_tag", {{"name", "甲"}})
                                     : a_.ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
    ASSERT_LT(b_made, a_made);
    question_ =
        a_.ok("save_question",
              {{"draft", c.tag ? draft(shared_chapter, a_made, "答一") : draft(a_made, shared_tag, "答一")}})["id"];
    a_.sync();
    // B uploads its own before it hears of A's: the service holds both, and B's next pull folds them.
    const Json nothing_yet = {{"changes", Json::array()},
                              {"nextCursor", b_.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta")},
                              {"hasMore", false}};
    service_.force("/api/v1/sync/pull", Json::array({{{"status", 200}, {"body", nothing_yet}}}));
    b_.sync();
    // B folds the two; its uploads, the question under B's own included, go out with its next run.
    service_.force("/api/v1/sync/push", Json::array({{{"status", 500}, {"body", ""}}}));
    ASSERT_TRUE(b_.call("cloud_sync_now").contains("err"));
    if (c.edited_there) edit_answer(b_, "答二");
    b_.sync();
    if (c.edited_here) edit_answer(a_, "答三");
    service_.control("page-size", {{"size", c.page_size}});

    const Json met = a_.sync();
    if (c.edited_here && c.edited_there) {
        EXPECT_EQ(met["conflictCount"], 1) << met.dump();
        EXPECT_EQ(a_.value<std::string>("SELECT group_concat(entity_kind) FROM cloud_sync_conflicts "
                                        "WHERE resolved_at_ms IS NULL"),
                  "question");
        return;
    }
    EXPECT_EQ(met["conflictCount"], 0) << met.dump();
    const std::string answer = c.edited_there ? "答二" : "答三";
    const std::string expected = c.tag ? "几何:" + answer + " || 基础: | 甲:" + answer + " || open 0"
                                       : "几何: | 函数:" + answer + " || 基础:" + answer + " || open 0";
    EXPECT_EQ(outline(a_), expected);
    for (int pass = 0; pass < 2; ++pass) {
        a_.sync();
        b_.sync();
    }
    EXPECT_EQ(outline(a_), expected);
    EXPECT_EQ(outline(b_), expected);
    EXPECT_EQ(filed_outline_of_a_newcomer(service_, "answer_plain"), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandedOnRow,
                         testing::Values(HandedOnCase{"Tag", true, true, false, 500},
                                         HandedOnCase{"TagOnePerPage", true, true, false, 1},
                                         HandedOnCase{"Chapter", false, true, false, 500},
                                         HandedOnCase{"ChapterOnePerPage", false, true, false, 1},
                                         HandedOnCase{"TagEditedHereOnly", true, false, true, 500},
                                         HandedOnCase{"ChapterEditedHereOnly", false, false, true, 500},
                                         HandedOnCase{"TagEditedOnBoth", true, true, true, 500},
                                         HandedOnCase{"ChapterEditedOnBoth", false, true, true, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kevrano::api::cloud
