/*
 * Runs the SQLite wrapper against real database files: values bound and decoded by column name,
 * the error each failure yields, statement reuse, transactions, and the write counts and row
 * journal. The fixture opens one connection on a new file for each test, and the parameterized
 * decoding cases derive from it. The counts and the journal are reached through free functions
 * instead of a connection, so their tests take a reading first and compare what came after it.
 * Tests about commits, opened connections or missing files open further connections on paths in
 * the same temporary directory.
 */
#include "db/sqlite.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "db/write_journal.hpp"
#include "sqlite3.h"
#include "support/temp_dir.hpp"

namespace kevrano::db {
namespace {

using namespace std::string_literals;

// GoogleTest builds a new fixture object for each test, so every test starts from an empty
// database and may reuse table names such as t without clashing.
class SqliteTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, which is why db() can dereference the
    // connection without checking it.
    void SetUp() override {
        auto opened = Connection::open(dir_.path() / "test.sqlite3", {.create_if_missing = true});
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        connection_.emplace(std::move(*opened));
    }

    Connection& db() { return *connection_; }

    // A table name cannot be a bound parameter, so it is pasted into the SQL; pass only names
    // written in the test. If the query fails, value() throws and the test fails with it.
    std::int64_t count(std::string_view table) {
        return db().query_one<std::int64_t>("SELECT count(*) FROM " + std::string(table)).value();
    }

    // Declared before connection_ so that it is destroyed after it: members go in reverse order,
    // and the database has to be closed before its directory is removed.
    test::TempDir dir_;
    // Optional because the connection exists only once SetUp has opened it, while the fixture
    // itself is default-constructed.
    std::optional<Connection> connection_;
};

// Row type with one field for each kind of value that the round trip covers: integers of two
// widths, real, text, bytes, a flag, and optionals holding a value or nothing.
struct Everything {
    std::int64_t id = 0;
    double ratio = 0;
    std::string label;
    Blob data;
    std::optional<std::int64_t> missing;
    std::optional<std::string> note;
    bool flag = false;
    std::uint32_t small = 0;

    // Pairs each result column name with the member it fills. Decoding goes by these names, so
    // neither the order here nor the order in the SELECT has to match the other.
    static constexpr auto columns() {
        return std::tuple{column("id", &Everything::id),           column("ratio", &Everything::ratio),
                          column("label", &Everything::label),     column("data", &Everything::data),
                          column("missing", &Everything::missing), column("note", &Everything::note),
                          column("flag", &Everything::flag),       column("small", &Everything::small)};
    }
};

TEST_F(SqliteTest, BoundValuesReadBackByColumnNameWhateverTheColumnOrder) {
    ASSERT_TRUE(
        db().execute_script("CREATE TABLE t (id INTEGER, ratio REAL, label TEXT, data BLOB, missing INTEGER,"
                            " note TEXT, flag INTEGER, small INTEGER)"));
    // Holds a zero byte and 0xff, which would be lost or altered if the bytes were handled as C
    // text.
    const Blob bytes{0x00, 0xff, 0x07};
    // The s suffix keeps the whole literal, including the NUL and the "tail" behind it; a plain
    // char pointer would end at the NUL. The quotes and the semicolon show that the value is bound
    // and not spliced into the SQL.
    const std::string label = "it's \"quoted\"; 题\0tail"s;
    // The values sit where a narrower path would show: INT64_MAX needs all 64 bits, and 4000000000
    // is above the signed 32-bit maximum of 2147483647. 0.25 is exact in binary, so it can be
    // compared with plain equality below.
    const auto inserted =
        db().execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?)", INT64_MAX, 0.25, label, bytes, std::nullopt,
                     std::optional<std::string>("kept"), true, std::uint32_t{4000000000});
    ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
    // execute yields the number of rows the statement changed.
    EXPECT_EQ(*inserted, 1);

    // Reversed column order plus a column no field names.
    const auto row = db().query_one<Everything>(
        "SELECT 'extra' AS unused, small, flag, note, missing, data, label, ratio, id FROM t");
    ASSERT_TRUE(row.has_value()) << row.error().message;
    EXPECT_EQ(row->id, INT64_MAX);
    EXPECT_EQ(row->ratio, 0.25);
    EXPECT_EQ(row->label, label);
    EXPECT_EQ(row->data, bytes);
    EXPECT_EQ(row->missing, std::nullopt);
    EXPECT_EQ(row->note, std::optional<std::string>("kept"));
    EXPECT_TRUE(row->flag);
    EXPECT_EQ(row->small, 4000000000u);
}

