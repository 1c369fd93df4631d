// The question upload step reads only the questions written since it last collected, after a start
// as before one: through the commands against the service double, every way a teacher changes a
// question is uploaded exactly as a collection of the whole bank decides, and kept digests that may
// no longer tell what changed are not trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "api/cloud/sync/changed_questions.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/local_entities.hpp"
#include "api/cloud/sync/mutations.hpp"
#include "api/cloud/sync/states.hpp"
#include "base/ids.hpp"
#include "cloud/sync/sync_fixture.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;
using Ids = std::set<std::string>;

Json slot(const std::string& text) { return {{"schemaVersion", 1}, {"html", "<p>" + text + "</p>"}, {"plainText", text}}; }

class ChangedQuestions : public test::SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        log_in();
        subject_ = ok("create_subject", {{"name", "数学"}});
        chapter_ = ok("create_chapter", {{"subjectId", subject_}, {"name", "函数"}});
        tag_a_ = ok("create_tag", {{"name", "易错"}});
        tag_b_ = ok("create_tag", {{"name", "压轴"}});
        for (int i = 0; i < kBank; ++i) {
            const Json tags = i % 2 == 0 ? Json::array({tag_a_}) : Json::array({tag_b_});
            saved_.push_back(ok("save_question", {{"draft", draft("题 " + std::to_string(i), tags)}}));
        }
    }

    Json draft(const std::string& stem, Json tags) const {
        const auto option = [](int position, const std::string& text) {
            return Json{{"id", base::new_uuid_v7()}, {"position", position}, {"content", slot(text)}};
        };
        return {{"type", "single_choice"}, {"stem", slot(stem)},
                {"options", Json::array({option(0, "A"), option(1, "B")})},
                {"answer", slot("A")},     {"explanation", slot("")},
                {"subjectId", subject_},   {"chapterId", chapter_},
                {"tagIds", std::move(tags)}};
    }
    // The question as saved now, for an edit from its current version.
    Json current(int i) { return ok("get_question", {{"id", saved_[i]["id"]}}); }
    Json edit_of(int i, const std::string& stem) {
        const Json now = current(i);
        Json edit = draft(stem, Json::array({i % 2 == 0 ? tag_a_ : tag_b_}));
        edit["questionId"] = now["id"];
        edit["baseContentVersion"] = now["contentVersion"];
        return edit;
    }
    std::string id(int i) const { return saved_[i]["id"]; }
    // As a start of the program does: nothing this process learnt of the bank is kept.
    void forget_what_the_process_held() { state_->sync_steps_owner.clear(); }

    // What a collection of the whole bank would upload now.
    Ids uploads_of_a_whole_collection() {
        const OpenDatabase database = database_.open_database();
        ApiResult<SyncStates> states;
        std::unordered_set<std::string> open;
        {
            auto connection = database.pool->acquire();
            EXPECT_TRUE(connection.has_value());
            states = load_cloud_sync_states_of_kind(**connection, user_id(), kKindQuestion);
            for (std::string_view kind : {kContentConflict, kDeferredApply}) {
                auto keys = list_open_conflict_keys(**connection, user_id(), kind);
                EXPECT_TRUE(keys.has_value());
                open.merge(*keys);
            }
        }
        EXPECT_TRUE(states.has_value());
        auto whole = collect_local_sync_entities(database, user_id(), *states, kKindQuestion);
        EXPECT_TRUE(whole.has_value());
        Ids ids;
        for (const PushMutation& m : build_push_uploads(*whole, *states, open)) ids.insert(m.entityId);
        return ids;
    }
    Ids pushed_questions() {
        Ids ids;
        for (const Json& body : push_bodies()) {
            for (const Json& change : body["changes"]) {
                if (change["entityKind"] == "question" && change["deleted"] == false) ids.insert(change["entityId"]);
            }
        }
        return ids;
    }
    void settle() {
        for (int run = 0; run < 2; ++run) ok("cloud_sync_now");
        ASSERT_EQ(uploads_of_a_whole_collection(), Ids{});
    }

    static constexpr int kBank = 8;
    std::string subject_, chapter_, tag_a_, tag_b_;
    std::vector<Json> saved_;
};

