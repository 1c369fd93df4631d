/*
 * Feeds hand-built pages to apply_pulled_page and checks the rows, counts, sync state and cursor
 * left in a test database. A typical test first applies a page on which local and cloud agree,
 * then changes the local side with plain SQL, and then applies a newer revision that has to meet
 * that change. Changes take their positions from one counter in the fixture, and a page built from
 * them reports that counter as its next cursor, so the stored cursor can be compared with it.
 */
#include "api/cloud/sync/page.hpp"

#include <gtest/gtest.h>

#include <string>

#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "support/command_database.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

const std::string kAccount = "00000000-0000-7000-8000-0000000000aa";

// Pads the number to 12 digits after a 24-character prefix, so id36(7) ends in 000000000007 and
// has the 36 characters of a UUID.
std::string id36(int n) {
    std::string digits = std::to_string(n);
    return "00000000-0000-7000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

// The name doubles as nameKey, so a renamed subject also gets a new natural key. The numbers 1, 5
// and 6 come back in the first test's SQL insert, which needs a row equal to this payload.
Json subject(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"nameKey", name}, {"sortOrder", 1}, {"createdAtMs", 5}, {"updatedAtMs", 6}};
}
Json chapter(const std::string& id, const std::string& subject_id) {
    return {{"id", id},      {"subjectId", subject_id}, {"name", "c"}, {"nameKey", "c"},
            {"sortOrder", 1}, {"createdAtMs", 5},        {"updatedAtMs", 6}};
}
Json tag(const std::string& id, const std::string& name) {
    return {{"id", id}, {"name", name}, {"nameKey", name}, {"createdAtMs", 5}, {"updatedAtMs", 6}};
}

// GoogleTest builds a new fixture object for each test, so the counter starts at 0 again and `db`
// is constructed anew.
class PulledPage : public ::testing::Test {
protected:
    // No payload means a deletion. Each call takes the next position, and braced lists are
    // evaluated left to right, so positions rise in the order the changes are written. A change
    // that is built but not sent still uses one up.
    RemoteEntity change(std::string kind, std::string id, std::int64_t revision, std::optional<Json> payload) {
        const bool deleted = !payload;
        // Has to come before the return, which moves the payload away.
        std::string digest = codec::content_digest(payload ? &*payload : nullptr);
        return RemoteEntity{std::move(kind), std::move(id), revision, ++cursor_, deleted, std::move(payload), digest};
    }
    // Sorting by kind can put changes out of position order, so the next cursor is read from the
    // counter and not from the last element.
    PullResponse page(std::vector<RemoteEntity> changes) {
        sort_by_entity_kind(changes);
        return PullResponse{std::move(changes), cursor_, false, {}};
    }
    // A failed apply is recorded as a test failure and gives zero counts, so the test runs on. A
    // test that wants an error calls apply_pulled_page directly.
    PulledPageCounts apply(const PullResponse& p, const std::function<void()>& seam = {}) {
        auto counts = apply_pulled_page(db.open_database(), kAccount, p, seam);
        EXPECT_TRUE(counts) << counts.error().code << " " << counts.error().message;
        return counts.value_or(PulledPageCounts{});
    }
    std::string name_of(const std::string& id) {
        return db.value<std::string>("SELECT name FROM subjects WHERE id = ?", id);
    }
    // Resolved rows are left out, so 0 can also mean that a conflict was there and has been
    // closed.
    std::int64_t open_rows(std::string_view kind, const std::string& id) {
        return db.value<std::int64_t>(
            "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE account_id = ? AND conflict_kind = ? AND entity_id = ? "
            "AND resolved_at_ms IS NULL",
            kAccount, kind, id);
    }
    // Looks up by id without the kind, so a test must not give two entities the same id.
    std::int64_t state_revision(const std::string& id) {
        return db.value<std::int64_t>(
            "SELECT server_revision FROM cloud_sync_state WHERE account_id = ? AND entity_id = ?", kAccount, id);
    }
    std::int64_t stored_cursor() {
        return db.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta WHERE account_id = ?", kAccount);
    }

