#include "db/write_journal.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/sqlite.hpp"
#include "sqlite3.h"

namespace kevrano::db {

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using CountsByTable = std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>>;
using KeySet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
using KeysByTable = std::unordered_map<std::string, KeySet, TextHash, std::equal_to<>>;

// Past this many keys a table's journal starts afresh: its readers then collect everything once.
constexpr std::size_t kJournalKeyLimit = 1'000'000;

struct JournaledTable {
    std::vector<std::string> key_columns;
    std::uint64_t floor = 0;  // keys published up to here may be missing
    std::unordered_map<std::string, std::uint64_t> keys;  // key -> position it was last published at
};

struct WriteCounts {
    std::mutex mutex;
    CountsByTable by_table;
    std::atomic<std::uint64_t> opened{0};
    std::uint64_t position = 0;
    std::unordered_map<std::string, JournaledTable, TextHash, std::equal_to<>> journaled;
    std::atomic<std::uint64_t> journaled_version{0};  // raised whenever a table is named
};

WriteCounts& write_counts() {
    static WriteCounts counts;  // outlives every connection: never destroyed before them
    return counts;
}

void add_count(CountsByTable& counts, std::string_view table, std::uint64_t n) {
    auto found = counts.find(table);
    if (found == counts.end()) found = counts.emplace(std::string(table), 0).first;
    found->second += n;
}

// What one connection wrote: in its open transaction, or committed and not yet published.
struct WriteBatch {
    CountsByTable counts;
    KeysByTable keys;
    KeySet lost;  // journaled tables written without their key columns known

    bool empty() const { return counts.empty() && keys.empty() && lost.empty(); }
    void clear() {
        counts.clear();
        keys.clear();
        lost.clear();
    }
    void merge_into(WriteBatch& other) {
        for (const auto& [table, n] : counts) add_count(other.counts, table, n);
        for (auto& [table, set] : keys) other.keys[table].merge(set);
        other.lost.merge(lost);
        clear();
    }
};

struct TableColumn {
    std::int64_t cid = 0;
    std::string name;
    static constexpr auto columns() {
        return std::tuple{column("cid", &TableColumn::cid), column("name", &TableColumn::name)};
    }
};

// A journaled table as one connection reads it: where its key columns stand in a row.
struct KeyColumns {
    std::vector<int> indexes;  // empty: unknown
    int column_count = 0;
};

}  // namespace

namespace detail {
// A connection is used by one thread at a time: its pending rows need no lock.
struct PendingWrites {
    WriteBatch open;
    std::unordered_map<std::string, KeyColumns, TextHash, std::equal_to<>> key_columns;
    std::uint64_t journaled_version = 0;  // of the tables key_columns was read for
};
}  // namespace detail

namespace {

std::string row_key(sqlite3* db, const std::vector<int>& indexes, bool old_row) {
    std::string key;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i > 0) key.push_back('\x1F');
        sqlite3_value* value = nullptr;
        const int code = old_row ? sqlite3_preupdate_old(db, indexes[i], &value)
                                 : sqlite3_preupdate_new(db, indexes[i], &value);
        if (code != SQLITE_OK || value == nullptr) continue;
        const auto* text = sqlite3_value_text(value);
        if (text != nullptr) key.append(reinterpret_cast<const char*>(text), sqlite3_value_bytes(value));
    }
    return key;
}

bool journaled_now(std::string_view table) {
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    return counts.journaled.contains(table);
}

void note_row_write(void* user, sqlite3* db, int op, const char*, const char* table, sqlite3_int64, sqlite3_int64) {
    auto& pending = *static_cast<detail::PendingWrites*>(user);
    add_count(pending.open.counts, table, 1);
    const auto columns = pending.key_columns.find(std::string_view(table));
    if (columns == pending.key_columns.end()) {
        // Named after this connection read the journaled tables: nothing of it is known here.
        if (pending.journaled_version != write_counts().journaled_version.load() && journaled_now(table)) {
            pending.open.lost.emplace(table);
        }
        return;
    }
    const KeyColumns& known = columns->second;
    if (known.indexes.empty() || sqlite3_preupdate_count(db) != known.column_count) {
        pending.open.lost.emplace(table);
        return;
    }
    KeySet& keys = pending.open.keys[table];
    if (op != SQLITE_INSERT) keys.insert(row_key(db, known.indexes, true));
    if (op != SQLITE_DELETE) keys.insert(row_key(db, known.indexes, false));
}

// Committed on this thread and not yet published: the statement that commits is still running.
struct Unpublished {
    WriteBatch batch;
    ~Unpublished();
};
thread_local Unpublished unpublished;