TEST_F(ChangedQuestions, EveryChangeIsUploadedAsAWholeCollectionDecides) {
    settle();
    // Once warm, the pool opens no connection during a run, so the next runs read the changes only.
    ok("save_question", {{"draft", edit_of(0, "预热")}});
    settle();

    struct Case {
        const char* what;
        std::function<void()> change;
        Ids uploaded;
        bool whole_bank_read = false;
    };
    const std::string operation = base::new_uuid_v7();
    const Case cases[] = {
        {"an edited stem", [&] { ok("save_question", {{"draft", edit_of(1, "改过的题干")}}); }, {id(1)}},
        {"moved to the recycle bin", [&] { ok("move_questions_to_recycle", {{"ids", {id(2)}}}); }, {id(2)}},
        {"restored", [&] { ok("restore_questions", {{"ids", {id(2)}}}); }, {id(2)}},
        {"overwritten by an import",
         [&] {
             ok("save_imported_question_overwrites",
                {{"request",
                  {{"operationId", operation},
                   {"items", Json::array({{{"clientId", base::new_uuid_v7()}, {"draft", edit_of(3, "导入覆盖")}}})}}}});
         },
         {id(3)}},
        // A payload names its tags by id only: a rename travels as the tag alone.
        {"its tag renamed", [&] { ok("update_tag", {{"name", "常错"}, {"id", tag_a_}}); }, {}},
        {"its tag deleted", [&] { ok("delete_tag", {{"id", tag_b_}}); }, {id(1), id(3), id(5), id(7)}},
        {"deleted for good", [&] { ok("permanently_delete_questions", {{"ids", {id(4)}}}); }, {}},
        // Another process's write is marked by the database itself.
        {"edited through a connection opened since",
         [&] {
             auto other = db::Connection::open(database_.open_database().paths.database_file);
             ASSERT_TRUE(other.has_value());
             ASSERT_TRUE(other->execute("UPDATE questions SET stem_plain = '另一连接' WHERE id = ?", id(6)).has_value());
         },
         {id(6)}},
        {"edited before the program started again",
         [&] {
             ok("save_question", {{"draft", edit_of(0, "重启前")}});
             forget_what_the_process_held();
         },
         {id(0)}},
        {"an option's text changed directly",
         [&] { database_.exec("UPDATE question_options SET plain_text = '乙' WHERE question_id = ?", id(5)); },
         {id(5)}},
        // An image may stand in rich content that no column lists.
        {"an image paired with another cloud id",
         [&] {
             database_.exec("INSERT INTO cloud_entity_mappings VALUES (?, 'resource', ?, ?, 1, 1)", user_id(),
                            base::new_uuid_v7(), base::new_uuid_v7());
         },
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const Ids expected = uploads_of_a_whole_collection();
        service_.clear_log();
        ok("cloud_sync_now");
        EXPECT_EQ(expected, c.uploaded);
        EXPECT_EQ(pushed_questions(), expected);
        const std::size_t read = state_->sync_questions_read;
        if (c.whole_bank_read) {
            EXPECT_GE(read, static_cast<std::size_t>(kBank - 1));
        } else {
            EXPECT_LE(read, c.uploaded.size() + 4) << "the run read only what changed";
        }
        settle();
    }
}

// A pulled page keeps the digest of a question it writes exactly as the service holds it, so that
// the upload step after it reads nothing of it; one whose rows the bank stores otherwise than its
// payload stays marked and goes back up, as a whole collection decides.
TEST_F(ChangedQuestions, APulledQuestionIsReadAgainOnlyWhereTheBankStoresItOtherwise) {
    settle();
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool uploaded;
    };
    const Case cases[] = {
        {"as the bank stores it", [](Json&) {}, false},
        {"a search text the bank derives otherwise", [](Json& p) { p["stemPlain"] = "别的文字"; }, true},
        {"its options in another order than read back",
         [](Json& p) { std::swap(p["options"][0], p["options"][1]); }, true},
        {"a member the bank does not keep", [](Json& p) { p["extra"] = 1; }, true},
        {"its fingerprint in capitals",
         [](Json& p) {
             std::string hex = p["exactFingerprintHex"];
             std::ranges::transform(hex, hex.begin(), [](unsigned char ch) { return std::toupper(ch); });
             p["exactFingerprintHex"] = hex;
         },
         true},
        {"a time the bank keeps its own of", [](Json& p) { p["createdAtMs"] = 12345; }, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string question = id(i++);
        const OpenDatabase database = database_.open_database();
        auto held = collect_local_sync_entities(database, user_id(), {}, kKindQuestion);
        ASSERT_TRUE(held.has_value());
        Json payload = *held->at(entity_key(kKindQuestion, question)).payload;
        payload["updatedAtMs"] = payload["updatedAtMs"].get<std::int64_t>() + 1;
        c.change(payload);
        service_.control("publish", {{"account", "teacher"},
                                     {"entityKind", kKindQuestion},
                                     {"entityId", question},
                                     {"payload", payload}});
        service_.clear_log();
        ok("cloud_sync_now");
        EXPECT_EQ(pushed_questions(), c.uploaded ? Ids{question} : Ids{});
        if (!c.uploaded) {
            EXPECT_EQ(state_->sync_questions_read, 0u);
        }
        settle();
    }
}

// A question edited while its mark went missing (as in a table no longer true to the bank): the
// kept digests are trusted only for the account, encoding and triggers they were kept under, and
// the whole bank is read otherwise.
TEST_F(ChangedQuestions, KeptDigestsOfAnotherBasisAreNotTrusted) {
    struct Case {
        const char* what;
        const char* sql;
    };
    const Case cases[] = {
        {"none kept", "DELETE FROM cloud_sync_question_digest_basis"},
        {"another account", "UPDATE cloud_sync_question_digest_basis SET account_id = 'someone else'"},
        {"an older encoding", "UPDATE cloud_sync_question_digest_basis SET encoding = encoding + 1"},
        {"a trigger gone", "DROP TRIGGER cloud_sync_question_changes_after_tag_link_insert"},
    };
    settle();
    int edit = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string stem = "未标记的修改 " + std::to_string(++edit);
        database_.exec("UPDATE questions SET stem_plain = ? WHERE id = ?", stem, id(edit));
        database_.exec("DELETE FROM cloud_sync_question_changes");
        database_.exec(c.sql);
        service_.clear_log();
        ok("cloud_sync_now");
        EXPECT_EQ(pushed_questions(), Ids{id(edit)});
        EXPECT_EQ(state_->sync_questions_read, static_cast<std::size_t>(kBank));
        settle();
    }
}

