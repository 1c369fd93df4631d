// Two entities of one name meeting what teachers did on three computers: a subject, chapter or tag
// renamed onto a name made elsewhere, a tag kept against its deletion. Whatever order the computers
// sync in and whatever size the service's pages are, nothing a teacher did goes unseen and every
// computer ends alike. Through the real kevrano-host against the service double (or
// KEVRANO_CLOUD_SERVICE).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

// Every row shown settled with the first choice it offers; what the rows said.
std::string settle_with_first_choices(Computer& computer) {
    std::string said;
    for (const Json& row : computer.ok("describe_cloud_sync_conflicts")) {
        // One with none settles by itself once what it waits for comes.
        if (row["choices"].empty()) continue;
        // What the row shows of the entity: both versions' names, and what its one choice does.
        said += row["local"]["entityKind"].get<std::string>() + " " + row["local"].value("title", "") + " / " +
                row["cloud"].value("title", "") + (row["choices"].size() > 1 ? " either way" : " " + row.value("note", "")) +
                "\n";
        computer.ok("resolve_cloud_sync_conflict", {{"request", {{"id", row["id"]}, {"resolution", row["choices"][0]}}}});
    }
    return said;
}

std::string taxonomy(Computer& computer) {
    return computer.value<std::string>(
        "SELECT ifnull((SELECT group_concat(line, ' | ') FROM (SELECT s.name || '/' || ifnull((SELECT "
        "group_concat(c.name || ':' || (SELECT COUNT(*) FROM questions q WHERE q.chapter_id = c.id), ',') FROM "
        "(SELECT * FROM chapters WHERE subject_id = s.id ORDER BY name) c), '') AS line FROM subjects s ORDER BY "
        "s.name)), '') || ' || ' || ifnull((SELECT group_concat(line, ',') FROM (SELECT t.name || ':' || (SELECT "
        "COUNT(*) FROM question_tags l WHERE l.tag_id = t.id) AS line FROM tags t ORDER BY t.name)), '')");
}

// Three computers of one account in step, syncing in the order the parameter names.
class ThreeComputers : public testing::TestWithParam<std::tuple<std::string, int>> {
protected:
    void SetUp() override {
        service_.control("page-size", {{"size", std::get<1>(GetParam())}});
        join_one_account(a_, b_);
        c_.log_in("teacher");
        c_.sync();
    }
    Computer& computer(char name) { return name == 'A' ? a_ : name == 'B' ? b_ : c_; }
    // Passes over the three in the parameter's order, each row settled with its first choice.
    void passes(int count) {
        for (int pass = 0; pass < count; ++pass) {
            for (const char name : std::get<0>(GetParam())) {
                computer(name).sync();
                said_ += settle_with_first_choices(computer(name));
            }
        }
    }
    void all_sync() {
        for (const char name : std::get<0>(GetParam())) computer(name).sync();
    }
    void expect_alike() {
        const std::string end = taxonomy(a_);
        EXPECT_EQ(taxonomy(b_), end);
        EXPECT_EQ(taxonomy(c_), end);
        EXPECT_EQ(open_rows(a_) + open_rows(b_) + open_rows(c_), 0) << end;
    }
    test::CloudDouble service_;
    Computer a_{service_}, b_{service_}, c_{service_};
    std::string said_;  // the notes of every row settled
};

std::string order_and_page_size(const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
    return std::get<0>(info.param) + "_pages_of_" + std::to_string(std::get<1>(info.param));
}

const auto kOrders = testing::Combine(testing::Values("ABC", "ACB", "BAC", "BCA", "CAB", "CBA"), testing::Values(1, 500));

// Tag 甲 on 题X; A renames it 易错 while B makes its own 易错 on 题Y and deletes 甲, and syncs first.
// A keeps its renamed tag against the deletion: no later sync of any computer folds that tag into
// B's, and 题X keeps a tag everywhere.
using KeptAgainstADeletion = ThreeComputers;

