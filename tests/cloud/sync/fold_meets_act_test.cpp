// A fold of two chapters or tags of one name meeting what a teacher did elsewhere at the same
// time: a deletion, a rename onto the deleter's new name, an edit. Nothing of it is lost silently,
// whatever order the computers sync in and whatever size the service's pages are. Through the
// real kevrano-host against the service double (or KEVRANO_CLOUD_SERVICE).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cloud/sync/host_computer.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

std::string page_size_name(const testing::TestParamInfo<int>& info) {
    return "pages_of_" + std::to_string(info.param);
}

// Whether the computer lists a row about the entity now.
bool shows_row_about(Computer& computer, const std::string& cloud_id) {
    for (const Json& row : computer.ok("list_cloud_sync_conflicts")) {
        if (row["entityId"] == cloud_id) return true;
    }
    return false;
}

std::string chapter_names(Computer& computer) {
    return computer.value<std::string>(
        "SELECT ifnull(group_concat(name, ','), '') FROM (SELECT name FROM chapters ORDER BY name)");
}

std::string tags_and_links(Computer& computer) {
    return computer.value<std::string>(
        "SELECT ifnull(group_concat(line, ' | '), '') FROM (SELECT t.name || ':' || (SELECT COUNT(*) FROM question_tags "
        "l WHERE l.tag_id = t.id) AS line FROM tags t ORDER BY t.name)");
}

// B deletes tag 甲, which question 题X bears, while A renames it to 易错, and B makes a tag 易错 of
// its own. A's rename must not be taken for B's new tag: the question keeps a tag, or a row shows
// the teacher that the deletion meets the rename; whichever way the teacher settles the rows, the
// computers end alike. In either order of their syncs, at pages of 1 and 500.
class DeletionMeetsRename : public testing::TestWithParam<std::tuple<std::string, int, std::string>> {};

TEST_P(DeletionMeetsRename, TheRenamedTagsQuestionKeepsItsTagOrARowIsShown) {
    const auto& [order, page_size, choice] = GetParam();
    test::CloudDouble service;
    service.control("page-size", {{"size", page_size}});
    Computer a{service}, b{service};
    join_one_account(a, b);
    const std::string subject = a.ok("create_subject", {{"name", "数学"}});
    const std::string chapter = a.ok("create_chapter", {{"subjectId", subject}, {"name", "函数"}});
    const std::string tag = a.ok("create_tag", {{"name", "甲"}});
    const std::string question =
        a.ok("save_question", {{"draft", short_answer_draft(subject, chapter, "题X", Json::array({tag}))}})["id"];
    a.sync();
    b.sync();

    b.ok("delete_tag", {{"id", tag}});
    b.ok("create_tag", {{"name", "易错"}});
    a.ok("update_tag", {{"id", tag}, {"name", "易错"}});
    bool shown = false;
    const auto passes = [&](int count) {
        for (int pass = 0; pass < count; ++pass) {
            for (const char c : order) {
                Computer& computer = c == 'A' ? a : b;
                computer.sync();
                shown = shown || shows_row_about(computer, tag);
            }
        }
    };
    passes(3);
    const std::string links = "SELECT COUNT(*) FROM question_tags WHERE question_id = '" + question + "'";
    for (Computer* computer : {&a, &b}) {
        EXPECT_TRUE(shown || computer->value<std::int64_t>(links) == 1) << "题X lost its tag unseen";
    }
    // A cloud version that cannot be used yet (its name still taken) waits until the other rows
    // are settled; if it still cannot, the teacher keeps the local one.
    for (Computer* computer : {&a, &b}) {
        for (const std::string& resolution : {choice, choice, std::string("keep_local")}) {
            for (const Json& row : computer->ok("list_cloud_sync_conflicts")) {
                computer->call("resolve_cloud_sync_conflict",
                               {{"request", {{"id", row["id"]}, {"resolution", resolution}}}});
            }
        }
    }
    passes(3);
    EXPECT_EQ(tags_and_links(a), tags_and_links(b));
    EXPECT_EQ(open_rows(a) + open_rows(b), 0) << tags_and_links(a);
}

INSTANTIATE_TEST_SUITE_P(Orders, DeletionMeetsRename,
                         testing::Combine(testing::Values("AB", "BA"), testing::Values(1, 500),
                                          testing::Values("keep_local", "use_cloud")),
                         [](const auto& info) {
                             return std::get<0>(info.param) + "_pages_of_" + std::to_string(std::get<1>(info.param)) +
                                    "_" + std::get<2>(info.param);
                         });

