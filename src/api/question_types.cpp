/*
 * Serves the question type catalogue out of two tables, question_types and question_type_aliases.
 * A save runs validate_question_type_request, then ensure_keys_unused, then one write transaction
 * that updates or inserts the type and rewrites its aliases, and finally reads the result back
 * through load_question_types. That loader also backs the list command, so a saved type has the
 * same form as a listed one. Deletes and behaviour changes are both held back by kUsageSql. The
 * table at the end ties command names to the functions.
 */
#include "api/question_types.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <unordered_set>
#include <utility>

#include "api/bounded_text.hpp"
#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/state.hpp"
#include "base/ids.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

namespace {

// The behaviours a save accepts, matched exactly. is_choice repeats the first two as literals, so
// a new choice behaviour has to be added in both places.
constexpr std::array<std::string_view, 4> kBehaviors = {"single_choice", "multiple_choice", "fill_blank",
                                                        "open_response"};
constexpr std::size_t kNameLimit = 40;
constexpr std::size_t kAliasLimit = 40;
constexpr std::size_t kOptionLimit = 80;
// Both count limits apply to the lists as sent, before repeats are dropped: 21 copies of one alias
// are refused although a single alias would remain.
constexpr std::size_t kMaxAliases = 20;
constexpr std::size_t kMaxOptions = 12;
constexpr std::int64_t kSortStep = 10;
constexpr std::string_view kCodePrefix = "custom_";

// Returns a bare std::unexpected rather than an ApiResult, so the same helper can end functions
// with different value types.
std::unexpected<ApiError> refuse(std::string message) { return std::unexpected(validation_error(std::move(message))); }

// Decides the rule for default options: a choice behaviour takes none or at least two, the other
// behaviours take none.
bool is_choice(std::string_view behavior) { return behavior == "single_choice" || behavior == "multiple_choice"; }

struct QuestionTypeSummaryRow {
    std::string code;
    std::string name;
    std::string behavior;
    std::string default_options_json;
    bool is_builtin = false;
    bool is_enabled = false;
    std::int64_t sort_order = 0;
    std::int64_t question_count = 0;
    std::int64_t paper_item_count = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    // The catalogue query lists the timestamps ahead of the two counts while this tuple has them
    // last, so the pairing rests on the column names. The AS names in that query must stay equal
    // to the ones here.
    static constexpr auto columns() {
        using R = QuestionTypeSummaryRow;
        return std::tuple{db::column("code", &R::code),
                          db::column("name", &R::name),
                          db::column("behavior", &R::behavior),
                          db::column("default_options_json", &R::default_options_json),
                          db::column("is_builtin", &R::is_builtin),
                          db::column("is_enabled", &R::is_enabled),
                          db::column("sort_order", &R::sort_order),
                          db::column("question_count", &R::question_count),
                          db::column("paper_item_count", &R::paper_item_count),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms)};
    }
};

struct AliasRow {
    std::string question_type_code;
    std::string alias;

    static constexpr auto columns() {
        return std::tuple{db::column("question_type_code", &AliasRow::question_type_code),
                          db::column("alias", &AliasRow::alias)};
    }
};

// What guards a type against deletion and behaviour changes. The usage counts every question,
// recycle bin included, and every paper item.
struct TypeUsageRow {
    bool is_builtin = false;
    std::string behavior;
    std::int64_t usage_count = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("is_builtin", &TypeUsageRow::is_builtin),
                          db::column("behavior", &TypeUsageRow::behavior),
                          db::column("usage_count", &TypeUsageRow::usage_count)};
    }
};

// Deliberately wider than the questionCount shown to users, since it has no filter on
// deleted_at_ms. With one question in the recycle bin and no paper items, the list shows 0 and 0
// while usage_count is 1, and the type can't be deleted. Yields no row when the code is unknown.
constexpr std::string_view kUsageSql =
    "SELECT is_builtin, behavior, (SELECT COUNT(*) FROM questions q WHERE q.question_type = question_types.code) + "
    "(SELECT COUNT(*) FROM paper_items pi WHERE pi.question_type = question_types.code) AS usage_count "
    "FROM question_types WHERE code = ?";