TEST_P(KeptAgainstADeletion, IsNeverFoldedAgain) {
    const std::string subject = a_.ok("create_subject", {{"name", "数学"}});
    const std::string chapter = a_.ok("create_chapter", {{"subjectId", subject}, {"name", "函数"}});
    const std::string tag = a_.ok("create_tag", {{"name", "甲"}});
    const std::string question =
        a_.ok("save_question", {{"draft", short_answer_draft(subject, chapter, "题X", Json::array({tag}))}})["id"];
    all_sync();
    all_sync();

    a_.ok("update_tag", {{"id", tag}, {"name", "易错"}});
    const std::string theirs = b_.ok("create_tag", {{"name", "易错"}});
    b_.ok("save_question", {{"draft", short_answer_draft(subject, chapter, "题Y", Json::array({theirs}))}});
    b_.ok("delete_tag", {{"id", tag}});
    b_.sync();
    a_.sync();
    bool kept = false;
    for (const Json& row : a_.ok("list_cloud_sync_conflicts")) {
        kept = kept || row["entityId"].get<std::string>() == tag;
        a_.ok("resolve_cloud_sync_conflict", {{"request", {{"id", row["id"]}, {"resolution", "keep_local"}}}});
    }
    ASSERT_TRUE(kept) << "the deletion meets the rename as a row";

    passes(3);
    const std::string links = "SELECT COUNT(*) FROM question_tags WHERE question_id = '" + question + "'";
    for (Computer* each : {&a_, &b_, &c_}) EXPECT_EQ(each->value<std::int64_t>(links), 1) << taxonomy(*each);
    EXPECT_TRUE(service_payload(service_, "tag", tag).value("name", "").starts_with("易错")) << "the kept tag lives";
    expect_alike();
}

INSTANTIATE_TEST_SUITE_P(Orders, KeptAgainstADeletion, kOrders, order_and_page_size);

// A renames its synced subject 物理 to 化学 while B makes a new subject 化学 with 第一章 and 题化B:
// B's chapter and question stay in B's subject on every computer, and A's subject keeps its own.
using SubjectRenamedOntoANameMadeElsewhere = ThreeComputers;

TEST_P(SubjectRenamedOntoANameMadeElsewhere, KeepsEachSubjectsChapters) {
    const std::string physics = a_.ok("create_subject", {{"name", "物理"}});
    const std::string mechanics = a_.ok("create_chapter", {{"subjectId", physics}, {"name", "第一章"}});
    a_.ok("save_question", {{"draft", short_answer_draft(physics, mechanics, "题物A", Json::array())}});
    all_sync();
    all_sync();

    a_.ok("update_subject", {{"id", physics}, {"name", "化学"}});
    const std::string chemistry = b_.ok("create_subject", {{"name", "化学"}});
    const std::string chapter = b_.ok("create_chapter", {{"subjectId", chemistry}, {"name", "第一章"}});
    b_.ok("save_question", {{"draft", short_answer_draft(chemistry, chapter, "题化B", Json::array())}});
    passes(3);

    for (Computer* each : {&a_, &b_, &c_}) {
        const std::string end = taxonomy(*each);
        EXPECT_EQ(each->value<std::string>("SELECT chapter_id || '/' || subject_id FROM questions WHERE stem_plain = "
                                           "'题化B'"),
                  chapter + "/" + chemistry)
            << end;
        EXPECT_EQ(each->value<std::string>("SELECT subject_id FROM chapters WHERE id = ?", chapter), chemistry) << end;
        EXPECT_EQ(each->value<std::string>("SELECT chapter_id FROM questions WHERE stem_plain = '题物A'"), mechanics)
            << end;
        EXPECT_EQ(each->value<std::int64_t>("SELECT COUNT(*) FROM subjects"), 2) << end;
    }
    expect_alike();
}

INSTANTIATE_TEST_SUITE_P(Orders, SubjectRenamedOntoANameMadeElsewhere, kOrders, order_and_page_size);

// B reorders the chapters, 复习 of C's among them, while A renames 第二章 to 复习: settled row by
// row with each row's first choice, A's rename stays (under a name set apart if need be) unless a
// row said that its choice turns it back.
using ReorderMeetsRename = ThreeComputers;

TEST_P(ReorderMeetsRename, UndoesNoRenameNoRowShowed) {
    const std::string subject = a_.ok("create_subject", {{"name", "数学"}});
    const std::string first = a_.ok("create_chapter", {{"subjectId", subject}, {"name", "第一章"}});
    const std::string second = a_.ok("create_chapter", {{"subjectId", subject}, {"name", "第二章"}});
    all_sync();
    all_sync();
    const std::string review = c_.ok("create_chapter", {{"subjectId", subject}, {"name", "复习"}});
    c_.sync();
    b_.sync();
    const Json order = Json::array({{{"id", review}, {"sortOrder", 0}},
                                    {{"id", first}, {"sortOrder", 1}},
                                    {{"id", second}, {"sortOrder", 2}}});
    b_.ok("save_chapter_order", {{"subjectId", subject}, {"items", order}});
    a_.ok("update_chapter", {{"id", second}, {"name", "复习"}});
    passes(3);

    const std::string name = service_payload(service_, "chapter", second).value("name", "");
    const bool shown = said_.find("chapter 复习 / 第二章 either way") != std::string::npos ||
                       said_.find("chapter 第二章 / 复习 either way") != std::string::npos ||
                       said_.find("改回“第二章”") != std::string::npos;
    EXPECT_TRUE(name.starts_with("复习") || shown) << name << ": A's rename undone, and no row said so\n" << said_;
    expect_alike();
}

