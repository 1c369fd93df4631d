/*
 * Compares the schema objects of the keyword index and of the question change marks with the
 * definitions the migrations produce, and remakes what differs. The expected definitions are built
 * once per process and shared by the functions that repair or remake. Views, triggers and the
 * rebuild table are repaired one by one, while the index's own tables are only reported there and
 * are replaced together by the remake functions. Nothing here begins a transaction on the caller's
 * connection, so a caller that needs all or nothing must hold one.
 */
#include "db/search_index_schema.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "db/migrations.hpp"

namespace kevrano::db {

namespace {

struct SchemaObject {
    std::string type;
    std::string name;
    std::string sql;
    static constexpr auto columns() {
        return std::tuple{column("type", &SchemaObject::type), column("name", &SchemaObject::name),
                          column("sql", &SchemaObject::sql)};
    }
    // Equality includes the SQL text, so an object with the right name and type but another
    // definition counts as changed.
    friend bool operator==(const SchemaObject&, const SchemaObject&) = default;
};

constexpr std::string_view kIndexTable = "question_fts";
constexpr std::string_view kRebuildTable = "search_index_rebuild";

// The objects this unit looks after, views first (the triggers insert through them).
constexpr std::string_view kOwnObjects =
    "SELECT type, name, sql FROM sqlite_schema WHERE (name = 'question_fts' OR name GLOB 'question_fts_*' OR "
    "name = 'search_index_rebuild' OR (type IN ('trigger', 'view') AND name GLOB 'cloud_sync_question_*')) "
    "AND sql IS NOT NULL ORDER BY type = 'trigger', name";

// What the migrations make, read once from a database migrated in memory.
const std::vector<SchemaObject>* expected_objects() {
    // The attempt is made once: if the in-memory migration or the query fails, objects stays empty
    // and later calls also return nullptr. After call_once nothing writes the vector, so the
    // returned pointer stays valid and can be shared between threads.
    static std::once_flag once;
    static std::optional<std::vector<SchemaObject>> objects;
    std::call_once(once, [] {
        auto memory = Connection::open(":memory:", {.create_if_missing = true});
        if (!memory || !apply_migrations(*memory)) return;
        auto read = memory->query_all<SchemaObject>(kOwnObjects);
        if (read) objects = std::move(*read);
    });
    return objects ? &*objects : nullptr;
}

SqlError schema_unknown() { return SqlError{1, "the keyword index's schema could not be made in memory"}; }

// The result points into the given vector, so it must be looked up again after that vector is
// reassigned.
const SchemaObject* find(const std::vector<SchemaObject>& objects, std::string_view name) {
    const auto at = std::ranges::find(objects, name, &SchemaObject::name);
    return at == objects.end() ? nullptr : &*at;
}

// Identifiers cannot be bound as parameters, so they are quoted, with inner quotes doubled: a"b
// becomes "a""b".
std::string sql_name(std::string_view name) {
    std::string out = "\"";
    for (const char ch : name) {
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    return out + "\"";
}

bool is_index_object(const SchemaObject& object) {
    return object.name == kIndexTable || object.name.starts_with("question_fts_") || object.name == kRebuildTable;
}

// Schema rows removed without their tables being read; the schema is read again afterwards.
SqlResult<void> abandon(Connection& c, const std::vector<std::string>& names) {
    if (names.empty()) return {};
    // SQLite refuses direct changes to sqlite_schema unless this is on. RESET turns it off again
    // and discards the cached schema, which is why the failure path below runs it too. Only the
    // schema rows go; the pages of the removed tables are not freed.
    if (auto on = c.execute("PRAGMA writable_schema = ON"); !on) return std::unexpected(on.error());
    for (const std::string& name : names) {
        if (auto removed = c.execute("DELETE FROM sqlite_schema WHERE type = 'table' AND name = ?", name); !removed) {
            (void)c.execute("PRAGMA writable_schema = RESET");
            return std::unexpected(removed.error());
        }
    }
    if (auto reset = c.execute("PRAGMA writable_schema = RESET"); !reset) return std::unexpected(reset.error());
    return {};
}

SqlResult<void> remake(Connection& c, const SchemaObject& object) {
    if (object.type == "trigger" || object.type == "view") {
        const std::string drop = "DROP " + object.type + " IF EXISTS " + sql_name(object.name);
        if (auto dropped = c.execute(drop); !dropped) return std::unexpected(dropped.error());
    } else if (auto dropped = c.execute("DROP TABLE IF EXISTS " + sql_name(object.name)); !dropped) {
        return std::unexpected(dropped.error());
    }
    // Runs the expected definition, since remake is given the object from the migrated in-memory
    // database and not the one found in the file.
    return c.execute_script(object.sql);
}

}  // namespace

const std::vector<std::string>& search_index_tables() {
    static const std::vector<std::string> tables{"question_fts_data", "question_fts_idx", "question_fts_config",
                                                 "question_fts_docsize"};
    return tables;
}

bool is_search_index_table(std::string_view name) {
    return std::ranges::find(search_index_tables(), name) != search_index_tables().end();
}

SqlResult<void> remake_search_index(Connection& c, const std::vector<std::string>& abandoned) {
    // Looked up before anything is removed, so an unknown schema leaves the index as it was.
    const auto* expected = expected_objects();
    const SchemaObject* table = expected ? find(*expected, kIndexTable) : nullptr;
    if (!table) return std::unexpected(schema_unknown());
    // The virtual table's own drop would read its configuration first, which may be what failed.
    std::vector<std::string> left{std::string(kIndexTable)};
    // Only names from the fixed table list are taken over, so any other name in abandoned has no
    // effect.
    for (const std::string& name : search_index_tables()) {
        if (std::ranges::find(abandoned, name) != abandoned.end()) left.push_back(name);
    }
    if (auto gone = abandon(c, left); !gone) return gone;
    // The tables behind the index must be gone before the script at the end, because creating an
    // FTS5 table makes them itself.
    for (const std::string& name : search_index_tables()) {
        if (std::ranges::find(abandoned, name) != abandoned.end()) continue;
        auto dropped = c.execute("DROP TABLE IF EXISTS " + sql_name(name));
        if (dropped) continue;
        // Dropping a table reads its pages to free them, so a damaged one can fail here and is
        // then abandoned instead. Other errors end the remake.
        if (!reports_damage(dropped.error())) return std::unexpected(dropped.error());
        if (auto gone = abandon(c, {name}); !gone) return gone;
    }
    return c.execute_script(table->sql);
}

SqlResult<void> remake_search_index_for_rebuild(Connection& c, std::string_view reason,
                                                const std::vector<std::string>& abandoned) {
    if (auto made = remake_search_index(c, abandoned); !made) return made;
    // The new index is empty, so the mark starts from 0 and runs to the highest local_id present:
    // with ids up to 42 it stores 0 and 42. MAX yields one row even when questions is empty, and
    // COALESCE turns its null into 0, so a mark is written in that case as well.
    auto marked = c.execute(
        "INSERT OR REPLACE INTO search_index_rebuild (id, indexed_through, last_local_id, reason) "
        "SELECT 1, 0, COALESCE(MAX(local_id), 0), ? FROM questions",
        std::string(reason));
    if (!marked) return std::unexpected(marked.error());
    return {};
}

SqlResult<SchemaRepair> restore_search_index_objects(Connection& c) {
    const auto* expected = expected_objects();
    if (!expected) return std::unexpected(schema_unknown());
    auto present = c.query_all<SchemaObject>(kOwnObjects);
    if (!present) return std::unexpected(present.error());
    SchemaRepair repair;
    bool triggers = false;
    // Walks the expected objects only, so something extra in the database is left alone.
    for (const SchemaObject& object : *expected) {
        // A view remade took its triggers with it.
        if (object.type == "trigger" && !std::exchange(triggers, true)) {
            present = c.query_all<SchemaObject>(kOwnObjects);
            if (!present) return std::unexpected(present.error());
        }
        const SchemaObject* now = find(*present, object.name);
        if (now && *now == object) continue;
        (is_index_object(object) ? repair.index : repair.change_marks) = true;
        // The index's tables are SQLite's to make, as a whole: the caller remakes the index.
        if (object.type == "table" && object.name != kRebuildTable) continue;
        // For the rebuild table this drops its rows too, including a pending mark; repair.index is
        // already set and tells the caller.
        if (auto made = remake(c, object); !made) return std::unexpected(made.error());
    }
    // Runs after the loop, when the expected views and triggers are in place. A repair that
    // touched only the index adds no row.
    if (repair.change_marks)
        if (auto marked = c.execute("INSERT INTO cloud_sync_question_marks (question_id) VALUES ('')"); !marked)
            return std::unexpected(marked.error());
    return repair;
}

}  // namespace kevrano::db
