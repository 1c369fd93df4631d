// "manifest.json" read strictly, then checked against an entry index that agrees with what it
// declares (so the rules beyond the file count are reached), and once more with sizes off by one.
#include <cstdint>
#include <string_view>

#include "backup/archive/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::backup;
    auto manifest = read_backup_manifest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!manifest) return 0;
    (void)write_backup_manifest(*manifest);
    ArchiveEntryIndex index;
    ArchiveEntryIndex shifted;
    std::size_t i = 0;
    for (const auto& file : manifest->files) {
        index.emplace(file.path, ArchiveEntryRecord{file.path, i, file.size_bytes});
        shifted.emplace(file.path, ArchiveEntryRecord{file.path, i++, file.size_bytes + 1});
    }
    index.emplace("manifest.json", ArchiveEntryRecord{"manifest.json", i, size});
    shifted.emplace("manifest.json", ArchiveEntryRecord{"manifest.json", i, size});
    (void)validate_backup_manifest(*manifest, index, kBackupLimits);
    (void)validate_backup_manifest(*manifest, shifted, kBackupLimits);
    return 0;
}
