#pragma once
// The previews of a template: its paragraphs, to place the regions on, and its pages as laid out.
#include <string>

#include "api/commands.hpp"
#include "api/templates/records.hpp"

namespace kevrano::api {

ApiResult<TemplateConfigurationPreviewApi> get_template_configuration_preview(const CommandEnv& env, std::string id);
ApiResult<TemplateLayoutPreviewApi> get_template_layout_preview(const CommandEnv& env, std::string id);

}  // namespace kevrano::api
