#include "db/data_root.hpp"

#include <utility>

namespace kevrano::db {

DataRootPaths data_root_layout(std::filesystem::path root) {
    DataRootPaths paths;
    paths.database_dir = root / "database";
    paths.database_file = paths.database_dir / "kevrano.sqlite3";
    paths.resources_dir = root / "resources";
    paths.staging_dir = paths.resources_dir / ".staging";
    paths.templates_dir = root / "templates";
    paths.backup_dir = root / "backup";
    paths.export_dir = root / "export";
    paths.root = std::move(root);
    return paths;
}

}  // namespace kevrano::db
