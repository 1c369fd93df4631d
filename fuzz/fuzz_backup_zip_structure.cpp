// The strict ZIP structure check of backup archives over a memory file of the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "backup/archive/zip_structure.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("fuzz-backup-zip", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    kevrano::backup::BackupLimits limits;
    limits.max_entries = 64;
    (void)kevrano::backup::parse_zip_central_directory(fd, size, limits);
    return 0;
}
