/*
 * Holds the like_ngram tokenizer to the results of SQLite's LIKE: a table of awkward texts is
 * indexed with FTS5, and every keyword is looked up both ways and has to give the same row ids.
 */
#include "db/search_tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite.hpp"

namespace kevrano::db {
namespace {

using namespace std::string_literals;

// Texts LIKE reads in its own way: case folded for A to Z only, bytes that are no valid UTF-8,
// a NUL that ends the text, characters that other foldings merge with ASCII letters.
const std::vector<std::string> kTexts = {
    "函数", "已知函数f(x)", "ABC", "xabcx", "ab", "b", "", "\xe5\x87\xbd\xbd数", "\x80"
    "ab",   "a\0bc"s, "\u212A", "k", "K", "İi", "École", "ÉCOLE", "Δx δx", "\xc2\x80", "数\xe5\x87",
};

const std::vector<std::string> kKeywords = {
    "函数", "函", "数", "数f", "ab", "AB", "b", "bc", "abc", "ABC", "k", "K", "\u212A", "i", "İ", "é", "É",
    "\xbd", "\xc2\x80", "\x80", "École", "école", "Δ", "δx", "x δ", "\xe5\x87", "已知函数f(", "c",
};

// A failed query is recorded as a test failure, so two empty lists from two errors cannot pass as
// agreement.
std::vector<std::int64_t> ids(Connection& db, const std::string& sql, const std::string& value) {
    auto rows = db.query_all<std::int64_t>(sql, value);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows ? *rows : std::vector<std::int64_t>{};
}

TEST(SearchTokenizer, TheIndexFindsWhatLikeFinds) {
    auto db = Connection::open(":memory:", {.create_if_missing = true});
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(db->execute_script(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT);"
        "CREATE VIRTUAL TABLE f USING fts5(body, content = 't', content_rowid = 'id', tokenize = 'like_ngram',"
        " prefix = '1 2');"));
    // Rows are numbered from 1 in the order of kTexts, so an id in a failure message leads back to
    // its text.
    for (const auto& text : kTexts) ASSERT_TRUE(db->execute("INSERT INTO t (body) VALUES (?)", text));
    // The index keeps no copy of the texts and does not follow inserts into t, so it is filled by
    // the rebuild.
    ASSERT_TRUE(db->execute_script("INSERT INTO f (f) VALUES ('rebuild'); INSERT INTO f (f) VALUES ('integrity-check')"));

    for (const auto& keyword : kKeywords) {
        // The quotes make the keyword an FTS5 string; without them a parenthesis or space would be
        // read as query syntax.
        std::string match = "\"" + keyword + "\"";
        // Keywords of one or two characters are searched as prefixes: "数f" becomes "数f" *, while
        // "abc" stays a plain string.
        if (search_character_count(keyword) < 3) match += " *";
        EXPECT_EQ(ids(*db, "SELECT rowid FROM f WHERE f MATCH ? ORDER BY rowid", match),
                  ids(*db, "SELECT id FROM t WHERE body LIKE '%' || ? || '%' ORDER BY id", keyword))
            << "keyword [" << keyword << "]";
    }
}

}  // namespace
}  // namespace kevrano::db
