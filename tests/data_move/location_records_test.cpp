/*
 * Tests the history of location records, the small JSON files in one bootstrap folder that tell
 * where the data root is. A test lays records there, through the library or by hand with chosen
 * names and contents, then reads the folder back. The tests cover which files count as records,
 * how they are ordered, how a new record gets its time, and how the result of a move is built from
 * its pending and settled records and then acknowledged.
 */
#include "data_move/location_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

#include "data_move/results.hpp"
#include "move_fixture.hpp"

namespace kevrano::data_move {
namespace {

namespace fs = std::filesystem;

platform::FileOps& ops() { return platform::system_file_ops(); }

class LocationRecords : public ::testing::Test {
protected:
    // ASSERT_TRUE leaves this helper only: after a failed append the test is marked failed but
    // runs on. The folder need not exist, as appending works right after a remove_all.
    void append(const LocationRecord& record) { ASSERT_TRUE(append_location_record(ops(), folder_, record)); }
    // Under a name of our own: readers go by the content alone.
    void put(const LocationRecord& record, const std::string& name) {
        // Writing the text directly skips append_location_record, so a test can store invalid
        // records and names that disagree with the record's time.
        fs::create_directories(folder_);
        test::write_file(folder_ / name, base::codec::to_json_text(record));
    }

    // Must stay declared before folder_, whose initialiser uses it. The folder itself is not
    // created here, so a test starts with it missing.
    test::TempDir temp_;
    fs::path folder_ = temp_.path() / "bootstrap";
};

TEST_F(LocationRecords, NoRecordsWithoutAFolderOrAmongOtherNames) {
    EXPECT_EQ(read_data_location(folder_)->size(), 0u);
    fs::create_directories(folder_);
    // Near misses of the record name: another prefix, a capital L, an upper-case extension.
    // Matching is case-sensitive, and since the contents are no JSON, opening one of these as a
    // record would make the read fail.
    for (const char* name : {"ack-data-move-x", "Location-1.json", "location-1.JSON", "notes.txt",
                             ".data-move-state-0123.tmp"}) {
        test::write_file(folder_ / name, "not a record");
    }
    EXPECT_EQ(read_data_location(folder_)->size(), 0u);

    // A folder whose name does match is not skipped: it fails the read, just as a damaged record
    // does.
    fs::create_directory(folder_ / "location-folder.json");
    EXPECT_EQ(read_data_location(folder_).error(),
              (DataMoveError{DataMoveFault::state_invalid, "数据迁移状态不是安全的普通文件或超过大小上限。"}));
}

// A bad record is neither skipped nor outvoted by a good one. Otherwise a damaged newest record
// would silently bring an older data root back into use.
TEST_F(LocationRecords, OneInvalidRecordFailsEveryRead) {
    struct Case {
        const char* what;
        void (*spoil)(LocationRecord&);
        bool valid;
    };
    // The last three rows pin what is tolerated: braces, upper case, the URN form and missing
    // hyphens are accepted in stored ids. Acknowledging is stricter and takes the canonical
    // lower-case form.
    const Case cases[] = {
        {"version 2", [](LocationRecord& r) { r.version = 2; }, false},
        {"state in another case", [](LocationRecord& r) { r.state = "Completed"; }, false},
        {"unknown state", [](LocationRecord& r) { r.state = "done"; }, false},
        {"relative root", [](LocationRecord& r) { r.active_data_root = "data/vazo"; }, false},
        {"upper-case digest", [](LocationRecord& r) { r.target_tree_sha256_hex = std::string(64, 'A'); }, false},
        {"short digest", [](LocationRecord& r) { r.target_tree_sha256_hex = std::string(63, 'a'); }, false},
        {"record id no UUID", [](LocationRecord& r) { r.record_id = "x"; }, false},
        {"operation id no UUID", [](LocationRecord& r) { r.operation_id = ""; }, false},
        {"braced upper-case UUID", [](LocationRecord& r) { r.operation_id = "{0190A0B0-0000-7000-8000-000000000001}"; },
         true},
        {"URN UUID", [](LocationRecord& r) { r.record_id = "urn:uuid:0190a0b0-0000-7000-8000-000000000001"; }, true},
        {"32 digits", [](LocationRecord& r) { r.record_id = "0190a0b0000070008000000000000001"; }, true},
    };
    for (const auto& [what, spoil, valid] : cases) {
        fs::remove_all(folder_);
        // A valid older record is present in each round, so a reader that fell back to it would
        // return a value and fail the refused cases.
        put(test::location_record("completed", "/data/old", 1), "location-a.json");
        LocationRecord record = test::location_record("pending", "/data/new", 2);
        spoil(record);
        put(record, "location-b.json");
        auto read = read_data_location(folder_);
        if (valid) {
            EXPECT_TRUE(read) << what;
            continue;
        }
        ASSERT_FALSE(read) << what;
        EXPECT_EQ(read.error(), (DataMoveError{DataMoveFault::location_state_invalid, "数据目录引导记录无效。"})) << what;
    }
}

// Sorted by name, the three files would come out as late, early_b, early_a, the exact reverse of
// what is expected. The two records at time 3 are separated by their ids, ending in 1 and 2.
TEST_F(LocationRecords, OrderedByTimeThenRecordIdWhateverTheirNames) {
    LocationRecord late = test::location_record("completed", "/late", 5);
    LocationRecord early_b = test::location_record("completed", "/b", 3);
    LocationRecord early_a = test::location_record("completed", "/a", 3);
    early_a.record_id = "0190a0b0-0000-7000-8000-000000000001";
    early_b.record_id = "0190a0b0-0000-7000-8000-000000000002";
    put(late, "location-00000000000000000001-z.json");
    put(early_b, "location-00000000000000000009-y.json");
    put(early_a, "location-x.json");
    auto read = read_data_location(folder_);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<LocationRecord>{early_a, early_b, late}));
}

