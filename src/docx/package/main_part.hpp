#pragma once
// Where the package says its main document is. Some writers name it otherwise than
// word/document.xml (word/document2.xml, say); every reader and writer here works on
// word/document.xml, so such a package is copied once with the part, its relationships and the
// two parts that name it moved to the usual names. A main part outside word/ is refused.
#include <optional>

#include "docx/package/records.hpp"

namespace kevrano::docx {

inline constexpr std::string_view kMainPartElsewhere = "DOCX_MAIN_PART_ELSEWHERE";

// The moved copy, or nothing when the main part is word/document.xml already or the package is
// too broken to tell (its validation then says why).
DocxResult<std::optional<Bytes>> move_main_part_home(ByteView package, const DocxLimits& limits);

}  // namespace kevrano::docx