// Consumes both arguments. The stored options are parsed before anything is moved out, and text
// that does not parse is reported as a database error because it came from storage, not from the
// request.
ApiResult<QuestionTypeApi> to_question_type(QuestionTypeSummaryRow&& row, std::vector<std::string>&& aliases) {
    auto options = codec::read_json_text<std::vector<std::string>>(row.default_options_json);
    if (!options) return std::unexpected(database_error_from_text(options.error()));
    return QuestionTypeApi{
        .code = std::move(row.code),
        .name = std::move(row.name),
        .behavior = std::move(row.behavior),
        .aliases = std::move(aliases),
        .default_options = std::move(*options),
        .is_builtin = row.is_builtin,
        .is_enabled = row.is_enabled,
        .sort_order = row.sort_order,
        .question_count = row.question_count,
        .paper_item_count = row.paper_item_count,
        .created_at = row.created_at_ms,
        .updated_at = row.updated_at_ms,
    };
}

// Looks up the name's key and then every alias key, each against both the names and the aliases of
// other types, so an alias can't equal another type's name either. A type with 3 aliases takes 4
// lookups. The first key found in use ends the check.
ApiResult<void> ensure_keys_unused(db::ConnectionPool& pool, const ValidatedQuestionType& type,
                                   const std::optional<std::string>& code) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    std::vector<std::string_view> keys{type.name.key};
    for (const auto& alias : type.aliases) keys.push_back(alias.key);
    for (const auto key : keys) {
        // A null code makes both "? IS NULL" tests true, so a new type is compared with every row.
        // When editing, "code <> ?" leaves out the type's own rows; without that, saving a type
        // under its unchanged name would be refused. Only the presence of a row matters, hence
        // LIMIT 1.
        auto owner = sql_optional<std::string>(
            *connection,
            "SELECT code FROM question_types WHERE name_key = ? AND (? IS NULL OR code <> ?) UNION ALL "
            "SELECT question_type_code FROM question_type_aliases WHERE alias_key = ? AND "
            "(? IS NULL OR question_type_code <> ?) LIMIT 1",
            key, code, code, key, code, code);
        if (!owner) return std::unexpected(owner.error());
        if (*owner) return refuse("题型名称或识别别名已经被其他题型使用。");
    }
    return {};
}

// Everything a save writes besides the aliases.
struct TypeWrite {
    // Both are references to objects owned by save_question_type, so a TypeWrite must not outlive
    // that call.
    const ValidatedQuestionType& type;
    const SaveQuestionTypeRequestApi& request;
    std::string options_json;
    std::int64_t now = 0;
};

// Runs inside the save's transaction, so the usage it judges is read together with the write.
// Name, options, aliases and the enabled flag may change on any type; only a different behaviour
// is restricted. The sort order and creation time are left as they were.
ApiResult<void> update_type(db::Connection& c, const TypeWrite& write, const std::string& code) {
    ASSIGN_OR_RETURN(auto usage, sql_optional<TypeUsageRow>(c, kUsageSql, code));
    if (!usage) return refuse("要修改的题型已经不存在。");
    const bool behavior_changes = usage->behavior != write.request.behavior;
    if (behavior_changes && usage->is_builtin) return refuse("内置题型的基础答题结构不能修改。");
    if (behavior_changes && usage->usage_count > 0) {
        return refuse("该题型已经被题目或试卷使用，不能修改基础答题结构。");
    }
    auto updated = sql_run(c,
                           "UPDATE question_types SET name = ?, name_key = ?, behavior = ?, is_enabled = ?, "
                           "default_options_json = ?, updated_at_ms = ? WHERE code = ?",
                           write.type.name.text, write.type.name.key, write.request.behavior, write.request.is_enabled,
                           write.options_json, write.now, code);
    if (!updated) return updated;
    // Clears the old aliases so that insert_aliases can write the full new list. Calling this
    // without that next step would leave the type with no aliases.
    return sql_run(c, "DELETE FROM question_type_aliases WHERE question_type_code = ?", code);
}

