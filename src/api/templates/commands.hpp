#pragma once
// The template commands: list, rename, choose the default and delete; and the table of every
// template command, import, configuration and previews included.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/templates/records.hpp"

namespace kevrano::api {

ApiResult<std::vector<WordTemplateApi>> list_templates(const CommandEnv& env);
ApiResult<WordTemplateApi> rename_template(const CommandEnv& env, std::string id, std::string name,
                                           std::int64_t base_row_version);
ApiResult<void> set_default_template(const CommandEnv& env, std::string id, std::int64_t base_row_version);
ApiResult<void> delete_template(const CommandEnv& env, std::string id, std::int64_t base_row_version);

std::span<const CommandEntry> template_commands();

}  // namespace kevrano::api