TEST_F(LocationRecords, NamesPadTheTimeToTwentyCharacters) {
    const std::string id = "0190a0b0-0000-7000-8000-000000000001";
    EXPECT_EQ(location_record_file_name(0, id), "location-00000000000000000000-" + id + ".json");
    // The sign takes one of the twenty places, so -5 becomes a minus and nineteen digits.
    EXPECT_EQ(location_record_file_name(-5, id), "location--0000000000000000005-" + id + ".json");
    // 9 characters for "location-", 20 for the time, 1 hyphen, 36 for the id and 5 for ".json"
    // make 71.
    EXPECT_EQ(location_record_file_name(1734500000000, id).size(), 71u);
}

// A new record's time is the clock's, or one past the newest record when that lies ahead of the
// clock. Readers sort by time, so a clock set back would otherwise put the new record behind older
// ones.
TEST_F(LocationRecords, AppendedRecordsAreAlwaysNewer) {
    auto first = next_location_record_time(folder_);
    ASSERT_TRUE(first);
    // Read after the call under test, so the first time cannot exceed it on a steady clock; the
    // lower bound leaves a minute for a slow run.
    const auto now = data_move_now_ms().value();
    EXPECT_LE(*first, now);
    EXPECT_GE(*first, now - 60'000);

    // One day ahead in milliseconds, as if the clock had been set back since that record was
    // written.
    const std::int64_t ahead = now + 86'400'000;
    append(test::location_record("completed", "/data", ahead));
    EXPECT_EQ(next_location_record_time(folder_), ahead + 1);

    const std::int64_t last = std::numeric_limits<std::int64_t>::max();
    const LocationRecord newest = test::location_record("completed", "/data", last);
    append(newest);
    // At the largest 64-bit value there is no later time: the result stays there instead of
    // overflowing.
    EXPECT_EQ(next_location_record_time(folder_), last);

    const fs::path name = folder_ / location_record_file_name(last, newest.record_id);
    const std::string before = test::read_file(name);
    // Same time and same id give the same file name, so the second append meets the first one's
    // file and must leave it unchanged.
    auto again = append_location_record(ops(), folder_, newest);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().fault, DataMoveFault::state_exists);
    EXPECT_EQ(test::read_file(name), before);
}