INSTANTIATE_TEST_SUITE_P(Orders, ReorderMeetsRename, kOrders, order_and_page_size);

// A renames synced tag 乙 and subject 甲 onto names B makes at the same time and has never synced:
// the same entities, under the same names, at pages of 1 as at pages of 500, in every order.
class RenamedOntoANeverSyncedName : public testing::TestWithParam<std::string> {};

// Three computers of one account on a service of their own, its pages of the size given.
struct OwnService {
    explicit OwnService(int page_size) {
        service.control("page-size", {{"size", page_size}});
        join_one_account(a, b);
        c.log_in("teacher");
    }
    Computer& computer(char name) { return name == 'A' ? a : name == 'B' ? b : c; }
    void rounds(const std::string& order) {
        for (int round = 0; round < 2; ++round) {
            for (const char name : order) computer(name).sync();
        }
    }
    // Three passes in the order given, each row settled with its first choice; what the rows said.
    std::string passes(const std::string& order) {
        std::string said;
        for (int pass = 0; pass < 3; ++pass) {
            for (const char name : order) {
                computer(name).sync();
                said += settle_with_first_choices(computer(name));
            }
        }
        return said;
    }
    test::CloudDouble service;
    Computer a{service}, b{service}, c{service};
};

std::string renamed_onto_a_never_synced_name(const std::string& order, int page_size) {
    OwnService own(page_size);
    Computer &a = own.a, &b = own.b, &c = own.c;
    const std::string tag = a.ok("create_tag", {{"name", "乙"}});
    const std::string subject = a.ok("create_subject", {{"name", "甲"}});
    own.rounds(order);
    a.ok("update_tag", {{"id", tag}, {"name", "丙"}});
    a.ok("update_subject", {{"id", subject}, {"name", "丁"}});
    b.ok("create_tag", {{"name", "丙"}});
    b.ok("create_subject", {{"name", "丁"}});
    own.passes(order);
    const std::string end = taxonomy(a);
    EXPECT_EQ(taxonomy(b), end) << order << " pages of " << page_size;
    EXPECT_EQ(taxonomy(c), end) << order << " pages of " << page_size;
    return end;
}

TEST_P(RenamedOntoANeverSyncedName, EndsAlikeAtEveryPageSize) {
    const std::string at_one = renamed_onto_a_never_synced_name(GetParam(), 1);
    EXPECT_EQ(at_one, renamed_onto_a_never_synced_name(GetParam(), 500));
    EXPECT_NE(at_one.find("丙:0,丙(2):0"), std::string::npos) << at_one << ": two tags stay two";
}

INSTANTIATE_TEST_SUITE_P(Orders, RenamedOntoANeverSyncedName,
                         testing::Values("ABC", "ACB", "BAC", "BCA", "CAB", "CBA"));

// What each question is filed under, by its stem: its subject, its chapter (and the chapter's
// subject, should the two part) and its tags.
std::string filing(Computer& computer) {
    return computer.value<std::string>(
        "SELECT ifnull(group_concat(line, ' | '), '') FROM (SELECT q.stem_plain || ':' || s.name || '/' || c.name || "
        "iif(c.subject_id = q.subject_id, '', '@' || c.subject_id) || '/' || ifnull((SELECT group_concat(name, ',') "
        "FROM (SELECT t.name FROM question_tags l JOIN tags t ON t.id = l.tag_id WHERE l.question_id = q.id ORDER BY "
        "t.name)), '') AS line FROM questions q JOIN subjects s ON s.id = q.subject_id JOIN chapters c ON c.id = "
        "q.chapter_id ORDER BY q.stem_plain)");
}

// Computers that each make an entity of one name and sync it at the same moment, with questions
// filed under it: a subject 化学 with its chapters and tags (on two or on all three), a
// chapter 第三章 inside a synced subject, a tag 易错.
enum class MadeAtOnce { kSubjectOnTwo, kSubjectOnThree, kChapter, kTag };

