#pragma once
// The import of a Word template: analysed, copied into the managed folder and entered in the
// catalogue.
#include <optional>
#include <string>

#include "api/commands.hpp"
#include "api/templates/records.hpp"

namespace kevrano::api {

ApiResult<TemplateImportResultApi> import_template(const CommandEnv& env, std::string source_path,
                                                   std::optional<std::string> name);

}  // namespace kevrano::api