    test::CommandDatabase db;
    std::int64_t cursor_ = 0;
};

// One page holding each row of the decision table.
TEST_F(PulledPage, DecidesEachChangeAndStoresItsCursorWithIt) {
    const std::string overwrite = id36(1), edited = id36(2), in_conflict = id36(3), same = id36(4);
    const std::string waiting = id36(5), no_subject = id36(6);
    // Revision 1 of these three becomes the agreed version that the later edits are measured
    // against.
    apply(page({change("subject", overwrite, 1, subject(overwrite, "a")),
                change("subject", edited, 1, subject(edited, "b")),
                change("subject", in_conflict, 1, subject(in_conflict, "c"))}));
    // Plain SQL leaves the sync state at revision 1, so these two rows now differ from what was
    // agreed.
    db.exec("UPDATE subjects SET name = 'local' WHERE id IN (?, ?)", edited, in_conflict);
    // Opens the conflict on this subject ahead of the main page, so that page meets it already
    // open and must not count it again.
    apply(page({change("subject", in_conflict, 2, subject(in_conflict, "c2"))}));
    ASSERT_EQ(open_rows(kContentConflict, in_conflict), 1);
    // Equal in content to the payload sent below but without any sync state: the page has to
    // recognise it by content instead of reporting a conflict.
    db.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "VALUES (?, 'd', 'd', 1, 5, 6)",
            same);

    const auto counts = apply(page({change("subject", overwrite, 2, subject(overwrite, "a2")),
                                     change("subject", edited, 2, subject(edited, "b2")),
                                     change("subject", in_conflict, 3, subject(in_conflict, "c3")),
                                     change("subject", same, 1, subject(same, "d")),
                                     change("chapter", waiting, 1, chapter(waiting, no_subject))}));
    EXPECT_EQ(counts.pulled, 5);
    EXPECT_EQ(counts.conflicts, 1) << "only the newly edited subject is a new conflict";
    EXPECT_EQ(counts.merged, 0);
    // The earlier pages used positions 1 to 4 and this one 5 to 9, so the cursor is 9 although
    // some changes were not written to their tables.
    EXPECT_EQ(stored_cursor(), cursor_);

    EXPECT_EQ(name_of(overwrite), "a2") << "unchanged locally: overwritten";
    EXPECT_EQ(name_of(edited), "local") << "changed on both sides: kept";
    EXPECT_EQ(open_rows(kContentConflict, edited), 1);
    EXPECT_EQ(name_of(in_conflict), "local") << "an open conflict stops every pulled change";
    EXPECT_EQ(open_rows(kContentConflict, in_conflict), 1);
    EXPECT_EQ(name_of(same), "d");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM chapters"), 0);
    // The chapter's subject does not exist yet, so the chapter is parked as an open row and is not
    // part of the conflict count above.
    EXPECT_EQ(open_rows(kDeferredApply, waiting), 1);
    EXPECT_TRUE(db.value<std::string>("SELECT message FROM cloud_sync_conflicts WHERE entity_id = ?", waiting)
                    .starts_with("云端内容等待依赖数据后自动补全："));
    // The state takes the pulled revision even where the local row was kept or the change is still
    // waiting.
    for (const auto& [id, revision] : {std::pair{overwrite, 2}, {edited, 2}, {in_conflict, 3}, {same, 1},
                                       {waiting, 1}}) {
        EXPECT_EQ(state_revision(id), revision) << id;
    }

    // The parent arrives; the replay completes the waiting chapter.
    apply(page({change("subject", no_subject, 1, subject(no_subject, "e"))}));
    const auto replayed = replay_deferred_applies(db.open_database(), kAccount);
    ASSERT_TRUE(replayed) << replayed.error().message;
    EXPECT_EQ(replayed->completed, 1);
    EXPECT_EQ(replayed->still_waiting, 0);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM chapters WHERE id = ?", waiting), 1);
    EXPECT_EQ(open_rows(kDeferredApply, waiting), 0);
}

