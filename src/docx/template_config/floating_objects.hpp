#pragma once
// Keeping the pictures, drawings and objects anchored in a title paragraph that a region
// replaces: a near-zero-height paragraph that carries only them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docx/package/records.hpp"

namespace kevrano::docx {

// pict, object, drawing, AlternateContent: elements that float on the page.
bool is_floating_object_name(std::string_view local_name);

// None when the paragraph holds no floating object; else its own w:p start tag, a pPr of
// zero spacing in `word_namespace`, the direct children that hold floating objects, and its
// end tag.
DocxResult<std::optional<std::string>> extract_paragraph_xml(std::string_view paragraph_xml,
                                                             std::string_view word_namespace,
                                                             std::uint64_t max_xml_depth);

}  // namespace kevrano::docx
