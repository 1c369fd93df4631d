#pragma once
// A Word file the user picked, checked and analysed and, when it passes, copied into the
// templates folder under a fresh managed name. The picked file is only read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/templates_core/managed_files.hpp"
#include "docx/package/records.hpp"
#include "docx/template_config/anchors.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

struct ImportedTemplateFile {
    std::string original_file_name;
    std::vector<docx::TemplateAnchor> anchors;
    std::vector<docx::DocxDiagnostic> diagnostics;
    std::optional<ManagedTemplateFile> managed;  // only when stored
    std::string parser_version = std::string(kTemplateParserVersion);
    std::uint64_t archive_bytes = 0;
    std::uint64_t part_count = 0;
    std::uint64_t total_uncompressed_bytes = 0;
    std::uint32_t analysis_schema_version = 1;
    bool valid = false;
    std::optional<docx::DocxPackageKind> package_kind;
};

// A refused package is a result with valid false and the diagnostics that say why; an error
// means the source could not be used at all or the copy could not be written.
TemplateFileResult<ImportedTemplateFile> import_template_file(platform::FileOps& ops,
                                                              const std::filesystem::path& source_path,
                                                              const std::filesystem::path& templates_dir,
                                                              const std::vector<std::string>& required_names,
                                                              const docx::DocxLimits& limits);

// The source's stem as given, or "未命名模板" when it is blank or not UTF-8.
std::string default_template_name(const std::filesystem::path& source_path);

}  // namespace kevrano::api
