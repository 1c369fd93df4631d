#include "api/papers/commands.hpp"

#include "api/command_runner.hpp"
#include "api/db_calls.hpp"
#include "api/papers/store.hpp"
#include "api/state.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {

ApiResult<std::optional<PaperApi>> get_paper(const CommandEnv& env, std::string id) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    ASSIGN_OR_RETURN(auto connection, checked(access.database.pool->acquire()));
    return load_paper(*connection, id);
}

ApiResult<PageApi<PaperSummaryApi>> list_papers(const CommandEnv& env, PaperFiltersApi filters) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return list_paper_page(*access.database.pool, filters);
}

ApiResult<PaperApi> save_paper(const CommandEnv& env, PaperApi paper) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return store_paper(env.state->app_version, *access.database.pool, paper);
}

ApiResult<PaperApi> copy_paper(const CommandEnv& env, std::string id, std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return copy_paper_as_draft(env.state->app_version, *access.database.pool, id, base_row_version);
}

ApiResult<void> delete_paper(const CommandEnv& env, std::string id, std::int64_t base_row_version) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    const PaperDeleteRequestApi request{std::move(id), base_row_version};
    return delete_papers_checked(*access.database.pool, std::span(&request, 1), env.state->app_version);
}

ApiResult<void> delete_papers(const CommandEnv& env, std::vector<PaperDeleteRequestApi> requests) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return delete_papers_checked(*access.database.pool, requests, env.state->app_version);
}

namespace {

constexpr CommandEntry kRows[] = {
    {"copy_paper", &run_command<&copy_paper, "id", "baseRowVersion">},
    {"delete_paper", &run_command<&delete_paper, "id", "baseRowVersion">},
    {"delete_papers", &run_command<&delete_papers, "requests">},
    {"get_paper", &run_command<&get_paper, "id">},
    {"list_papers", &run_command<&list_papers, "filters">},
    {"save_paper", &run_command<&save_paper, "paper">},
};

}  // namespace

std::span<const CommandEntry> paper_commands() { return kRows; }

}  // namespace kevrano::api
