#pragma once
// The strict checks around a paper export: the output path from the page, the page size of the
// stored layout, the style profile of the template's analysis, and the written file read back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "base/ids.hpp"
#include "docx/template_config/style_profile.hpp"

namespace kevrano::api {

struct PaperExportPath {
    std::string path;      // trimmed
    std::string filename;  // its last component, unchanged
};

struct PaperPageSetup {
    std::uint32_t width_twips = 0;
    std::uint32_t height_twips = 0;
};

struct VerifiedExportFile {
    std::uint64_t bytes = 0;
    base::Sha256Digest sha256{};
};

ApiResult<PaperExportPath> validate_paper_export_path(std::string_view output_path);
ApiResult<std::optional<PaperPageSetup>> read_paper_page_setup(const std::optional<std::string>& layout_json);
ApiResult<std::optional<docx::TemplateStyleProfile>> read_template_style_profile(std::string_view analysis_json);
ApiResult<VerifiedExportFile> verify_exported_file(const std::string& path, std::uint64_t expected_size);

}  // namespace kevrano::api
