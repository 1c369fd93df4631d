#pragma once
// The formatting of sample paragraphs copied as raw WordprocessingML, by role, so exported
// paragraphs can look like the template's own.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/codec/json_text.hpp"
#include "docx/document.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/placements.hpp"

namespace kevrano::docx {

struct TemplateSourceRange {
    std::uint64_t start_paragraph_index = 0;
    std::uint64_t end_paragraph_index = 0;
    friend bool operator==(const TemplateSourceRange&, const TemplateSourceRange&) = default;
};

struct ParagraphStylePrototype {
    std::uint64_t source_paragraph_index = 0;
    std::string paragraph_properties;  // one whole pPr element, or empty
    std::string run_properties;        // one whole rPr element, or empty
    friend bool operator==(const ParagraphStylePrototype&, const ParagraphStylePrototype&) = default;
};

struct TemplateStyleProfile {
    std::uint32_t schema_version = 1;
    std::optional<TemplateSourceRange> source_range;
    std::map<std::string, ParagraphStylePrototype> roles;  // by role name, byte order
    friend bool operator==(const TemplateStyleProfile&, const TemplateStyleProfile&) = default;
};

// The largest sum of property bytes over all roles that the profile's users accept.
inline constexpr std::uint64_t kMaxStyleProfileBytes = 524'288;
std::uint64_t style_profile_bytes(const TemplateStyleProfile& profile);

// The copied pPr and rPr of one complete w:p element; either may be empty.
DocxResult<std::pair<std::string, std::string>> extract_style_prototype(std::string_view paragraph_xml,
                                                                        std::uint64_t max_xml_depth);

// None when no role has a sample.
DocxResult<std::optional<TemplateStyleProfile>> collect_style_samples(std::string_view document_xml,
                                                                      const std::vector<DocxParagraph>& paragraphs,
                                                                      const RegionConfiguration& configuration,
                                                                      std::uint64_t max_xml_depth);

// Bytes as a JSON string of lower-case hex digits, and back: a non-string value fails with the
// JSON reader's type error, bad text with "hex byte string has an odd length" or "hex byte
// string contains invalid data".
base::codec::Json serialize_hex_bytes(std::string_view bytes);
std::expected<std::string, std::string> deserialize_hex_bytes(const base::codec::Json& value);

}  // namespace kevrano::docx
