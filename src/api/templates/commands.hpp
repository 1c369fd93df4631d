#pragma once
// The template commands: import, list, preview, rename, choose the default and delete.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/templates/records.hpp"
#include "docx/template_config/placements.hpp"

namespace kevrano::api {

ApiResult<TemplateImportResultApi> import_template(const CommandEnv& env, std::string source_path,
                                                   std::optional<std::string> name);
ApiResult<std::vector<WordTemplateApi>> list_templates(const CommandEnv& env);
ApiResult<TemplateConfigurationPreviewApi> get_template_configuration_preview(const CommandEnv& env, std::string id);
ApiResult<WordTemplateApi> configure_template_regions(const CommandEnv& env, ConfigureTemplateRegionsRequestApi request);
ApiResult<TemplateLayoutPreviewApi> get_template_layout_preview(const CommandEnv& env, std::string id);
ApiResult<WordTemplateApi> rename_template(const CommandEnv& env, std::string id, std::string name,
                                           std::int64_t base_row_version);
ApiResult<void> set_default_template(const CommandEnv& env, std::string id, std::int64_t base_row_version);
ApiResult<void> delete_template(const CommandEnv& env, std::string id, std::int64_t base_row_version);

// The checked form of one placement: VALIDATION_ERROR for an unknown mode or a missing index.
ApiResult<docx::RegionPlacement> parse_region_placement(const TemplateRegionPlacementApi& placement);

std::span<const CommandEntry> template_commands();

}  // namespace kevrano::api
