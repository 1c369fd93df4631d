#pragma once
// Identifiers arriving on the command channel: canonical-only checks and the lenient field check.
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api {

// The canonical text (36 lower-case characters, hyphenated) when `text` is exactly that.
// Otherwise a VALIDATION_ERROR naming `label`: "<label>无效，请刷新后重试。" when `text` is no
// UUID at all, "<label>格式无效，请刷新后重试。" when it is one in another standard form.
ApiResult<std::string> parse_canonical_uuid(std::string_view text, std::string_view label);

// Any standard UUID text form (36 hyphenated, 32 digits, braced, "urn:uuid:"; either case);
// otherwise VALIDATION_ERROR "<label> 无效。". The text itself is left as it is.
ApiResult<void> parse_uuid_field(std::string_view text, std::string_view label);

}  // namespace kevrano::api