// Four chapters; A renames the first onto a new name while B renames the second onto it (the two
// fold), and C renames the first again at the same time; every row shown is settled alike. Every
// computer ends with the same chapters at pages of 1 as at pages of 500, and C's rename is kept or
// shown.
std::string fold_with_an_edit(int page_size) {
    test::CloudDouble service;
    service.control("page-size", {{"size", page_size}});
    Computer a{service}, b{service}, c{service};
    join_one_account(a, b);
    c.log_in("teacher");
    const std::string subject = a.ok("create_subject", {{"name", "数学"}});
    std::string chapters[4];
    const char* names[] = {"函数", "几何", "数列", "概率"};
    for (int i = 0; i < 4; ++i) {
        chapters[i] = a.ok("create_chapter", {{"subjectId", subject}, {"name", names[i]}});
        a.ok("save_question",
             {{"draft", short_answer_draft(subject, chapters[i], std::string("题") + names[i], Json::array())}});
    }
    a.sync();
    b.sync();
    c.sync();

    a.ok("update_chapter", {{"id", chapters[0]}, {"name", "代数"}});
    b.ok("update_chapter", {{"id", chapters[1]}, {"name", "代数"}});
    c.ok("update_chapter", {{"id", chapters[0]}, {"name", "初等函数"}});
    // Every row shown is settled keeping this computer's version.
    bool shown = false;
    for (int pass = 0; pass < 4; ++pass) {
        for (Computer* computer : {&a, &b, &c}) {
            computer->sync();
            for (const Json& row : computer->ok("list_cloud_sync_conflicts")) {
                shown = shown || row["entityId"] == chapters[0];
                computer->ok("resolve_cloud_sync_conflict",
                             {{"request", {{"id", row["id"]}, {"resolution", "keep_local"}}}});
            }
        }
    }
    const std::string outline = chapter_names(a);
    for (Computer* computer : {&b, &c}) EXPECT_EQ(chapter_names(*computer), outline) << "pages of " << page_size;
    EXPECT_TRUE(shown || outline.find("初等函数") != std::string::npos) << outline << ": C's rename lost unseen";
    std::string open = " | open";
    for (Computer* computer : {&a, &b, &c}) {
        EXPECT_EQ(computer->value<std::int64_t>("SELECT COUNT(*) FROM questions"), 4);
        open += " " + std::to_string(open_rows(*computer));
    }
    return outline + open;
}

// A moves its question out of a chapter, then deletes the chapter: the page brings the deletion
// before the question's move (or after it at pages of 1), and B takes both with no row.
class EmptiedChapter : public testing::TestWithParam<int> {};

TEST_P(EmptiedChapter, IsDeletedWhereverThePageBringsTheMove) {
    test::CloudDouble service;
    service.control("page-size", {{"size", GetParam()}});
    Computer a{service}, b{service};
    join_one_account(a, b);
    const std::string subject = a.ok("create_subject", {{"name", "数学"}});
    const std::string old_chapter = a.ok("create_chapter", {{"subjectId", subject}, {"name", "旧"}});
    const std::string new_chapter = a.ok("create_chapter", {{"subjectId", subject}, {"name", "新"}});
    const std::string question =
        a.ok("save_question", {{"draft", short_answer_draft(subject, old_chapter, "题", Json::array())}})["id"];
    a.sync();
    b.sync();

    Json draft = short_answer_draft(subject, new_chapter, "题", Json::array());
    draft["questionId"] = question;
    draft["baseContentVersion"] = a.value<std::int64_t>("SELECT content_version FROM questions");
    a.ok("save_question", {{"draft", draft}});
    a.ok("delete_chapter", {{"id", old_chapter}});
    a.sync();
    b.sync();
    EXPECT_EQ(chapter_names(b), "新");
    EXPECT_EQ(b.value<std::string>("SELECT chapter_id FROM questions"), new_chapter);
    EXPECT_EQ(open_rows(b), 0);
}

INSTANTIATE_TEST_SUITE_P(PageSizes, EmptiedChapter, testing::Values(1, 500), page_size_name);

TEST(FoldWithAnEdit, EndsAlikeAtEveryPageSize) { EXPECT_EQ(fold_with_an_edit(1), fold_with_an_edit(500)); }

std::string tag_names(Computer& computer) {
    return computer.value<std::string>(
        "SELECT ifnull(group_concat(name, ','), '') FROM (SELECT name FROM tags ORDER BY name)");
}

// The tag's version as another computer of the teacher would have pushed it under a new name.
void publish_renamed_tag(test::CloudDouble& service, const std::string& id, const std::string& name) {
    Json payload = service_payload(service, "tag", id);
    payload["name"] = name;
    payload["nameKey"] = name;
    publish(service, "tag", id, payload);
}

