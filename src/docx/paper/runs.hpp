#pragma once
// The lowest layer of the paper writer: XML escaping, one text run with the role's run
// properties and the text's formatting marks, and plain text as paragraphs. Every generated
// element uses the prefix "qvn", declared on each paragraph by the caller's namespace URI.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "docx/paper/blocks.hpp"

namespace kevrano::docx {

// A role's sampled markup, each a whole element in the template's own prefixes (or empty).
struct ExportParagraphStyle {
    std::string paragraph_properties;
    std::string run_properties;
};

// Characters XML 1.0 cannot carry (and bytes that are not UTF-8) become U+FFFD, each adding one
// to `replaced`; "&", "<" and ">" become entities.
std::string escape_xml_text(std::string_view text, std::uint64_t& replaced);
// As above, then the quotation mark and the apostrophe as "&quot;" and "&apos;".
std::string escape_xml_attribute(std::string_view text, std::uint64_t& replaced);

std::optional<std::size_t> find_last_closing_tag_start(std::string_view text);

std::string write_text_run(std::string_view text, const RunStyle* marks, const ExportParagraphStyle* style,
                           std::uint64_t& replaced);
// One paragraph per line (CR LF, CR and LF end a line; empty lines kept); the prefix goes
// before the first line only.
std::string write_plain_paragraphs(std::string_view namespace_uri, std::string_view prefix, std::string_view text,
                                   const ExportParagraphStyle* style, std::uint64_t& replaced);

}  // namespace kevrano::docx
