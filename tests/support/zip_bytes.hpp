#pragma once
// Backup archives written byte by byte with the hand-made ZIP fixtures, so the archive checks
// are tried on layouts that no writer of ours would produce.
#include <string>
#include <utility>
#include <vector>

#include "base/ids.hpp"
#include "support/docx_fixtures.hpp"

namespace kevrano::test {

// The manifest JSON of a backup holding `payload` (path, bytes) entries.
inline std::string manifest_json_for(const std::vector<std::pair<std::string, std::string>>& payload,
                                     const std::string& version = "1") {
    std::string files;
    for (const auto& [path, bytes] : payload) {
        const std::string role = path.starts_with("database/")    ? "database"
                                 : path.starts_with("resources/") ? "resource"
                                                                  : "template";
        if (!files.empty()) files += ",";
        files += "{\"path\":\"" + path + "\",\"role\":\"" + role + "\",\"size_bytes\":" + std::to_string(bytes.size()) +
                 ",\"sha256_hex\":\"" + base::sha256_hex(bytes) + "\"}";
    }
    return "{\"format\":\"kevrano-rmz-backup\",\"version\":" + version +
           ",\"created_at_unix_ms\":1700000000000,\"application_version\":\"1.0.0\",\"database_schema_version\":22,"
           "\"database_uuid\":\"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b\",\"files\":[" +
           files + "]}";
}

// One deflated entry as the backup writer lays it out.
inline FixtureEntry backup_entry(std::string name, std::string data) {
    FixtureEntry e = entry(std::move(name), std::move(data), true);
    e.flags = 0x0800;
    e.external_attributes = 0100600u << 16;
    return e;
}

// A sound backup archive of the payload entries (sorted by the caller) and its manifest.
inline FixtureArchive backup_zip_of(const std::vector<std::pair<std::string, std::string>>& payload) {
    FixtureArchive zip;
    for (const auto& [path, bytes] : payload) zip.entries.push_back(backup_entry(path, bytes));
    zip.entries.push_back(backup_entry("manifest.json", manifest_json_for(payload)));
    return zip;
}

}  // namespace kevrano::test
