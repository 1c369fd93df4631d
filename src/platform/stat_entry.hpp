#pragma once
// What a stat record says about an entry, for the platform files that call stat themselves.
#include "platform/safe_files.hpp"

struct stat;

namespace kevrano::platform {

EntryInfo entry_info_of(const struct ::stat& st);

// The entry `name` in the open folder `folder` (AT_FDCWD: relative to the working folder; an
// empty name: the folder itself), a link reported as a link, with its mount id.
std::expected<EntryInfo, std::error_code> inspect_entry_at(int folder, const char* name);

}  // namespace kevrano::platform