// What a reader of the counts relies on: rows count when their transaction commits, never when
// it rolls back, and a connection opened anywhere counts as well.
TEST_F(SqliteTest, WriteCountsFollowCommitsOnly) {
    // This table name is used by no other test here. Counts are kept by table name alone, so a
    // shared name would mix in the writes of another test.
    ASSERT_TRUE(db().execute_script("CREATE TABLE counted_rows (id INTEGER PRIMARY KEY, v TEXT)").has_value());
    const auto rows = [] { return table_write_count("counted_rows"); };
    struct Case {
        const char* what;
        const char* sql;
        bool commit;
        std::uint64_t counted;
    };
    // The cases build on each other and must stay in this order. The insert leaves two rows, the
    // update turns both into 'c', the rolled-back 'd' leaves no trace, and the delete then finds
    // exactly those two.
    const Case cases[] = {
        {"insert, committed", "INSERT INTO counted_rows (v) VALUES ('a'), ('b')", true, 2},
        {"update, committed", "UPDATE counted_rows SET v = 'c'", true, 2},
        {"insert, rolled back", "INSERT INTO counted_rows (v) VALUES ('d')", false, 0},
        {"delete, committed", "DELETE FROM counted_rows WHERE v = 'c'", true, 2},
    };
    for (const Case& c : cases) {
        // The count keeps growing from case to case, so each one is judged by its difference from
        // this reading. For the delete the count goes from 4 to 6, which is 2.
        const std::uint64_t before = rows();
        auto transaction = Transaction::begin(db());
        ASSERT_TRUE(transaction.has_value());
        ASSERT_TRUE(db().execute_script(c.sql).has_value()) << c.what;
        EXPECT_EQ(rows(), before) << c.what << ": nothing counts before the commit";
        // A rollback has to succeed as well; the choice only decides which of the two ends the
        // transaction.
        ASSERT_TRUE(c.commit ? transaction->commit().has_value() : transaction->rollback().has_value());
        EXPECT_EQ(rows() - before, c.counted) << c.what;
    }
    EXPECT_EQ(table_write_count("a_table_nobody_wrote"), 0u);
    // The connection opened next is a temporary that is destroyed at the end of its own statement,
    // yet the number stays one higher: it counts openings, not connections that are still open.
    const std::uint64_t opened = connections_opened();
    ASSERT_TRUE(Connection::open(dir_.path() / "test.sqlite3").has_value());
    EXPECT_EQ(connections_opened(), opened + 1);
}

