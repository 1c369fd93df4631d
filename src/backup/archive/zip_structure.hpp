#pragma once
// The strict structure check run on a ".rmz" file before the general ZIP reader sees it: one
// disk, no ZIP64, no encryption or data descriptors, stored or deflated entries with safe
// UTF-8 names, local headers that agree with the directory, and local entries that tile the
// file from byte 0 up to the central directory, followed by the end record and nothing else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup/archive/errors.hpp"
#include "backup/archive/limits.hpp"

namespace kevrano::backup {

ArchiveResult<void> parse_zip_central_directory(int fd, std::uint64_t file_size, const BackupLimits& limits);

// Exactly `length` bytes at `offset`; "cannot read {label}" otherwise.
ArchiveResult<std::vector<std::uint8_t>> read_exact_at(int fd, std::uint64_t offset, std::size_t length,
                                                       std::string_view label);
ArchiveResult<std::string> decode_zip_entry_name(std::string_view bytes, std::uint16_t flags);

}  // namespace kevrano::backup