class AtPageSizes : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        service_.control("page-size", {{"size", GetParam()}});
        join_one_account(a_, b_);
    }
    // Two tags made on A, the lower first, and known to both computers.
    std::pair<std::string, std::string> share_two_tags(const std::string& lower, const std::string& higher) {
        std::pair<std::string, std::string> ids{a_.ok("create_tag", {{"name", lower}}),
                                                a_.ok("create_tag", {{"name", higher}})};
        a_.sync();
        b_.sync();
        return ids;
    }
    test::CloudDouble service_;
    Computer a_{service_}, b_{service_};
};

// A deletes tag 丙, which it made, while elsewhere it is renamed onto the name 乙 of a lower tag,
// which is renamed away right after: the rename meets A's deletion as a row, instead of waiting as
// the lower one's duplicate and then coming back unseen.
using DeletedHereRenamedOntoALowerName = AtPageSizes;

TEST_P(DeletedHereRenamedOntoALowerName, IsARow) {
    const auto [lower, tag] = share_two_tags("乙", "丙");
    a_.ok("delete_tag", {{"id", tag}});
    publish_renamed_tag(service_, tag, "乙");
    publish_renamed_tag(service_, lower, "丁");

    a_.sync();
    EXPECT_TRUE(shows_row_about(a_, tag)) << tag_names(a_);
    EXPECT_EQ(tag_names(a_), "丁");
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DeletedHereRenamedOntoALowerName, testing::Values(1, 500), page_size_name);

// Tag 乙 is renamed elsewhere onto the name 甲 of a lower live tag, and a new tag of a still lower
// id takes the name 乙 it leaves: the renamed tag is not folded into 甲 (which would delete it on
// the service and lose the rename), also where its row here went to the new 乙 while its rename
// waited; it stays an entity of its own under the name set apart, alike on every computer.
using RenamedOntoALowerName = AtPageSizes;

TEST_P(RenamedOntoALowerName, IsSetApart) {
    const auto [lower, tag] = share_two_tags("甲", "乙");
    publish_renamed_tag(service_, tag, "甲");
    const std::string lowest = "00000000-0000-7000-8000-0000000000c1";
    publish(service_, "tag", lowest,
            {{"id", lowest}, {"name", "乙"}, {"nameKey", "乙"}, {"createdAtMs", 1}, {"updatedAtMs", 1}});

    for (Computer* computer : {&a_, &b_, &a_}) computer->sync();
    for (Computer* computer : {&a_, &b_}) {
        EXPECT_EQ(tag_names(*computer), "乙,甲,甲(2)");
        EXPECT_EQ(open_rows(*computer), 0);
    }
    EXPECT_EQ(service_payload(service_, "tag", tag)["name"], "甲(2)");
    EXPECT_EQ(service_payload(service_, "tag", lower)["name"], "甲");
}

INSTANTIATE_TEST_SUITE_P(PageSizes, RenamedOntoALowerName, testing::Values(1, 500), page_size_name);

// B makes a tag offline under the name of a tag that A made and, in the same pull, deleted: B's tag
// is not taken for the deleted one (which would delete it with that one); it goes up as a tag of
// its own. Where A's tag lives on, the two are one. At pages of 1 and 500.
struct MadeOfflineCase {
    const char* name;
    bool deleted_there;
    int page_size;
};

class MadeOfflineUnderATakenName : public testing::TestWithParam<MadeOfflineCase> {};

TEST_P(MadeOfflineUnderATakenName, StaysUnlessTheOtherLives) {
    const MadeOfflineCase& c = GetParam();
    test::CloudDouble service;
    service.control("page-size", {{"size", c.page_size}});
    Computer a{service}, b{service};
    join_one_account(a, b);
    const std::string theirs = a.ok("create_tag", {{"name", "乙"}});
    a.ok("create_tag", {{"name", "戊"}});  // the pull takes more than one page of 1
    a.sync();
    if (c.deleted_there) {
        a.ok("delete_tag", {{"id", theirs}});
        a.sync();
    }
    const std::string mine = b.ok("create_tag", {{"name", "甲"}});
    b.ok("update_tag", {{"id", mine}, {"name", "乙"}});

    const Json result = b.sync();
    EXPECT_EQ(result["conflictCount"], 0) << result.dump();
    a.sync();
    for (Computer* computer : {&a, &b}) {
        EXPECT_EQ(tag_names(*computer), "乙,戊");
        EXPECT_EQ(open_rows(*computer), 0);
    }
    const Json held = service.control("entities", {{"account", "teacher"}});
    std::string live;
    for (const Json& e : held["entities"]) {
        if (e["entityKind"] == "tag" && e["deleted"] == false && e["payload"]["name"] == "乙") {
            live = e["entityId"];
        }
    }
    EXPECT_EQ(live, c.deleted_there ? mine : theirs);
}