ApiResult<void> insert_type(db::Connection& c, const TypeWrite& write, const std::string& code) {
    // MAX over an empty table gives one row holding NULL, which is why the value is optional
    // although sql_one expects a row. With 40 as the largest stored value the new type gets 50.
    ASSIGN_OR_RETURN(auto largest,
                     sql_one<std::optional<std::int64_t>>(c, "SELECT MAX(sort_order) FROM question_types"));
    // is_builtin is fixed at 0, so a type created through a save is never built-in.
    return sql_run(c,
                   "INSERT INTO question_types (code, name, name_key, behavior, is_builtin, is_enabled, sort_order, "
                   "default_options_json, created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?)",
                   code, write.type.name.text, write.type.name.key, write.request.behavior, write.request.is_enabled,
                   next_sort_order(largest, kSortStep), write.options_json, write.now, write.now);
}

// Expects no aliases stored for this code: a new type has none and update_type has just removed
// the old ones. Every save therefore gives all aliases new ids and a new creation time, even those
// whose text did not change.
ApiResult<void> insert_aliases(db::Connection& c, const TypeWrite& write, const std::string& code) {
    for (const auto& alias : write.type.aliases) {
        auto inserted = sql_run(c,
                                "INSERT INTO question_type_aliases (id, question_type_code, alias, alias_key, "
                                "created_at_ms) VALUES (?, ?, ?, ?, ?)",
                                base::new_uuid_v7(), code, alias.text, alias.key, write.now);
        if (!inserted) return inserted;
    }
    return {};
}

// Loads the whole catalogue and picks one entry, so the answer carries the same counts and alias
// order as the list. Call it after the write transaction has ended, because it works on a
// connection of its own from the pool.
ApiResult<QuestionTypeApi> reload_question_type(db::ConnectionPool& pool, std::string_view code) {
    ASSIGN_OR_RETURN(auto types, load_question_types(pool));
    auto found = std::ranges::find(types, code, &QuestionTypeApi::code);
    if (found == types.end()) return std::unexpected(database_error_from_text("保存后无法重新读取题型。"));
    return std::move(*found);
}

// The three sizes must agree and every stored code must be present, which together rule out
// repeats, gaps and unknown ids. For stored codes a and b, the items a, a, b fail as 2 distinct
// ids against 3 items, and a, c pass the size tests but fail because b is missing.
bool names_every_code_once(std::span<const TaxonomyOrderItemApi> items, std::span<const std::string> codes) {
    std::unordered_set<std::string_view> ids;
    for (const auto& item : items) ids.insert(item.id);
    return ids.size() == items.size() && ids.size() == codes.size() &&
           std::ranges::all_of(codes, [&](const std::string& code) { return ids.contains(code); });
}

}  // namespace

