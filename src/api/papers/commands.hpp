#pragma once
// The paper commands: read, list, save, copy and delete. Each takes the database first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/papers/records.hpp"
#include "api/records.hpp"

namespace kevrano::api {

ApiResult<std::optional<PaperApi>> get_paper(const CommandEnv& env, std::string id);
ApiResult<PageApi<PaperSummaryApi>> list_papers(const CommandEnv& env, PaperFiltersApi filters);
ApiResult<PaperApi> save_paper(const CommandEnv& env, PaperApi paper);
ApiResult<PaperApi> copy_paper(const CommandEnv& env, std::string id, std::int64_t base_row_version);
ApiResult<void> delete_paper(const CommandEnv& env, std::string id, std::int64_t base_row_version);
ApiResult<void> delete_papers(const CommandEnv& env, std::vector<PaperDeleteRequestApi> requests);

std::span<const CommandEntry> paper_commands();

}  // namespace kevrano::api
