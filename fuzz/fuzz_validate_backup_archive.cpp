// Whole-archive validation (opening, the strict check, every entry, the manifest, the hashes and
// the final re-read) of the input written to a ".rmz" file of this process, removed after each run
// so that a campaign leaves nothing in the temporary folder.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "backup/archive/validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kevrano-fuzz-" + std::to_string(getpid()) + ".rmz");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    kevrano::backup::BackupLimits limits;
    limits.max_payload_file_bytes = 1 << 22;
    limits.max_total_payload_bytes = 1 << 23;
    (void)kevrano::backup::validate_backup_archive(path, limits);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return 0;
}
