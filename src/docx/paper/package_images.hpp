#pragma once
// The managed images of an export planned into a template package: one media part, one
// relationship and (per extension) one Default content type each. Only a plan; nothing is
// written here. Failures are Chinese sentences the caller wraps into its own code.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip/zip_reader.hpp"
#include "docx/package/part_reading.hpp"

namespace kevrano::docx {

struct ExportImage {
    std::string resource_id;
    std::string mime_type;
    base::Bytes bytes;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

struct ExportImageRelationship {
    std::string relationship_id;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
};

using ExportImageRelationships = std::map<std::string, ExportImageRelationship>;

struct ExportPackageParts {
    ExportImageRelationships image_relationships;
    PartReplacements replaced_parts;
    PartReplacements added_parts;
};

template <class T>
using PlanResult = std::expected<T, std::string>;

// The written package holds at least the template and every picture as it is, so one whose sum
// passes the limit is refused before anything is written: the sentence names both sizes.
std::optional<std::string> export_package_size_refusal(std::uint64_t template_bytes,
                                                       const std::vector<ExportImage>& images, std::uint64_t limit);

PlanResult<ExportPackageParts> build_export_package_edits(base::ByteView template_bytes,
                                                          std::vector<ExportImage> images);
PlanResult<void> insert_before_root_end_tag(base::Bytes& part, std::string_view fragment);
// The entry's bytes; none when the archive has no entry of that name.
PlanResult<std::optional<base::Bytes>> read_template_part(base::zip::ZipReader& archive, std::string_view name);

}  // namespace kevrano::docx