TEST_F(LocationRecords, TheLastResultIsShownUntilAcknowledged) {
    const std::string operation = base::new_uuid_v7();
    EXPECT_FALSE(load_last_data_move_result(folder_).value());
    EXPECT_EQ(acknowledge_data_move_record(ops(), folder_, operation).error(),
              (DataMoveError{DataMoveFault::result_not_found, "找不到可确认的数据迁移结果。"}));

    // Active and fallback roots name the new and the old folder; the settled records below carry
    // no fallback, so the retained folder has to be found through this record.
    LocationRecord pending = test::location_record("pending", "/data/new", 10, operation);
    pending.fallback_data_root = "/data/old";
    append(pending);
    EXPECT_FALSE(load_last_data_move_result(folder_).value());
    const DataMoveError mismatch{DataMoveFault::validation, "数据迁移结果身份与确认请求不一致。"};
    // An unsettled move has no result to confirm, yet the error differs from the empty folder's:
    // with records present, it is a mismatch.
    EXPECT_EQ(acknowledge_data_move_record(ops(), folder_, operation).error(), mismatch);

    struct Case {
        const char* state;
        std::optional<std::string> error;
        std::string active;
        std::string retained;
        std::string warning;
    };
    // The retained folder is the one not in use. After "completed" it is the pending record's
    // fallback, /data/old; after "rolled_back" it is the pending record's active root, /data/new.
    const Case cases[] = {
        {"completed", std::nullopt, "/data/new", "/data/old", "原数据目录已完整保留，不会自动删除。"},
        {"rolled_back", "目标数据目录在重启前发生变化，已拒绝切换。", "/data/old", "/data/new",
         "目标目录未被启用，目标副本仍原样保留。"},
    };
    for (const auto& [state, error, active, retained, warning] : cases) {
        // Both rounds use the same operation id, so the folder is emptied to drop the previous
        // round's records and acknowledgement.
        fs::remove_all(folder_);
        append(pending);
        LocationRecord settled = test::location_record(state, active, 11, operation);
        // 4, 40 and 400 differ so that swapped fields in the result would show.
        settled.copied_file_count = 4;
        settled.copied_byte_size = 40;
        settled.duration_ms = 400;
        settled.error_message = error;
        append(settled);
        const DataMoveResultApi expected{operation,
                                         state == std::string("completed") ? "success" : "rolled_back",
                                         active,
                                         retained,
                                         4,
                                         40,
                                         400,
                                         {warning},
                                         error};
        EXPECT_EQ(load_last_data_move_result(folder_).value(), expected) << state;
        // Another operation's id is refused and leaves the result open for the real one.
        EXPECT_EQ(acknowledge_data_move_record(ops(), folder_, base::new_uuid_v7()).error(), mismatch);
        ASSERT_TRUE(acknowledge_data_move_record(ops(), folder_, operation)) << state;
        // Repeating an acknowledgement succeeds, so a caller that missed the first answer can ask
        // again.
        ASSERT_TRUE(acknowledge_data_move_record(ops(), folder_, operation)) << state;
        EXPECT_FALSE(load_last_data_move_result(folder_).value()) << state;
    }

    // The pending record is gone from the history: nothing retained can be named.
    fs::remove_all(folder_);
    append(test::location_record("completed", "/data/new", 11, operation));
    // The result is still reported, with an empty retained root rather than an error.
    EXPECT_EQ(load_last_data_move_result(folder_).value()->retained_data_root, "");

    // The spelling of the id is checked before it is compared with the history, hence the format
    // message and not the mismatch.
    EXPECT_EQ(acknowledge_data_move_record(ops(), folder_, "0190A0B0-0000-7000-8000-000000000001").error(),
              (DataMoveError{DataMoveFault::validation, "数据迁移令牌必须使用规范小写 UUID 格式。"}));
}

}  // namespace
}  // namespace kevrano::data_move