// A pairing marks the questions whose payload it rewrites, and a pairing of an id with itself none.
TEST_F(ChangedQuestions, APairingMarksTheQuestionsItRewrites) {
    const std::string other = base::new_uuid_v7();
    Ids even, all;
    for (int i = 0; i < kBank; ++i) {
        all.insert(id(i));
        if (i % 2 == 0) even.insert(id(i));
    }
    const std::string pair = "INSERT INTO cloud_entity_mappings VALUES (?, ?, ?, ?, 1, 1)";
    struct Case {
        const char* what;
        std::function<void()> change;
        Ids marked;
    };
    const Case cases[] = {
        {"a tag paired with itself", [&] { database_.exec(pair, user_id(), "tag", tag_a_, tag_a_); }, {}},
        {"a tag paired with another id",
         [&] {
             database_.exec("DELETE FROM cloud_entity_mappings");
             database_.exec(pair, user_id(), "tag", tag_a_, other);
         },
         even},
        {"its pairing changed",
         [&] { database_.exec("UPDATE cloud_entity_mappings SET cloud_entity_id = ?", base::new_uuid_v7()); }, even},
        {"its pairing dropped", [&] { database_.exec("DELETE FROM cloud_entity_mappings"); }, even},
        {"a chapter paired", [&] { database_.exec(pair, user_id(), "chapter", chapter_, other); }, all},
        {"a subject paired", [&] { database_.exec(pair, user_id(), "subject", subject_, other); }, all},
        {"a question paired", [&] { database_.exec(pair, user_id(), "question", id(3), other); }, {id(3)}},
        {"an image paired", [&] { database_.exec(pair, user_id(), "resource", base::new_uuid_v7(), other); }, {""}},
        {"a type paired", [&] { database_.exec(pair, user_id(), "question_type", "essay", "other"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        database_.exec("DELETE FROM cloud_sync_question_changes");
        c.change();
        const auto marked = database_.texts("SELECT question_id FROM cloud_sync_question_changes");
        EXPECT_EQ(Ids(marked.begin(), marked.end()), c.marked);
    }
}

// Reading the whole bank keeps the payloads of the questions it sends only, yet sends them exactly
// as a collection holding every payload does: an edited one, one whose agreed state is a deletion,
// one never sent; an agreed one and one held back by a conflict go without theirs.
TEST_F(ChangedQuestions, AWholeReadKeepsOnlyThePayloadsItSendsAndSendsThemAlike) {
    settle();
    ok("save_question", {{"draft", edit_of(1, "改过的题干")}});
    {
        auto connection = database_.open_database().pool->acquire();
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE((*connection)
                        ->execute("UPDATE cloud_sync_state SET deleted = 1 WHERE entity_kind = 'question' AND "
                                  "entity_id = ?",
                                  id(2))
                        .has_value());
        ASSERT_TRUE(
            (*connection)
                ->execute("DELETE FROM cloud_sync_state WHERE entity_kind = 'question' AND entity_id = ?", id(3))
                .has_value());
    }
    const OpenDatabase database = database_.open_database();
    SyncStates states;
    {
        auto connection = database.pool->acquire();
        ASSERT_TRUE(connection.has_value());
        auto loaded = load_cloud_sync_states_of_kind(**connection, user_id(), kKindQuestion);
        ASSERT_TRUE(loaded.has_value());
        states = std::move(*loaded);
    }
    const std::unordered_set<std::string> open{entity_key(kKindQuestion, id(5))};
    ASSERT_TRUE((*database.pool->acquire())
                    ->execute("UPDATE questions SET stem_plain = '冲突中' WHERE id = ?", id(5))
                    .has_value());

    auto whole = collect_local_sync_entities(database, user_id(), states, kKindQuestion);
    ASSERT_TRUE(whole.has_value());
    database_.exec("DELETE FROM cloud_sync_question_digest_basis");  // nothing kept: the whole bank is read
    auto candidates = collect_question_upload_candidates(database, user_id(), open);
    ASSERT_TRUE(candidates.has_value());

    EXPECT_EQ(candidates->read, whole->size());
    Ids expected_digests;
    for (const auto& [key, entity] : *whole) {
        expected_digests.insert(entity.local_id + " " + entity.cloud_id + " " + entity.content_hash);
    }
    const auto kept = database_.texts(
        "SELECT question_id || ' ' || cloud_id || ' ' || content_hash FROM cloud_sync_question_digests");
    EXPECT_EQ(Ids(kept.begin(), kept.end()), expected_digests);
    EXPECT_EQ(count("SELECT count(*) FROM cloud_sync_question_changes"), 0) << "the marks read are cleared";
    Ids with_payload;
    for (const auto& [key, entity] : candidates->local) {
        if (entity.payload) with_payload.insert(entity.cloud_id);
    }
    EXPECT_EQ(with_payload, (Ids{id(1), id(2), id(3)}));

    const auto sent = [&](LocalEntityMap& map) {
        std::map<std::string, std::tuple<std::int64_t, std::string, Json>> by_id;
        for (PushMutation& m : build_push_uploads(map, states, open)) {
            by_id.emplace(m.entityId, std::tuple{m.baseRevision, m.contentHash, m.payload.value_or(Json())});
        }
        return by_id;
    };
    const auto expected = sent(*whole);
    EXPECT_EQ(expected.size(), 3u);
    EXPECT_EQ(candidates->states.size(), states.size());
    EXPECT_EQ(sent(candidates->local), expected);
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
