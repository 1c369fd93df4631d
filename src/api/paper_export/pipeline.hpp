#pragma once
// The blocking half of a paper export: the content checked, the managed template read and
// inspected, the images planned, the paper written into the template, the page size applied and
// the file written. Only the output writer's own failure is an error; everything else comes back
// as a failed outcome whose diagnostics say why.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/error.hpp"
#include "api/paper_export/inputs.hpp"
#include "api/paper_export/records.hpp"
#include "api/questions/records.hpp"
#include "docx/package/output.hpp"
#include "docx/paper/package_images.hpp"

namespace kevrano::api {

struct PaperExportJob {
    std::optional<docx::TemplateStyleProfile> style_profile;
    std::string title;
    std::vector<QuestionApi> items;
    std::string template_file_name;
    std::string output_path;
    std::vector<docx::ExportImage> images;
    std::uint64_t template_byte_size = 0;
    base::Sha256Digest template_sha256{};
    std::uint64_t recovered_count = 0;
    std::optional<PaperPageSetup> page_setup;
    ExportContentMode content_mode = ExportContentMode::PaperOnly;
    std::filesystem::path templates_dir;
};

struct PaperExportOutcome {
    std::optional<std::uint64_t> output_bytes;
    std::optional<docx::OutputFileIdentity> output_identity;
    std::string output_path;
    std::vector<std::string> rewritten_parts;
    std::vector<docx::DocxDiagnostic> diagnostics;
    bool exported = false;
};

ApiResult<PaperExportOutcome> export_paper_with_template(PaperExportJob job,
                                                         platform::FileOps& ops = platform::system_file_ops());

}  // namespace kevrano::api