// What a reader of the journal relies on: a committed write lists the keys of its rows before and
// after, cascaded and replaced rows included, only once it has committed; a rolled-back one lists
// nothing; and a write it could not see through says that the journal cannot tell.
TEST_F(SqliteTest, RowJournalListsTheRowsOfCommittedWrites) {
    using Keys = std::unordered_set<std::string>;
    // Names the columns whose values form a row's key in the journal. This comes before the tables
    // exist, and before the script that makes the connection look at the columns again.
    journal_row_keys("journaled_parents", {"id"});
    // A key of two columns is joined with the byte 0x1F: parent 'a' with kind 'x' reads "a\x1Fx".
    // A NULL part becomes empty text, so parent 'a' without a kind reads "a\x1F".
    journal_row_keys("journaled_children", {"parent_id", "kind"});
    // Named after this connection opened: the script lets it read the columns again.
    ASSERT_TRUE(db().execute_script(
                        "PRAGMA foreign_keys = ON;"
                        "CREATE TABLE journaled_parents (id TEXT PRIMARY KEY, v TEXT);"
                        "CREATE TABLE journaled_children (id TEXT PRIMARY KEY, kind TEXT, parent_id TEXT "
                        "REFERENCES journaled_parents (id) ON DELETE CASCADE)")
                    .has_value());
    struct Case {
        const char* what;
        const char* sql;
        bool commit;
        Keys parents;
        Keys children;
    };
    // Each case starts from the rows the last one left. Child c2 moves from a to b, so both its
    // old and new key are listed; replacing c1 lists a/x and c/y; deleting parent b takes c2 with
    // it; the last delete finds only c1, now c/y. A replaced row, a cascade and a DELETE without
    // WHERE are there because no statement names the rows that vanish.
    const Case cases[] = {
        {"inserts", "INSERT INTO journaled_parents (id) VALUES ('a'), ('b'), ('c');"
                    "INSERT INTO journaled_children VALUES ('c1', 'x', 'a'), ('c2', NULL, 'a')",
         true, {"a", "b", "c"}, {"a\x1Fx", "a\x1F"}},
        {"an update moving a child", "UPDATE journaled_children SET parent_id = 'b' WHERE id = 'c2'", true, {},
         {"a\x1F", "b\x1F"}},
        {"rolled back", "INSERT INTO journaled_parents (id) VALUES ('z')", false, {}, {}},
        {"a replaced row", "INSERT OR REPLACE INTO journaled_children VALUES ('c1', 'y', 'c')", true, {},
         {"a\x1Fx", "c\x1Fy"}},
        {"a cascade", "DELETE FROM journaled_parents WHERE id = 'b'", true, {"b"}, {"b\x1F"}},
        {"a table emptied", "DELETE FROM journaled_children", true, {}, {"c\x1Fy"}},
    };
    for (const Case& c : cases) {
        // Taken before the transaction begins, so that the later lookups cover this case's writes
        // and none from the cases before it.
        const std::uint64_t before = row_journal_position();
        auto transaction = Transaction::begin(db());
        ASSERT_TRUE(transaction.has_value());
        ASSERT_TRUE(db().execute_script(c.sql).has_value()) << c.what;
        // An empty set is a definite answer, namely that no rows were written. It differs from
        // nullopt, which means the journal cannot tell.
        EXPECT_EQ(row_keys_since("journaled_parents", before), Keys{}) << c.what << ": nothing before the commit";
        ASSERT_TRUE(c.commit ? transaction->commit().has_value() : transaction->rollback().has_value());
        EXPECT_EQ(row_keys_since("journaled_parents", before), c.parents) << c.what;
        EXPECT_EQ(row_keys_since("journaled_children", before), c.children) << c.what;
    }
    EXPECT_EQ(row_keys_since("a_table_never_named", 0), std::nullopt);

    // Opened before the key columns of journaled_late are named, and it runs no script afterwards,
    // so it does not know which columns to record when it inserts.
    auto blind = Connection::open(dir_.path() / "test.sqlite3");
    ASSERT_TRUE(blind.has_value());
    journal_row_keys("journaled_late", {"id"});
    ASSERT_TRUE(db().execute_script("CREATE TABLE journaled_late (id TEXT)").has_value());
    // Read after the table is created, so that the only write behind this position is the one by
    // the blind connection.
    const std::uint64_t named = row_journal_position();
    ASSERT_TRUE(blind->execute("INSERT INTO journaled_late VALUES ('x')").has_value());
    EXPECT_EQ(row_keys_since("journaled_late", named), std::nullopt) << "a connection that never read the columns";
    // A position past the unseen write. Asking from here gives a definite answer again, so one
    // write that could not be followed does not spoil the table's journal for later readers.
    const std::uint64_t after = row_journal_position();
    // Opened after the columns were named, so its insert of 'y' is recorded with its key.
    auto seeing = Connection::open(dir_.path() / "test.sqlite3");
    ASSERT_TRUE(seeing.has_value());
    ASSERT_TRUE(seeing->execute("INSERT INTO journaled_late VALUES ('y')").has_value());
    EXPECT_EQ(row_keys_since("journaled_late", after), Keys{"y"});
}