// Works on the request alone, without the database; clashes with other types are left to
// ensure_keys_unused. The first problem found ends the check.
ApiResult<ValidatedQuestionType> validate_question_type_request(const SaveQuestionTypeRequestApi& request) {
    ASSIGN_OR_RETURN(auto name, normalize_bounded_text(request.name, "题型名称", kNameLimit));
    if (std::ranges::find(kBehaviors, request.behavior) == kBehaviors.end()) {
        return refuse("请选择有效的基础答题结构。");
    }
    if (request.aliases.size() > kMaxAliases) {
        return refuse("一个题型最多设置 " + std::to_string(kMaxAliases) + " 个识别别名。");
    }
    if (request.default_options.size() > kMaxOptions) {
        return refuse("一个题型最多设置 " + std::to_string(kMaxOptions) + " 个默认选项。");
    }
    ValidatedQuestionType type{{name, base::question_type_name_key(name)}, {}, {}};
    // An alias that repeats the name or an earlier alias is dropped without a word.
    std::unordered_set<std::string> alias_keys{type.name.key};
    for (const auto& raw : request.aliases) {
        auto alias = normalize_bounded_text(raw, "识别别名", kAliasLimit);
        if (!alias) return std::unexpected(alias.error());
        std::string key = base::question_type_name_key(*alias);
        if (alias_keys.insert(key).second) type.aliases.push_back({std::move(*alias), std::move(key)});
    }
    std::unordered_set<std::string> option_keys;
    for (const auto& raw : request.default_options) {
        auto option = normalize_bounded_text(raw, "默认选项", kOptionLimit);
        if (!option) return std::unexpected(option.error());
        if (option_keys.insert(base::question_type_name_key(*option)).second) {
            type.default_options.push_back(std::move(*option));
        }
    }
    // Tested after repeats are dropped, so two options with the same key count as one and are
    // refused here.
    if (is_choice(request.behavior) && type.default_options.size() == 1) {
        return refuse("选择结构至少需要两个默认选项，或者不设置默认选项。");
    }
    if (!is_choice(request.behavior) && !type.default_options.empty()) {
        return refuse("只有单选或多选结构可以设置默认选项。");
    }
    return type;
}

ApiResult<std::vector<QuestionTypeApi>> load_question_types(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    const db::OnePassCache one_pass(*connection);
    // Every question's (subject_id, chapter_id) names a chapter (a foreign key), so requiring
    // that adds no condition but lets the active-filter index seek per chapter and type.
    auto rows = sql_all<QuestionTypeSummaryRow>(
        *connection,
        "SELECT qt.code, qt.name, qt.behavior, qt.default_options_json, qt.is_builtin, qt.is_enabled, qt.sort_order, "
        "qt.created_at_ms, qt.updated_at_ms, (SELECT COUNT(*) FROM questions q WHERE q.question_type = qt.code AND "
        "q.deleted_at_ms IS NULL AND (q.subject_id, q.chapter_id) IN (SELECT c.subject_id, c.id FROM chapters c)) "
        "AS question_count, (SELECT COUNT(*) FROM paper_items pi WHERE pi.question_type = qt.code) AS "
        "paper_item_count FROM question_types qt ORDER BY qt.sort_order, qt.code");
    if (!rows) return std::unexpected(rows.error());
    auto alias_rows = sql_all<AliasRow>(*connection,
                                        "SELECT question_type_code, alias FROM question_type_aliases "
                                        "ORDER BY question_type_code, alias_key");
    if (!alias_rows) return std::unexpected(alias_rows.error());
    // Groups the aliases by type code so one query serves the whole list. The rows arrive sorted
    // by alias key and are appended, so each group keeps that order.
    std::map<std::string, std::vector<std::string>, std::less<>> aliases;
    for (auto& row : *alias_rows) aliases[row.question_type_code].push_back(std::move(row.alias));
    std::vector<QuestionTypeApi> types;
    types.reserve(rows->size());
    for (auto& row : *rows) {
        // Must come before the row is moved from, since it needs row.code. Extracting hands the
        // vector over without a copy, and a type with no aliases gets an empty list.
        auto own = aliases.extract(row.code);
        auto type = to_question_type(std::move(row), own ? std::move(own.mapped()) : std::vector<std::string>{});
        // One type with unreadable options fails the whole list instead of being left out.
        if (!type) return std::unexpected(type.error());
        types.push_back(std::move(*type));
    }
    return types;
}

ApiResult<std::string> load_enabled_question_type_behavior(db::ConnectionPool& pool, std::string_view code) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    return load_enabled_question_type_behavior(*connection, code);
}

ApiResult<std::string> load_enabled_question_type_behavior(db::Connection& connection, std::string_view code) {
    // Two layers are unwrapped below: the outer one is a failed query, the inner one a missing
    // row. A disabled type gives no row, so it gets the same refusal as an unknown code.
    auto behavior = sql_optional<std::string>(
        connection, "SELECT behavior FROM question_types WHERE code = ? AND is_enabled = 1", code);
    if (!behavior) return std::unexpected(behavior.error());
    if (!*behavior) return refuse("所选题型不存在或已经停用。");
    return std::move(**behavior);
}