// A commit that then fails is published all the same: a reader only looks again.
int note_commit(void* user) {
    static_cast<detail::PendingWrites*>(user)->open.merge_into(unpublished.batch);
    return 0;
}

void drop_pending(void* user) { static_cast<detail::PendingWrites*>(user)->open.clear(); }

void publish(WriteBatch& batch) {
    if (batch.empty()) return;
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    for (const auto& [table, n] : batch.counts) add_count(counts.by_table, table, n);
    const std::uint64_t position = ++counts.position;
    for (const std::string& table : batch.lost) {
        if (auto found = counts.journaled.find(table); found != counts.journaled.end()) {
            found->second.floor = position;
            found->second.keys.clear();
        }
    }
    for (auto& [table, keys] : batch.keys) {
        auto found = counts.journaled.find(table);
        if (found == counts.journaled.end() || found->second.floor == position) continue;
        for (const std::string& key : keys) found->second.keys.insert_or_assign(key, position);
        if (found->second.keys.size() > kJournalKeyLimit) {
            found->second.keys.clear();
            found->second.floor = position;
        }
    }
    batch.clear();
}

Unpublished::~Unpublished() { publish(batch); }

}  // namespace

namespace detail {

void publish_committed_writes() {
    if (!unpublished.batch.empty()) publish(unpublished.batch);
}

std::shared_ptr<PendingWrites> watch_writes(sqlite3* db) {
    auto pending = std::make_shared<PendingWrites>();
    sqlite3_preupdate_hook(db, &note_row_write, pending.get());
    sqlite3_commit_hook(db, &note_commit, pending.get());
    sqlite3_rollback_hook(db, &drop_pending, pending.get());
    write_counts().opened.fetch_add(1);
    return pending;
}

}  // namespace detail

std::uint64_t table_write_count(std::string_view table) {
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    const auto found = counts.by_table.find(table);
    return found == counts.by_table.end() ? 0 : found->second;
}

std::uint64_t connections_opened() { return write_counts().opened.load(); }

void journal_row_keys(std::string_view table, std::vector<std::string> key_columns) {
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    auto [entry, added] = counts.journaled.try_emplace(std::string(table));
    if (!added && entry->second.key_columns == key_columns) return;
    // What was written before is not in it.
    entry->second = JournaledTable{std::move(key_columns), ++counts.position, {}};
    counts.journaled_version.fetch_add(1);
}

std::uint64_t row_journal_position() {
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    return counts.position;
}

std::optional<std::unordered_set<std::string>> row_keys_since(std::string_view table, std::uint64_t position) {
    WriteCounts& counts = write_counts();
    const std::lock_guard lock(counts.mutex);
    const auto found = counts.journaled.find(table);
    if (found == counts.journaled.end() || found->second.floor > position) return std::nullopt;
    std::unordered_set<std::string> keys;
    for (const auto& [key, published] : found->second.keys) {
        if (published > position) keys.insert(key);
    }
    return keys;
}

void Connection::read_key_columns() {
    std::vector<std::pair<std::string, std::vector<std::string>>> named;
    {
        WriteCounts& counts = write_counts();
        const std::lock_guard lock(counts.mutex);
        pending_->journaled_version = counts.journaled_version.load();
        for (const auto& [table, journaled] : counts.journaled) named.emplace_back(table, journaled.key_columns);
    }
    pending_->key_columns.clear();
    for (const auto& [table, wanted] : named) {
        KeyColumns& known = pending_->key_columns[table];
        // Outside the statement cache, which holds the program's own statements only.
        auto statement = prepare_new("SELECT cid, name FROM pragma_table_xinfo(?)", 0);
        if (!statement || !statement->bind(1, table)) continue;
        auto columns = read_all<TableColumn>(*statement);
        if (!columns || columns->empty()) continue;
        std::vector<int> indexes;
        for (const std::string& name : wanted) {
            const auto found = std::ranges::find(*columns, name, &TableColumn::name);
            if (found == columns->end()) break;
            indexes.push_back(static_cast<int>(found->cid));
        }
        if (indexes.size() != wanted.size()) continue;
        known = {std::move(indexes), static_cast<int>(columns->size())};
    }
}

// After a script, which may have made a journaled table, or when tables were named since.
void Connection::reread_key_columns_if_unknown() {
    if (!pending_) return;
    bool unknown = pending_->journaled_version != write_counts().journaled_version.load();
    for (const auto& [table, known] : pending_->key_columns) unknown = unknown || known.indexes.empty();
    if (unknown) read_key_columns();
}

}  // namespace kevrano::db
