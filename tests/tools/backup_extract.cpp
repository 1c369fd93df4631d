// kevrano-backup-extract ARCHIVE STAGING: runs the extraction job and prints one line,
// {"ok":{"stagingDirectory":…,"databasePath":…,"inspection":{…}}} or {"err":"<text>"};
// exits 0 or 1. For the restore and move checks and for replaying archives by hand.
#include <iostream>
#include <string>

#include "api/backups/output.hpp"
#include "api/codec.hpp"
#include "api/path_text.hpp"
#include "backup/archive/extraction.hpp"

int main(int argc, char** argv) {
    using namespace kevrano;
    if (argc != 3) {
        std::cerr << "usage: kevrano-backup-extract ARCHIVE STAGING\n";
        return 2;
    }
    auto extracted = backup::backup_extraction_job(argv[1], argv[2]);
    std::string line;
    if (!extracted) {
        line = "{\"err\":";
        base::codec::write_json_string(line, backup::format_backup_archive_error(extracted.error()));
        line += "}";
    } else {
        line = "{\"ok\":{\"stagingDirectory\":";
        base::codec::write_json_string(line, api::path_text_lossy(extracted->staging_directory));
        line += ",\"databasePath\":";
        base::codec::write_json_string(line, api::path_text_lossy(extracted->database_path));
        line += ",\"inspection\":" + base::codec::to_json_text(api::build_backup_inspection_api(extracted->inspection)) + "}}";
    }
    std::cout << line << "\n";
    return extracted ? 0 : 1;
}
