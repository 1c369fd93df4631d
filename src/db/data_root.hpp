#pragma once
// Where each part of the application's data lives below its data root.
#include <filesystem>

namespace kevrano::db {

struct DataRootPaths {
    std::filesystem::path root;
    std::filesystem::path database_dir;
    std::filesystem::path database_file;
    std::filesystem::path resources_dir;
    std::filesystem::path staging_dir;
    std::filesystem::path templates_dir;
    std::filesystem::path backup_dir;
    std::filesystem::path export_dir;

    friend bool operator==(const DataRootPaths&, const DataRootPaths&) = default;
};

// Plain joins below root as given; touches no file.
DataRootPaths data_root_layout(std::filesystem::path root);

}  // namespace kevrano::db