// ---- commands ---------------------------------------------------------------------------------

ApiResult<std::vector<QuestionTypeApi>> list_question_types(const CommandEnv& env) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return load_question_types(*access.database.pool);
}

// A code in the request selects an edit, its absence a new type. An edit with a code that is not
// stored is refused by update_type, never turned into an insert.
ApiResult<QuestionTypeApi> save_question_type(const CommandEnv& env, SaveQuestionTypeRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    db::ConnectionPool& pool = *access.database.pool;
    ASSIGN_OR_RETURN(auto type, validate_question_type_request(request));
    if (auto unused = ensure_keys_unused(pool, type, request.code); !unused) return std::unexpected(unused.error());
    const TypeWrite write{type, request, codec::to_json_text(type.default_options), db::now_unix_ms()};
    // Settled before the transaction because the aliases, the type row and the reload afterwards
    // all need the same code.
    const std::string code =
        request.code ? *request.code : std::string(kCodePrefix) + base::uuid_to_simple(base::new_uuid_v7_bytes());
    // The type row and its aliases go in one transaction, as an edit removes the old aliases
    // before writing the new ones, and a failure between the two must not be kept.
    auto saved = in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        auto written = request.code ? update_type(c, write, code) : insert_type(c, write, code);
        if (!written) return written;
        return insert_aliases(c, write, code);
    });
    if (!saved) return std::unexpected(saved.error());
    return reload_question_type(pool, code);
}

// The refusals go from absent to built-in to used, so a built-in type that is also in use gets the
// built-in message. Both of the last two suggest disabling the type, which a save can still do.
ApiResult<void> delete_question_type(const CommandEnv& env, std::string code) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    auto usage = sql_optional<TypeUsageRow>(*connection, kUsageSql, code);
    if (!usage) return std::unexpected(usage.error());
    if (!*usage) return refuse("题型已经不存在。");
    if ((*usage)->is_builtin) return refuse("内置题型不能删除，可以将它停用。");
    if ((*usage)->usage_count > 0) return refuse("该题型已经被题目或试卷使用，不能删除，可以将它停用。");
    return sql_run(*connection, "DELETE FROM question_types WHERE code = ?", code);
}

ApiResult<void> save_question_type_order(const CommandEnv& env, std::vector<TaxonomyOrderItemApi> items) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    db::ConnectionPool& pool = *access.database.pool;
    {
        ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
        auto codes = sql_all<std::string>(*connection, "SELECT code FROM question_types");
        if (!codes) return std::unexpected(codes.error());
        if (!names_every_code_once(items, *codes)) return refuse("题型排序范围已经变化，请刷新后重试。");
    }
    // One timestamp for the whole reorder. Equal sort values are accepted; load_question_types
    // settles such ties by code.
    const std::int64_t now = db::now_unix_ms();
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        for (const auto& item : items) {
            auto stored = sql_run(c, "UPDATE question_types SET sort_order = ?, updated_at_ms = ? WHERE code = ?",
                                  item.sort_order, now, item.id);
            if (!stored) return stored;
        }
        return {};
    });
}

// ---- command table ----------------------------------------------------------------------------

namespace {

// Each row pairs the public command name with its handler, and the extra text names the handler's
// argument as the caller sends it. Renaming either text changes the interface.
constexpr CommandEntry kRows[] = {
    {"delete_question_type", &run_command<&delete_question_type, "code">},
    {"list_question_types", &run_command<&list_question_types>},
    {"save_question_type", &run_command<&save_question_type, "request">},
    {"save_question_type_order", &run_command<&save_question_type_order, "items">},
};

}  // namespace

std::span<const CommandEntry> question_type_commands() { return kRows; }

}  // namespace kevrano::api