void make_at_once(Computer& computer, char name, MadeAtOnce shape, const std::string& synced_subject,
                  const std::string& synced_chapter) {
    const std::string own(1, name);
    if (shape == MadeAtOnce::kChapter) {
        const std::string chapter = computer.ok("create_chapter", {{"subjectId", synced_subject}, {"name", "第三章"}});
        computer.ok("save_question", {{"draft", short_answer_draft(synced_subject, chapter, "题" + own, Json::array())}});
        return;
    }
    const std::string tag = computer.ok("create_tag", {{"name", "易错"}});
    if (shape == MadeAtOnce::kTag) {
        computer.ok("save_question",
                    {{"draft", short_answer_draft(synced_subject, synced_chapter, "题" + own, Json::array({tag}))}});
        return;
    }
    const std::string subject = computer.ok("create_subject", {{"name", "化学"}});
    const std::string shared = computer.ok("create_chapter", {{"subjectId", subject}, {"name", "第一章"}});
    const std::string mine = computer.ok("create_chapter", {{"subjectId", subject}, {"name", "章" + own}});
    computer.ok("save_question", {{"draft", short_answer_draft(subject, shared, "题" + own + "1", Json::array({tag}))}});
    computer.ok("save_question", {{"draft", short_answer_draft(subject, mine, "题" + own + "2", Json::array())}});
}

// What every question was filed under when it was made, as `filing` tells it.
std::string as_made(const std::string& makers, MadeAtOnce shape) {
    std::string filed = "题0:数学/函数/";
    for (const char name : makers) {
        const std::string own(1, name);
        if (shape == MadeAtOnce::kChapter) filed += " | 题" + own + ":数学/第三章/";
        if (shape == MadeAtOnce::kTag) filed += " | 题" + own + ":数学/函数/易错";
        if (shape == MadeAtOnce::kSubjectOnTwo || shape == MadeAtOnce::kSubjectOnThree) {
            filed += " | 题" + own + "1:化学/第一章/易错 | 题" + own + "2:化学/章" + own + "/";
        }
    }
    return filed;
}

// The subjects, chapters and tags, and what every question is filed under, once the computers have
// synced in the order given and settled every row with its first choice.
std::string made_at_once(const std::string& order, int page_size, MadeAtOnce shape) {
    OwnService own(page_size);
    Computer &a = own.a, &b = own.b, &c = own.c;
    const std::string subject = a.ok("create_subject", {{"name", "数学"}});
    const std::string chapter = a.ok("create_chapter", {{"subjectId", subject}, {"name", "函数"}});
    a.ok("save_question", {{"draft", short_answer_draft(subject, chapter, "题0", Json::array())}});
    own.rounds(order);
    const std::string makers = shape == MadeAtOnce::kSubjectOnThree ? "ABC" : "AB";
    for (const char name : makers) make_at_once(own.computer(name), name, shape, subject, chapter);
    // All of them at the same moment: none has seen what the others send.
    for (const char name : order) {
        if (makers.find(name) != std::string::npos) sync_at_once(own.service, own.computer(name));
    }
    const std::string said = own.passes(order);
    const std::string end = taxonomy(a) + " || " + filing(a);
    const std::string where = order + " pages of " + std::to_string(page_size);
    // Whatever was set apart under a number, every question stays filed as its teacher filed it.
    EXPECT_EQ(std::regex_replace(filing(a), std::regex("\\([0-9]+\\)"), ""), as_made(makers, shape)) << where;
    EXPECT_EQ(taxonomy(b) + " || " + filing(b), end) << where;
    EXPECT_EQ(taxonomy(c) + " || " + filing(c), end) << where;
    EXPECT_EQ(open_rows(a) + open_rows(b) + open_rows(c), 0) << where << ": " << end;
    // Nothing to choose between: no row asks.
    EXPECT_EQ(said, "") << where;
    return end;
}

class MadeAtOnceOnManyComputers : public testing::TestWithParam<std::tuple<MadeAtOnce, std::string>> {};

TEST_P(MadeAtOnceOnManyComputers, EndsAlikeAtEveryPageSize) {
    const auto [shape, order] = GetParam();
    const std::string at_one = made_at_once(order, 1, shape);
    EXPECT_EQ(at_one, made_at_once(order, 500, shape));
    // Neither renamed, moved nor kept, and all that is filed under either goes along: one entity.
    EXPECT_EQ(at_one.find("(2)"), std::string::npos) << at_one;
}

std::string shape_and_order(const testing::TestParamInfo<std::tuple<MadeAtOnce, std::string>>& info) {
    static const char* const names[] = {"SubjectOnTwo", "SubjectOnThree", "Chapter", "Tag"};
    return names[static_cast<int>(std::get<0>(info.param))] + std::string("_") + std::get<1>(info.param);
}

INSTANTIATE_TEST_SUITE_P(Orders, MadeAtOnceOnManyComputers,
                         testing::Combine(testing::Values(MadeAtOnce::kSubjectOnTwo, MadeAtOnce::kSubjectOnThree,
                                                          MadeAtOnce::kChapter, MadeAtOnce::kTag),
                                          testing::Values("ABC", "ACB", "BAC", "BCA", "CAB", "CBA")),
                         shape_and_order);

}  // namespace
}  // namespace kevrano::api::cloud