// An empty string_view has a null data pointer, and so may an empty Blob. SQLite binds a null
// pointer as NULL, so the wrapper has to treat empty values apart; typeof shows which kind
// actually arrived.
TEST_F(SqliteTest, EmptyTextAndBytesStayEmptyValuesNotNull) {
    const auto types =
        db().query_all<std::string>("SELECT typeof(?1) UNION ALL SELECT typeof(?2)", std::string_view{}, Blob{});
    ASSERT_TRUE(types.has_value()) << types.error().message;
    EXPECT_EQ(*types, (std::vector<std::string>{"text", "blob"}));

    EXPECT_EQ(db().query_one<std::string>("SELECT ?", ""), "");
    EXPECT_EQ(db().query_one<Blob>("SELECT ?", Blob{}), Blob{});
}

// These comparisons also demand that the query succeeded, since a result holding an error equals
// no value. A NULL read into an optional is thus a success with nothing in it.
TEST_F(SqliteTest, OptionalScalarsReadNullAsAbsent) {
    EXPECT_EQ(db().query_one<std::optional<std::int64_t>>("SELECT ?", std::optional<std::int64_t>{}), std::nullopt);
    EXPECT_EQ(db().query_one<std::optional<std::int64_t>>("SELECT ?", std::optional<std::int64_t>{7}), 7);
    EXPECT_EQ(db().query_one<std::optional<Blob>>("SELECT NULL"), std::nullopt);
}

TEST_F(SqliteTest, QueryOneWithoutRowsFailsQueryOptionalDoesNot) {
    // WHERE 0 is false for the only candidate row, so the statement is valid and returns nothing.
    const auto one = db().query_one<std::int64_t>("SELECT 1 WHERE 0");
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error(), (SqlError{SqlError::row_not_found,
                                     "no rows returned by a query that expected to return at least one row"}));

    // There are two layers here: the outer result says the query ran, the inner optional says
    // there was no row.
    const auto optional = db().query_optional<std::int64_t>("SELECT 1 WHERE 0");
    ASSERT_TRUE(optional.has_value());
    EXPECT_EQ(*optional, std::nullopt);
}

// Each field valid in the base query; every case spoils one (or two) of them.
struct Probe {
    std::int64_t id = 0;
    std::uint32_t small = 0;
    std::int8_t tiny = 0;
    bool flag = false;
    std::string name;
    Blob data;
    double ratio = 0;

    // The name field is listed ahead of data and ratio. In the case that spoils all three, the
    // error is expected to name this first one.
    static constexpr auto columns() {
        return std::tuple{column("id", &Probe::id),      column("small", &Probe::small), column("tiny", &Probe::tiny),
                          column("flag", &Probe::flag),  column("name", &Probe::name),   column("data", &Probe::data),
                          column("ratio", &Probe::ratio)};
    }
};

// One faulty query: the suffix for the test's name, the SELECT to run, and the full error message
// it must produce.
struct DecodeCase {
    const char* name;
    const char* select;
    const char* message;
};

// GoogleTest finds this overload through the namespace of DecodeCase, so it has to stay beside the
// type. Without it, a failing case would be printed as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class RowDecoding : public SqliteTest, public testing::WithParamInterface<DecodeCase> {};

// The complete error is compared, code and text together, so a change of wording in the decoder
// has to be repeated in the cases below.
TEST_P(RowDecoding, FailsTheQueryNamingTheColumn) {
    const auto row = db().query_one<Probe>(GetParam().select);
    ASSERT_FALSE(row.has_value());
    EXPECT_EQ(row.error(), (SqlError{SqlError::decode_failed, GetParam().message}));
}

