#pragma once
// Whether one part may stay in a package, by its name or by its content.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docx/package/records.hpp"

namespace kevrano::docx {

// Only the letters A to Z are folded.
std::string ascii_lowercase_copy(std::string_view text);
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view lower_suffix);

std::uint64_t part_size_limit(const DocxLimits& limits, std::string_view name);

bool is_safe_part_name(std::string_view name);
bool has_unsafe_segment(std::string_view name);
bool find_dot_segment(std::span<const std::string_view> segments);
std::vector<std::string_view> split_segments(std::string_view name);

// An external hyperlink that the limits admit: kept as a link in a template, as text in an import.
bool is_admitted_external_hyperlink(std::string_view type, const DocxLimits& limits);
// An external target that a Word import leaves out with a warning.
bool is_left_out_external_target(std::string_view type, const DocxLimits& limits);
// A Word import: embedded packages and objects of other programs are left out, never opened.
bool leaves_embedded_packages_out(const DocxLimits& limits);
// What an external target of this relationship type is, in the user's words.
std::string_view external_target_kind(std::string_view type);

std::optional<std::string_view> active_content_reason(std::string_view name, const DocxLimits& limits);

DocxResult<void> check_relationships(std::string_view bytes, std::string_view part_name, const DocxLimits& limits,
                                     std::vector<DocxDiagnostic>& diagnostics);
DocxResult<DocxPackageKind> check_content_types(std::string_view bytes, const DocxLimits& limits);
DocxResult<void> check_no_alt_chunk(std::string_view bytes, const DocxLimits& limits,
                                    std::vector<DocxDiagnostic>& diagnostics);
DocxResult<void> validate_added_part(std::string_view name, std::string_view bytes, const DocxLimits& limits);

}  // namespace kevrano::docx
