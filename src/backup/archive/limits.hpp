#pragma once
// The one record of limits under which every archive is written, opened, checked and extracted.
#include <cstdint>

namespace kevrano::backup {

struct BackupLimits {
    std::uint64_t max_archive_bytes = 4294967294ull;  // one below 0xFFFFFFFF
    std::uint64_t max_entries = 50000;
    std::uint64_t max_central_directory_bytes = 64ull << 20;
    std::uint64_t max_payload_file_bytes = 2ull << 30;
    std::uint64_t max_total_payload_bytes = 16ull << 30;
    std::uint64_t max_manifest_bytes = 16ull << 20;
    std::uint64_t max_entry_name_bytes = 1024;
    std::uint64_t max_source_depth = 64;
    std::uint64_t max_compression_ratio = 1000;
};

// The values every job builds.
inline constexpr BackupLimits kBackupLimits{};

}  // namespace kevrano::backup
