/*
 * Answers the page's start-up request with subjects, chapters, tags, question types and the number
 * of drafts, and reopens the database when start-up left it closed. Rows are read by SQL into row
 * structs, gathered into one workspace and moved into the answer, with the tag read running on a
 * second pooled connection. Reopening holds the reinitialisation mutex and the exclusive gate
 * while it fills the state's database slot. The stored database error links the two commands: a
 * failed reopening writes it, and the answer given for a closed database reads it.
 */
#include "api/app_commands.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/command_runner.hpp"
#include "api/commands.hpp"
#include "api/db_calls.hpp"
#include "api/dialogs.hpp"
#include "api/path_text.hpp"
#include "api/question_types.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"
#include "db/initialize.hpp"
#include "restore/workflow/apply.hpp"

namespace kevrano::api {

namespace {

// The names in columns() match the result columns of kSubjectsQuery, question_count through its
// alias, so a column added or renamed here needs the same change in the query.
struct SubjectSummaryRow {
    std::string id;
    std::string name;
    std::int64_t sort_order = 0;
    std::optional<std::int64_t> last_accessed_at_ms;
    std::int64_t question_count = 0;

    static constexpr auto columns() {
        using R = SubjectSummaryRow;
        using db::column;
        return std::tuple{column("id", &R::id), column("name", &R::name), column("sort_order", &R::sort_order),
                          column("last_accessed_at_ms", &R::last_accessed_at_ms),
                          column("question_count", &R::question_count)};
    }
};

struct ChapterSummaryRow {
    std::string id;
    std::string subject_id;
    std::string name;
    std::int64_t sort_order = 0;
    std::optional<std::int64_t> last_accessed_at_ms;
    std::int64_t question_count = 0;

    static constexpr auto columns() {
        using R = ChapterSummaryRow;
        using db::column;
        return std::tuple{column("id", &R::id),
                          column("subject_id", &R::subject_id),
                          column("name", &R::name),
                          column("sort_order", &R::sort_order),
                          column("last_accessed_at_ms", &R::last_accessed_at_ms),
                          column("question_count", &R::question_count)};
    }
};

struct TagSummaryRow {
    std::string id;
    std::string name;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;
    std::int64_t question_count = 0;