TEST_F(PulledPage, AnEchoOfTheAgreedVersionIsNoConflict) {
    const std::string s = id36(1);
    // Position 2 is taken here, but the change is sent only after its state has been written.
    apply(page({change("subject", s, 1, subject(s, "a"))}));
    // Pushed as revision 2 and agreed (the push writes this state), then edited again.
    RemoteEntity agreed = change("subject", s, 2, subject(s, "a2"));
    {
        auto connection = db.pool().acquire();
        ASSERT_TRUE(upsert_cloud_sync_state(**connection, kAccount, agreed));
    }
    // The row now matches neither "a" nor "a2". Only the recorded revision 2 tells that the
    // incoming change is already known.
    db.exec("UPDATE subjects SET name = 'again' WHERE id = ?", s);
    const auto counts = apply(page({agreed}));
    EXPECT_EQ(counts.pulled, 0) << "the agreed version brings nothing in";
    EXPECT_EQ(counts.conflicts, 0);
    EXPECT_EQ(name_of(s), "again");
    EXPECT_EQ(open_rows(kContentConflict, s), 0);
}

TEST_F(PulledPage, AnEntityMetTwiceInOnePageIsDecidedOnWhatItsFirstChangeLeft) {
    const std::string s = id36(1), c = id36(2), missing = id36(3);
    apply(page({change("subject", s, 1, subject(s, "a"))}));
    // The first change leaves "b" in the row. Compared with the "a" from before the page, that
    // would look like a local edit, so revision 3 has to be judged against the state revision 2
    // has just written.
    const auto counts = apply(page({change("subject", s, 2, subject(s, "b")), change("subject", s, 3, subject(s, "c")),
                                    change("chapter", c, 1, chapter(c, missing)),
                                    change("chapter", c, 2, chapter(c, missing))}));
    EXPECT_EQ(counts.conflicts, 0);
    EXPECT_EQ(name_of(s), "c");
    EXPECT_EQ(state_revision(s), 3);
    // Two waiting versions of one chapter share a single open row, and the state holds the newer
    // revision.
    EXPECT_EQ(open_rows(kDeferredApply, c), 1);
    EXPECT_EQ(open_rows(kContentConflict, c), 0);
    EXPECT_EQ(state_revision(c), 2);

    // A deleted resource sorts before an upsert: its older version, later in the page, is stale.
    const std::string r = id36(4);
    const Json resource = {{"id", r}, {"sha256Hex", std::string(64, 'a')}, {"resourceKind", "image"},
                           {"mimeType", "image/png"}, {"byteSize", 1}, {"availabilityStatus", "missing"},
                           {"createdAtMs", 5}};
    apply(page({change("resource", r, 1, resource)}));
    const auto stale = apply(page({change("resource", r, 2, resource), change("resource", r, 3, std::nullopt)}));
    EXPECT_EQ(stale.pulled, 1) << "only the deletion came in";
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM resources WHERE id = ?", r), 0);
    // Packs two columns into one number: revision 3 times 10 plus deleted 1 gives 31. Had the
    // stale upsert won, it would be 20.
    EXPECT_EQ(
        db.value<std::int64_t>("SELECT server_revision * 10 + deleted FROM cloud_sync_state WHERE entity_id = ?", r),
        31);
}

TEST_F(PulledPage, AnEditSavedAfterTheCollectionIsNotOverwritten) {
    const std::string s = id36(1);
    apply(page({change("subject", s, 1, subject(s, "a"))}));
    // The callback saves an edit while the page is being applied, so a decision based only on what
    // was read earlier would overwrite it.
    const auto counts = apply(page({change("subject", s, 2, subject(s, "cloud"))}),
                              [&] { db.exec("UPDATE subjects SET name = 'saved meanwhile' WHERE id = ?", s); });
    EXPECT_EQ(counts.conflicts, 1);
    EXPECT_EQ(name_of(s), "saved meanwhile");
    EXPECT_EQ(open_rows(kContentConflict, s), 1);
    // The conflict must keep the text saved by the callback, not the older "a".
    EXPECT_NE(db.value<std::string>("SELECT local_payload_json FROM cloud_sync_conflicts WHERE entity_id = ?", s)
                  .find("saved meanwhile"),
              std::string::npos);
}

