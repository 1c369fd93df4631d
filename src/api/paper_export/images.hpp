#pragma once
// The managed images an export shows: the included slots' references and the images their HTML
// names, each row checked and each file read once.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "api/error.hpp"
#include "api/paper_export/records.hpp"
#include "api/questions/records.hpp"
#include "db/data_root.hpp"
#include "db/sqlite.hpp"
#include "docx/paper/package_images.hpp"

namespace kevrano::api {

struct ExportImageIds {
    std::set<std::string> ids;
    std::uint64_t recovered_count = 0;  // named only by the HTML
};

ApiResult<ExportImageIds> collect_export_image_ids(const std::vector<QuestionApi>& questions, ExportContentMode mode);

struct LoadedExportImages {
    std::vector<docx::ExportImage> images;
    std::uint64_t recovered_count = 0;
};

ApiResult<LoadedExportImages> load_export_image_resources(db::Connection& connection, const db::DataRootPaths& paths,
                                                          const std::vector<QuestionApi>& questions,
                                                          ExportContentMode mode);

}  // namespace kevrano::api