    static constexpr auto columns() {
        using R = TagSummaryRow;
        using db::column;
        return std::tuple{column("id", &R::id), column("name", &R::name), column("created_at_ms", &R::created_at_ms),
                          column("updated_at_ms", &R::updated_at_ms), column("question_count", &R::question_count)};
    }
};

// The count is a subquery and not a join, so a subject without questions still comes back, with 0.
// Questions marked deleted are not counted. The id settles equal sort_order values, which keeps
// the order the same from one read to the next.
constexpr std::string_view kSubjectsQuery =
    "SELECT s.id, s.name, s.sort_order, s.last_accessed_at_ms, (SELECT COUNT(*) FROM questions q WHERE q.subject_id "
    "= s.id AND q.deleted_at_ms IS NULL) AS question_count FROM subjects s ORDER BY s.sort_order, s.id";
// A question's (chapter_id, subject_id) is a foreign key to its chapter, so naming the subject
// too counts the same questions and lets the active-filter index seek instead of scanning.
constexpr std::string_view kChaptersQuery =
    "SELECT c.id, c.subject_id, c.name, c.sort_order, c.last_accessed_at_ms, (SELECT COUNT(*) FROM questions q "
    "WHERE q.subject_id = c.subject_id AND q.chapter_id = c.id AND q.deleted_at_ms IS NULL) AS question_count "
    "FROM chapters c ORDER BY c.subject_id, c.sort_order, c.id";
// Joined at run time from shared SQL pieces, once, on the first call. The initialisation of a
// static local is thread-safe, so concurrent first calls still build one string.
const std::string& tags_query() {
    static const std::string query = "WITH " + std::string(kRecycledTagLinksTable) +
                                     " SELECT t.id, t.name, t.created_at_ms, t.updated_at_ms, " +
                                     std::string(kActiveTagQuestionCount) + " AS question_count FROM tags t ORDER BY t.name";
    return query;
}
// One number for both kinds of draft: 3 rows in drafts and 2 in document_question_drafts give 5.
constexpr std::string_view kPendingDraftsQuery =
    "SELECT (SELECT COUNT(*) FROM drafts) + (SELECT COUNT(*) FROM document_question_drafts)";

struct Workspace {
    std::vector<SubjectApi> subjects;
    std::vector<TagApi> tags;
    std::vector<QuestionTypeApi> question_types;
    std::int64_t pending_draft_count = 0;
};

// Each subject with its chapters in chapter order; chapters of no listed subject appear nowhere.
std::vector<SubjectApi> subjects_with_chapters(std::vector<SubjectSummaryRow> subjects,
                                               std::vector<ChapterSummaryRow> chapters) {
    std::vector<SubjectApi> result;
    result.reserve(subjects.size());
    for (auto& row : subjects) {
        SubjectApi subject{
            .id = std::move(row.id),
            .name = std::move(row.name),
            .sort_order = row.sort_order,
            .question_count = row.question_count,
            .last_accessed_at = row.last_accessed_at_ms,
            .chapters = {},
        };
        // Every chapter is looked at for every subject, so 10 subjects and 200 chapters take 2,000
        // comparisons. The filter keeps the query's order, and that is what puts each subject's
        // chapters in sort_order.
        for (const auto& chapter : chapters) {
            // Compares with subject.id because row.id has already been moved from.
            if (chapter.subject_id != subject.id) continue;
            subject.chapters.push_back(ChapterApi{
                .id = chapter.id,
                .subject_id = chapter.subject_id,
                .name = chapter.name,
                .sort_order = chapter.sort_order,
                .question_count = chapter.question_count,
                .last_accessed_at = chapter.last_accessed_at_ms,
            });
        }
        result.push_back(std::move(subject));
    }
    return result;
}

struct Taxonomy {
    std::vector<SubjectSummaryRow> subjects;
    std::vector<ChapterSummaryRow> chapters;
    std::int64_t pending_drafts = 0;
};

ApiResult<Taxonomy> read_taxonomy(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    db::Connection& c = *connection;
    const db::OnePassCache one_pass(c);
    ASSIGN_OR_RETURN(auto subjects, sql_all<SubjectSummaryRow>(c, kSubjectsQuery));
    ASSIGN_OR_RETURN(auto chapters, sql_all<ChapterSummaryRow>(c, kChaptersQuery));
    ASSIGN_OR_RETURN(const std::int64_t drafts, sql_one<std::int64_t>(c, kPendingDraftsQuery));
    return Taxonomy{std::move(subjects), std::move(chapters), drafts};
}

ApiResult<std::vector<TagSummaryRow>> read_tags(db::ConnectionPool& pool) {
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    const db::OnePassCache one_pass(*connection);
    return sql_all<TagSummaryRow>(*connection, tags_query());
}

// The tags' counts, the longest read, run on a second pooled connection beside the rest; both
// have ended before the first failure, in the order of the reads, is reported, so nothing
// outlives the caller's gate.
ApiResult<Workspace> load_workspace(db::ConnectionPool& pool) {
    // The task holds pool by reference, so it has to end before this function returns. That is why
    // get() is called before any result is checked, even when the taxonomy read has failed.
    auto tags_read = base::start_blocking([&pool] { return read_tags(pool); });
    auto taxonomy_result = read_taxonomy(pool);
    // Runs after read_taxonomy has let go of its connection. When that read failed, the empty
    // vector is only a filler: the taxonomy error is returned before the question types are looked
    // at.
    auto question_types_result = taxonomy_result ? load_question_types(pool) : std::vector<QuestionTypeApi>{};
    auto tags_result = tags_read.get();
    // Checked by hand rather than moved out through ASSIGN_OR_RETURN: g++ 12 takes the moved
    // vectors for uninitialised there.
    if (!taxonomy_result) return std::unexpected(std::move(taxonomy_result.error()));
    if (!tags_result) return std::unexpected(std::move(tags_result.error()));
    if (!question_types_result) return std::unexpected(std::move(question_types_result.error()));
    Taxonomy& taxonomy = *taxonomy_result;
    auto& tags = *tags_result;
    auto& question_types = *question_types_result;

    // Initialised by position, in the member order of Workspace: subjects, tags, question types,
    // draft count. The tags start empty and are filled below, so reordering the members means
    // changing this list too.
    Workspace workspace{subjects_with_chapters(std::move(taxonomy.subjects), std::move(taxonomy.chapters)),
                        {},
                        std::move(question_types),
                        taxonomy.pending_drafts};
    workspace.tags.reserve(tags.size());
    for (auto& tag : tags) {
        workspace.tags.push_back(TagApi{
            .id = std::move(tag.id),
            .name = std::move(tag.name),
            .question_count = tag.question_count,
            .created_at = tag.created_at_ms,
            .updated_at = tag.updated_at_ms,
        });
    }
    return workspace;
}

// Takes the data root from the state, since there is no open database whose paths could be asked.
// Fields not set here keep the defaults of the answer type.
AppInitializeResultApi closed_database_answer(const AppState& state) {
    AppInitializeResultApi answer;
    answer.data_root = path_text_lossy(state.data_root);
    answer.database_error = read_database_error(state);
    answer.app_version = state.app_version;
    return answer;
}

// Used for a refused reopening and for a failed opening, so both reach the page with the same code
// and the same lead-in before the reason.
ApiError initialization_failed(const std::string& reason) {
    return api_error("DATABASE_INITIALIZATION_FAILED", "本地数据库重新加载失败：" + reason);
}

}  // namespace

ApiResult<AppInitializeResultApi> app_initialize(const CommandEnv& env) {
    // A closed database is answered as a success that carries the stored reason, while a failed
    // read of an open one is returned as an error. The access lives until the end of the function,
    // because pool is reached through it.
    auto access = acquire_database(*env.state);
    if (!access) return closed_database_answer(*env.state);
    db::ConnectionPool& pool = *access->database.pool;
    ASSIGN_OR_RETURN(Workspace workspace, load_workspace(pool));

    AppInitializeResultApi answer;
    // An open database without a single subject gives initialized = false together with
    // database_healthy = true, so the two flags must not be taken for one another.
    answer.initialized = !workspace.subjects.empty();
    answer.data_root = path_text_lossy(access->database.paths.root);
    answer.subjects = std::move(workspace.subjects);
    answer.tags = std::move(workspace.tags);
    answer.question_types = std::move(workspace.question_types);
    answer.pending_draft_count = workspace.pending_draft_count;
    answer.database_healthy = true;
    answer.app_version = env.state->app_version;
    return answer;
}

ApiResult<void> retry_database_initialize(const CommandEnv& env) {
    AppState& state = *env.state;
    // Released in reverse order: the gate first, the mutex last.
    std::lock_guard reinitializing(state.reinit_mutex);
    const auto gate = acquire_exclusive_gate(state);
    // Checked only once the mutex and the gate are held. Of two retries at the same time, the
    // second waits, finds the slot filled by the first and returns success without opening the
    // database again.
    if (read_database_slot(state)) return {};
    // Comes before any work on the data root, so a refused state gets neither restore maintenance
    // nor an opening. With no stored reason the message ends after its lead-in.
    if (state.reopen == Reopen::refused) {
        return std::unexpected(initialization_failed(read_database_error(state).value_or("")));
    }

    // A pending restore is settled before the opening, while the slot is still empty. If it fails,
    // the opening is not tried, and the slot stays empty for a later retry.
    if (auto restored = restore::apply_pending_restore(state.data_root); !restored) {
        std::string message = "恢复维护仍未完成：" + restored.error().message;
        // The message is stored before it is moved into the returned error; the other way round,
        // an emptied string could be stored.
        set_database_error(state, message);
        return std::unexpected(api_error("RESTORE_MAINTENANCE_UNRESOLVED", std::move(message)));
    }
    auto opened = db::initialize_database(state.data_root, state.app_version);
    if (!opened) {
        // The bare reason is stored, and initialization_failed adds the lead-in only to the
        // returned error. A later refusal can then wrap the stored text without doubling the
        // lead-in.
        std::string reason = db::explain_database_initialization_error(opened.error());
        set_database_error(state, reason);
        return std::unexpected(initialization_failed(reason));
    }
    // The slot is filled first and the old error cleared after it, both under the exclusive gate.
    replace_database(state, OpenDatabase{std::move(opened->paths), std::move(opened->pool)});
    set_database_error(state, std::nullopt);
    return {};
}

// ---- command table ----------------------------------------------------------------------------

namespace {

constexpr CommandEntry kRows[] = {
    {"app_initialize", &run_command<&app_initialize>},
    {"retry_database_initialize", &run_command<&retry_database_initialize>},
};

}  // namespace

// The span points into kRows, which has static storage, so it stays valid for the whole run of the
// program.
std::span<const CommandEntry> app_commands() { return kRows; }

}  // namespace kevrano::api
