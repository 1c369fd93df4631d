#pragma once
// The configuration of a template's replacement regions: a new managed copy with the regions
// applied, and its catalogue row moved onto it.
#include "api/commands.hpp"
#include "api/templates/records.hpp"
#include "docx/template_config/placements.hpp"

namespace kevrano::api {

ApiResult<WordTemplateApi> configure_template_regions(const CommandEnv& env, ConfigureTemplateRegionsRequestApi request);

// The checked form of one placement: VALIDATION_ERROR for an unknown mode or a missing index.
ApiResult<docx::RegionPlacement> parse_region_placement(const TemplateRegionPlacementApi& placement);

}  // namespace kevrano::api
