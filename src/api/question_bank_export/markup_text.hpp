#pragma once
// Text for markup: "&", "<", ">" and '"' as entities, the apostrophe as the caller's entity
// (HTML "&#39;", SpreadsheetML "&apos;"), the ampersand first so nothing is escaped twice.
#include <string>
#include <string_view>

namespace kevrano::api {

std::string escape_markup_text(std::string_view text, std::string_view apostrophe);

}  // namespace kevrano::api
