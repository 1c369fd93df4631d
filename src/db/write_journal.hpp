#pragma once
// What the connections of this process write: a count of rows per table, and for the tables
// named to it, a journal of the keys of the rows written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct sqlite3;

namespace kevrano::db {

// Rows written through the connections of this process, per table, since it started, counting
// every insert, update and delete SQLite reports (rows replaced on a conflict and rows of a table
// emptied by DELETE without WHERE included), each once its transaction has committed and the
// committing statement has returned. A table never written reads 0. Together with the connections
// opened, which may find anything changed by others, a reader knows that a table is as it last
// saw it.
std::uint64_t table_write_count(std::string_view table);
std::uint64_t connections_opened();

// The row journal: for the tables named to it, the key of every row inserted, updated (before and
// after) or deleted through this process's connections, published like the counts but only once
// the statement that committed has returned, so that a reader who looks at the position before it
// reads the tables finds every later change listed after it. A key is the values of the named
// columns, as text, joined by U+001F (NULL as nothing). A connection that cannot read a named
// table's columns (opened before it was named, or before the table existed) loses what it writes
// there, and the journal then says that it cannot tell.
void journal_row_keys(std::string_view table, std::vector<std::string> key_columns);
std::uint64_t row_journal_position();
// The keys of the table's rows written after `position`; none when some may be missing (a table
// never named, a write lost, or a journal grown past its bound and started afresh).
std::optional<std::unordered_set<std::string>> row_keys_since(std::string_view table, std::uint64_t position);

namespace detail {
struct PendingWrites;

// For Connection: hooks on a newly opened handle that collect what it writes, and the handle
// counted among the connections opened.
std::shared_ptr<PendingWrites> watch_writes(sqlite3* db);
// Once the statement that committed has returned.
void publish_committed_writes();
}  // namespace detail

}  // namespace kevrano::db
