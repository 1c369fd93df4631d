// A pull of several pages through the real kevrano-host that stops at one page, by a fetch the
// service fails or by a page the bank refuses: the pages before it are in, nothing after it, the
// cursor where they end, and the next run ends with the bank of a pull never stopped.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cloud/sync/host_computer.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api::cloud {
namespace {

using Json = base::codec::Json;
using namespace test::sync_scenarios;

constexpr int kPages = 3;
constexpr int kTagsPerPage = 3;

// The first computer uploads three tags per sync, so that in pages of three the second computer's
// pull meets them page by page: "页1-a" … "页3-c".
class SyncPulledPages : public testing::Test {
protected:
    void SetUp() override {
        join_one_account(first_, second_);
        for (int page = 1; page <= kPages; ++page) {
            for (const char* letter : {"a", "b", "c"}) {
                first_.ok("create_tag", {{"name", "页" + std::to_string(page) + "-" + letter}});
            }
            first_.sync();
        }
        service_.control("page-size", {{"size", kTagsPerPage}});
        service_.clear_log();
    }

    static std::set<std::string> tags_of_pages(int pages) {
        std::set<std::string> names;
        for (int page = 1; page <= pages; ++page) {
            for (const char* letter : {"a", "b", "c"}) names.insert("页" + std::to_string(page) + "-" + letter);
        }
        return names;
    }
    static std::set<std::string> tags(Computer& computer) {
        auto connection = db::Connection::open(computer.data_root() / "database" / "kevrano.sqlite3");
        EXPECT_TRUE(connection);
        std::set<std::string> names;
        auto rows = connection->query_all<std::string>("SELECT name FROM tags WHERE name LIKE '页%'");
        EXPECT_TRUE(rows);
        if (rows) names.insert(rows->begin(), rows->end());
        return names;
    }
    static std::int64_t stored_cursor(Computer& computer) {
        return computer.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta");
    }
    // The cursors the pull requests since the log was cleared asked from, in order.
    std::vector<std::int64_t> requested_cursors() {
        std::vector<std::int64_t> cursors;
        for (const Json& request : service_.requests()) {
            const std::string target = request["target"].get<std::string>();
            if (!target.starts_with("/api/v1/sync/pull?cursor=")) continue;
            cursors.push_back(std::stoll(target.substr(target.find('=') + 1)));
        }
        return cursors;
    }
    // What a pull leaves that a later one rests on.
    static std::string outline(Computer& computer) {
        std::string text;
        for (const std::string& name : tags(computer)) text += name + " ";
        return text + "| states " +
               std::to_string(computer.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_state")) + " | open " +
               std::to_string(computer.value<std::int64_t>(
                   "SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL")) +
               " | cursor " + std::to_string(stored_cursor(computer));
    }
    // The second computer's next run, and a third computer's pull that nothing stops, end alike.
    void expect_the_next_run_ends_as_an_uncut_pull() {
        const Json resumed = second_.sync();
        EXPECT_EQ(resumed["conflictCount"], 0) << resumed.dump();
        Computer uncut(service_);
        uncut.log_in("teacher");
        uncut.sync();
        EXPECT_EQ(tags(second_), tags_of_pages(kPages));
        EXPECT_EQ(outline(second_), outline(uncut));
    }

    test::CloudDouble service_;
    Computer first_{service_};
    Computer second_{service_};
};

struct FetchFault {
    const char* name;
    Json answer;
    const char* code;

    friend void PrintTo(const FetchFault& fault, std::ostream* out) { *out << fault.name; }
};

class SyncPulledPagesFetchFails : public SyncPulledPages, public testing::WithParamInterface<FetchFault> {};

// The third page's fetch fails while the second is being written.
TEST_P(SyncPulledPagesFetchFails, ThePagesBeforeItStayAndTheNextRunTakesTheRest) {
    service_.force("/api/v1/sync/pull", Json::array({{{"delay", 0}}, {{"delay", 0}}, GetParam().answer}));
    const Json error = second_.err("cloud_sync_now");
    EXPECT_EQ(error["code"], GetParam().code) << error.dump();
    EXPECT_EQ(tags(second_), tags_of_pages(2));
    const auto cursors = requested_cursors();
    ASSERT_EQ(cursors.size(), 3u);
    EXPECT_EQ(stored_cursor(second_), cursors[2]);
    expect_the_next_run_ends_as_an_uncut_pull();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SyncPulledPagesFetchFails,
    testing::Values(FetchFault{"ServiceUnavailable", {{"status", 503}, {"body", ""}}, "CLOUD_HTTP_503"},
                    FetchFault{"ConnectionCut", {{"cut", "inside"}}, "CLOUD_NETWORK_ERROR"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bank refuses the second page as its cursor is stored, by which time the third is fetched.
TEST_F(SyncPulledPages, APageThatFailsToBeWrittenStopsThePullAndThePageFetchedAfterItIsDropped) {
    auto open_bank = [&] { return db::Connection::open(second_.data_root() / "database" / "kevrano.sqlite3"); };
    {
        auto bank = open_bank();
        ASSERT_TRUE(bank);
        ASSERT_TRUE(
            bank->execute("CREATE TRIGGER refuse_second_page BEFORE UPDATE OF pull_cursor ON cloud_sync_meta "
                          "WHEN EXISTS (SELECT 1 FROM tags WHERE name LIKE '页2-%') "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    const Json error = second_.err("cloud_sync_now");
    EXPECT_NE(error.dump().find("refused"), std::string::npos) << error.dump();
    EXPECT_EQ(tags(second_), tags_of_pages(1));
    const auto cursors = requested_cursors();
    ASSERT_EQ(cursors.size(), 3u) << "the third page was not fetched while the second was written";
    EXPECT_EQ(stored_cursor(second_), cursors[1]);
    {
        auto bank = open_bank();
        ASSERT_TRUE(bank);
        ASSERT_TRUE(bank->execute("DROP TRIGGER refuse_second_page"));
    }
    expect_the_next_run_ends_as_an_uncut_pull();
}

}  // namespace
}  // namespace kevrano::api::cloud
