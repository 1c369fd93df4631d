#pragma once
// Identifiers arriving on the command channel must already be in canonical form.
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api {

// The canonical text (36 lower-case characters, hyphenated) when `text` is exactly that.
// Otherwise a VALIDATION_ERROR naming `label`: "<label>无效，请刷新后重试。" when `text` is no
// UUID at all, "<label>格式无效，请刷新后重试。" when it is one in another standard form.
ApiResult<std::string> parse_canonical_uuid(std::string_view text, std::string_view label);

}  // namespace kevrano::api