// The range cases lie one step past the limit: 4294967296 follows the unsigned 32-bit maximum
// 4294967295, and -129 precedes the signed 8-bit minimum -128. Nothing is converted between types
// either: '5' is no integer, and the integer 1 is refused for a double. The lambda turns each case
// name into a test name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, RowDecoding,
    testing::Values(
        DecodeCase{"MissingColumn", "SELECT 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "no column named \"id\" in the result"},
        DecodeCase{"NullIntoInteger",
                   "SELECT NULL AS id, 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"id\": unexpected NULL for a non-optional value"},
        DecodeCase{"TextIntoInteger",
                   "SELECT '5' AS id, 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"id\": expected INTEGER, found TEXT"},
        DecodeCase{"RealIntoInteger",
                   "SELECT 1.5 AS id, 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"id\": expected INTEGER, found REAL"},
        DecodeCase{
            "AboveUnsigned32",
            "SELECT 1 AS id, 4294967296 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
            "column \"small\": integer 4294967296 is out of range for a 32-bit unsigned integer"},
        DecodeCase{"NegativeIntoUnsigned",
                   "SELECT 1 AS id, -1 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"small\": integer -1 is out of range for a 32-bit unsigned integer"},
        DecodeCase{"BelowSigned8",
                   "SELECT 1 AS id, 2 AS small, -129 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"tiny\": integer -129 is out of range for a 8-bit signed integer"},
        DecodeCase{"TwoIntoBool",
                   "SELECT 1 AS id, 2 AS small, 3 AS tiny, 2 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"flag\": integer 2 is not a boolean (0 or 1)"},
        DecodeCase{"IntegerIntoText",
                   "SELECT 1 AS id, 2 AS small, 3 AS tiny, 1 AS flag, 5 AS name, x'00' AS data, 0.5 AS ratio",
                   "column \"name\": expected TEXT, found INTEGER"},
        DecodeCase{"TextIntoBytes",
                   "SELECT 1 AS id, 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, 'ab' AS data, 0.5 AS ratio",
                   "column \"data\": expected BLOB, found TEXT"},
        DecodeCase{"IntegerIntoReal",
                   "SELECT 1 AS id, 2 AS small, 3 AS tiny, 1 AS flag, 'n' AS name, x'00' AS data, 1 AS ratio",
                   "column \"ratio\": expected REAL, found INTEGER"},
        DecodeCase{"FirstFaultyFieldWins",
                   "SELECT 1 AS id, 2 AS small, 3 AS tiny, 1 AS flag, NULL AS name, 'ab' AS data, NULL AS ratio",
                   "column \"name\": unexpected NULL for a non-optional value"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// The counterpart to the faulty cases: with no field spoiled the same query shape decodes, so
// their failures come from the spoiled column. It uses the outermost values still allowed,
// 4294967295 and -128.
TEST_F(SqliteTest, TheProbeBaseQueryDecodes) {
    const auto row = db().query_one<Probe>(
        "SELECT 1 AS id, 4294967295 AS small, -128 AS tiny, 0 AS flag, 'n' AS name, x'00' AS data, 0.5 AS ratio");
    ASSERT_TRUE(row.has_value()) << row.error().message;
    EXPECT_EQ(row->small, 4294967295u);
    EXPECT_EQ(row->tiny, -128);
    EXPECT_FALSE(row->flag);
}

// The first two rows decode, but the NULL in the third cannot become a plain integer. The caller
// gets the error alone and no partial list.
TEST_F(SqliteTest, AFaultyRowLateInTheResultFailsTheWholeQuery) {
    const auto rows = db().query_all<std::int64_t>("SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT NULL");
    ASSERT_FALSE(rows.has_value());
    EXPECT_EQ(rows.error().code, SqlError::decode_failed);
}

TEST_F(SqliteTest, StatementShapeMistakesAreRefused) {
    struct Case {
        std::string sql;
        std::string message;  // empty: accepted
    };
    // Each text is run with the single argument 1. "SELECT 1; SELECT 2" takes no parameters, yet
    // it is refused for holding two statements and not for the argument count. In the accepted
    // text, only a comment and semicolons follow the statement.
    const std::vector<Case> cases{
        {"SELECT ?, ?", "the statement takes 2 parameters but 1 were given"},
        {"SELECT 1; SELECT 2", "the statement text holds more than one statement"},
        {"  -- nothing\n", "the statement text holds no statement"},
        {"SELECT ? ; -- trailing comment\n ;", ""},
    };
    for (const auto& c : cases) {
        const auto result = db().query_one<std::int64_t>(c.sql, 1);
        if (c.message.empty()) {
            EXPECT_EQ(result, 1) << c.sql;
        } else {
            EXPECT_EQ(result, std::unexpected(SqlError{SqlError::bad_statement, c.message})) << c.sql;
        }
    }
}

TEST_F(SqliteTest, SqliteFailuresCarryItsExtendedCodeAndText) {
    ASSERT_TRUE(db().execute_script("CREATE TABLE u (k TEXT UNIQUE)"));
    ASSERT_TRUE(db().execute("INSERT INTO u VALUES (?)", "a"));

    // 2067 is the extended form of the constraint error: the base code 19 plus 8 times 256. The
    // base code alone would not tell a unique violation from other constraint failures.
    EXPECT_EQ(db().execute("INSERT INTO u VALUES (?)", "a"),
              std::unexpected(SqlError{2067, "UNIQUE constraint failed: u.k"}));  // SQLITE_CONSTRAINT_UNIQUE
    EXPECT_EQ(db().execute("SELEC 1"), std::unexpected(SqlError{1, "near \"SELEC\": syntax error"}));
    EXPECT_EQ(db().execute_script("CREATE TABLE u (k)"), std::unexpected(SqlError{1, "table u already exists"}));
}

TEST_F(SqliteTest, ExecuteCountsChangedRowsAndStatementsRunAgainAfterReset) {
    ASSERT_TRUE(db().execute_script("CREATE TABLE v (id INTEGER PRIMARY KEY, n INTEGER)"));
    auto insert = db().prepare("INSERT INTO v (n) VALUES (?)");
    ASSERT_TRUE(insert.has_value());
    // Every round needs the reset, because SQLite refuses new bindings on a statement that has
    // been stepped and not reset. The step yields false since an INSERT returns no row.
    for (std::int64_t n : {10, 20, 30}) {
        ASSERT_TRUE(insert->bind(1, n));
        ASSERT_EQ(insert->step(), false);
        ASSERT_TRUE(insert->reset());
    }
    // An INTEGER PRIMARY KEY column is the rowid itself, so the three inserts received 1, 2 and 3.
    EXPECT_EQ(db().last_insert_rowid(), 3);
    // Only 20 and 30 reach the bound, so two rows change, to 21 and 31, and 10 stays.
    EXPECT_EQ(db().execute("UPDATE v SET n = n + 1 WHERE n >= ?", 20), 2);
    EXPECT_EQ(db().query_all<std::int64_t>("SELECT n FROM v ORDER BY id"), (std::vector<std::int64_t>{10, 21, 31}));
}

// Walks SQLite's own list of the connection's prepared statements that have not been finalized. It
// therefore includes statements kept for reuse as well as those in use.
int statements_on(const Connection& connection) {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection.raw(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(connection.raw(), s)) {
        ++count;
    }
    return count;
}

// SQLite itself refuses an ordinary close while prepared statements remain, so the close at the
// end also shows that the kept ones are released first.
TEST_F(SqliteTest, ACachingConnectionReusesStatementsAndCarriesNothingFromOneUseToTheNext) {
    auto opened =
        Connection::open(dir_.path() / "cached.sqlite3", {.create_if_missing = true, .cache_statements = true});
    ASSERT_TRUE(opened);
    Connection& c = *opened;
    ASSERT_TRUE(c.execute_script("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"));
    const std::string_view above = "SELECT n FROM t WHERE n > ? ORDER BY n";

    // New bindings each time, and one statement kept for the text.
    EXPECT_EQ(c.query_all<std::int64_t>(above, 1), (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(c.query_all<std::int64_t>(above, 2), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(statements_on(c), 1);
    // Left mid-way, it is reset on return: no read stays open, a later use starts afresh.
    EXPECT_EQ(c.query_optional<std::int64_t>(above, 0), 1);
    // This write follows a query that stopped after its first row.
    EXPECT_EQ(c.execute("INSERT INTO t VALUES (4)"), 1);
    EXPECT_EQ(c.query_all<std::int64_t>(above, 2), (std::vector<std::int64_t>{3, 4}));
    // The same text still in use further up gets a statement of its own.
    {
        // Bound to 3, the outer statement stands on the row 4 while the same text runs again with
        // 0. Had both shared one statement, the inner run would have rebound and reset it, and the
        // outer row could not be read afterwards.
        auto outer = c.prepare(above);
        ASSERT_TRUE(outer && outer->bind(1, 3));
        ASSERT_EQ(outer->step(), true);
        EXPECT_EQ(c.query_all<std::int64_t>(above, 0), (std::vector<std::int64_t>{1, 2, 3, 4}));
        EXPECT_EQ(outer->row().get<std::int64_t>(0), 4);
    }
    // A changed schema is picked up by a kept statement.
    ASSERT_TRUE(c.execute_script("ALTER TABLE t ADD COLUMN m INTEGER DEFAULT 7"));
    // The row now has two columns, n and m, and a scalar query takes the first of them.
    EXPECT_EQ(c.query_all<std::int64_t>("SELECT * FROM t WHERE n = ?", 1), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(c.query_one<std::int64_t>("SELECT m FROM t WHERE n = ?", 1), 7);
    // Refused texts are refused every time.
    for (int i = 0; i < 2; ++i) {
        // The loop runs twice so that the second round meets a text that was already refused once.
        EXPECT_EQ(c.query_one<std::int64_t>("SELECT 1; SELECT 2").error().code, SqlError::bad_statement);
        EXPECT_EQ(c.query_one<std::int64_t>("SELECT ?, ?", 1).error().code, SqlError::bad_statement);
    }
    // The text refused above for its argument count works with two arguments, so the refusal
    // belongs to that call and not to the text.
    EXPECT_EQ(c.query_one<std::int64_t>("SELECT ?, ?", 5, 6), 5);
    // Kept statements do not keep the connection from closing.
    EXPECT_TRUE(c.close());
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
    ASSERT_TRUE(db().execute_script("CREATE TABLE w (n INTEGER)"));
    {
        // Immediate mode takes the write lock at the beginning instead of at the first write.
        auto tx = Transaction::begin(db(), Transaction::Mode::immediate);
        ASSERT_TRUE(tx.has_value()) << tx.error().message;
        ASSERT_TRUE(tx->connection().execute("INSERT INTO w VALUES (?)", 1));
        // The connection sees its own uncommitted row. Leaving the scope destroys the transaction
        // without a commit, and that is what undoes the insert.
        EXPECT_EQ(count("w"), 1);
    }
    EXPECT_EQ(count("w"), 0);

    {
        auto tx = Transaction::begin(db());
        ASSERT_TRUE(tx.has_value());
        // Going through db() is the same as going through tx->connection(): the transaction covers
        // everything on that connection.
        ASSERT_TRUE(db().execute("INSERT INTO w VALUES (?)", 2));
        ASSERT_TRUE(tx->commit());
    }
    // A second connection sees only what was committed. It finds 2 and not 1, which shows both the
    // commit and the earlier rollback.
    auto other = Connection::open(dir_.path() / "test.sqlite3");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->query_all<std::int64_t>("SELECT n FROM w"), std::vector<std::int64_t>{2});
}

TEST_F(SqliteTest, OpeningAnAbsentFileWithoutCreateFailsAndCreatesNothing) {
    const auto path = dir_.path() / "absent.sqlite3";
    const auto opened = Connection::open(path);
    EXPECT_EQ(opened.error(), (SqlError{14, "unable to open database file"}));  // SQLITE_CANTOPEN
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kevrano::db