INSTANTIATE_TEST_SUITE_P(Cases, MadeOfflineUnderATakenName,
                         testing::Values(MadeOfflineCase{"DeletedThere_pages_of_1", true, 1},
                                         MadeOfflineCase{"DeletedThere_pages_of_500", true, 500},
                                         MadeOfflineCase{"LivesThere_pages_of_1", false, 1},
                                         MadeOfflineCase{"LivesThere_pages_of_500", false, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A deletes tag 丙 and renames tag 丁 onto its name, then renames that one back and deletes it,
// while 丙 is kept elsewhere. B, which heard of the first two acts only, pulls the rest at once:
// the kept 丙 takes the row the deleted tag leaves, and nothing of the deleted one, nor any row
// about it settled either way, deletes the kept one with it. At pages of 1 and 500.
using DeletedTagsRowTakenByAKeptOne = AtPageSizes;

TEST_P(DeletedTagsRowTakenByAKeptOne, TheKeptOneLives) {
    const auto [kept, tag] = share_two_tags("丙", "丁");
    const Json kept_version = service_payload(service_, "tag", kept);
    a_.ok("delete_tag", {{"id", kept}});
    a_.ok("update_tag", {{"id", tag}, {"name", "丙"}});
    a_.sync();
    b_.sync();
    a_.ok("update_tag", {{"id", tag}, {"name", "丁"}});
    a_.sync();
    a_.ok("delete_tag", {{"id", tag}});
    a_.sync();
    publish(service_, "tag", kept, kept_version);

    for (int pass = 0; pass < 3; ++pass) {
        for (Computer* computer : {&b_, &a_}) {
            computer->sync();
            for (const Json& row : computer->ok("list_cloud_sync_conflicts")) {
                computer->ok("resolve_cloud_sync_conflict",
                             {{"request", {{"id", row["id"]}, {"resolution", "use_cloud"}}}});
            }
        }
    }
    for (Computer* computer : {&a_, &b_}) {
        EXPECT_EQ(tag_names(*computer), "丙");
        EXPECT_EQ(open_rows(*computer), 0);
    }
    EXPECT_EQ(service_payload(service_, "tag", kept)["name"], "丙");
}

INSTANTIATE_TEST_SUITE_P(PageSizes, DeletedTagsRowTakenByAKeptOne, testing::Values(1, 500), page_size_name);

// B renames its synced tag 乙 to 丙 while A, offline, has made a tag 丙 of a lower or a higher id:
// when A's comes, it neither takes B's row nor folds into it (either would lose one of the two with
// no row); A's is set apart, alike on every computer and the service. At pages of 1 and 500.
class RenamedHereOntoANameMadeElsewhere : public testing::TestWithParam<std::tuple<int, bool>> {
protected:
    void SetUp() override {
        service_.control("page-size", {{"size", std::get<0>(GetParam())}});
        join_one_account(a_, b_);
    }
    test::CloudDouble service_;
    Computer a_{service_}, b_{service_};
};

TEST_P(RenamedHereOntoANameMadeElsewhere, StaysTwoTags) {
    const bool theirs_lower = std::get<1>(GetParam());
    std::string theirs = theirs_lower ? a_.ok("create_tag", {{"name", "丙"}}) : "";
    const std::string tag = b_.ok("create_tag", {{"name", "乙"}});
    b_.sync();
    if (!theirs_lower) theirs = a_.ok("create_tag", {{"name", "丙"}});
    b_.ok("update_tag", {{"id", tag}, {"name", "丙"}});
    a_.sync();

    for (Computer* computer : {&b_, &a_, &b_}) computer->sync();
    EXPECT_EQ(tag_names(a_), tag_names(b_));
    EXPECT_EQ(open_rows(a_) + open_rows(b_), 0);
    EXPECT_EQ(tag_names(a_), "丙,丙(2)");
    EXPECT_EQ(service_payload(service_, "tag", tag).value("name", ""), "丙");
    EXPECT_EQ(service_payload(service_, "tag", theirs).value("name", ""), "丙(2)");
}

INSTANTIATE_TEST_SUITE_P(PageSizes, RenamedHereOntoANameMadeElsewhere,
                         testing::Combine(testing::Values(1, 500), testing::Bool()), [](const auto& info) {
                             return "pages_of_" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_theirs_lower" : "_theirs_higher");
                         });

}  // namespace
}  // namespace kevrano::api::cloud