TEST_F(PulledPage, MatchesTaxonomyByNaturalKeyOnce) {
    const std::string local_tag = id36(1), cloud_tag = id36(2), cloud_subject = id36(3), cloud_chapter = id36(4);
    // The local tag shares only the key "hard" with the cloud tag; id and name differ. The match
    // keeps the local id and takes over the cloud name.
    db.exec("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, 'old', 'hard', 5, 1)",
            local_tag);
    // The chapter is written ahead of its subject on purpose: the sort in page() reorders them,
    // and the chapter goes in without a replay.
    const auto first = apply(page({change("tag", cloud_tag, 1, tag(cloud_tag, "hard")),
                                   change("chapter", cloud_chapter, 1, chapter(cloud_chapter, cloud_subject)),
                                   change("subject", cloud_subject, 1, subject(cloud_subject, "s"))}));
    EXPECT_EQ(first.merged, 1);
    EXPECT_EQ(first.conflicts, 0);
    EXPECT_EQ(db.value<std::string>("SELECT name FROM tags WHERE id = ?", local_tag), "hard");
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM tags"), 1);
    EXPECT_EQ(db.value<std::string>("SELECT subject_id FROM chapters WHERE id = ?", cloud_chapter), cloud_subject);
    EXPECT_EQ(db.value<std::string>("SELECT local_entity_id FROM cloud_entity_mappings WHERE cloud_entity_id = ?",
                                    cloud_tag),
              local_tag);

    // The key is now "harder", which no longer matches the local "hard", so only the stored
    // mapping can lead to the local tag. Following it is not a new merge.
    const auto again = apply(page({change("tag", cloud_tag, 2, tag(cloud_tag, "harder"))}));
    EXPECT_EQ(again.merged, 0);
    EXPECT_EQ(db.value<std::string>("SELECT name FROM tags WHERE id = ?", local_tag), "harder");
}

TEST_F(PulledPage, AFailedPageWritesNothingButItsMappings) {
    const std::string s = id36(1), t = id36(2);
    apply(page({change("subject", s, 1, subject(s, "a"))}));
    const std::int64_t before = stored_cursor();

    Json no_key = tag(t, "x");
    no_key.erase("nameKey");
    // Called directly because the error itself is under test, and apply() would report it as a
    // failure.
    const auto unmatched = apply_pulled_page(db.open_database(), kAccount,
                                             page({change("subject", s, 2, subject(s, "a2")),
                                                   change("tag", t, 1, no_key)}));
    ASSERT_FALSE(unmatched);
    EXPECT_EQ(unmatched.error(), (ApiError{"CLOUD_RESPONSE_INVALID", "云端同步内容缺少 nameKey。"}));
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM cloud_entity_mappings WHERE cloud_entity_id = ?", t), 0);

    // An image whose bytes are no Base64 is refused alone: the rest of the page goes in.
    const std::string r = id36(3);
    const Json bad_image = {
        {"id", r},       {"sha256Hex", std::string(64, 'a')}, {"resourceKind", "image"}, {"mimeType", "image/png"},
        {"byteSize", 3}, {"availabilityStatus", "ready"},     {"createdAtMs", 1},        {"dataBase64", "!!!"}};
    const auto refused = apply(page({change("resource", r, 1, bad_image), change("subject", s, 2, subject(s, "a2"))}));
    // The refused image counts as a conflict and stays behind as an open row, so the cursor can
    // move past it without the change being forgotten.
    EXPECT_EQ(refused.conflicts, 1);
    EXPECT_EQ(name_of(s), "a2");
    EXPECT_EQ(stored_cursor(), cursor_);
    EXPECT_EQ(db.value<std::int64_t>("SELECT COUNT(*) FROM resources"), 0);
    EXPECT_EQ(open_rows("content", r), 1);

    // An empty page moves the cursor all the same.
    apply(PullResponse{{}, before + 40, false, {}});
    // `before` is 1, so the cursor lands on 41, beyond any position handed out here. It comes from
    // the page, not from its changes.
    EXPECT_EQ(stored_cursor(), before + 40);
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
