#pragma once
// Why a template's regions could not be configured, told to the teacher in Chinese with what
// to choose instead; the core's English stays in the log.
#include "api/error.hpp"
#include "api/templates_core/managed_files.hpp"

namespace kevrano::api {

ApiError region_refusal_to_api(const TemplateFileError& error);

}  // namespace kevrano::api
