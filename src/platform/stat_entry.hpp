#pragma once
// What a stat record says about an entry, for the platform files that call stat themselves.
#include "platform/safe_files.hpp"

struct stat;

namespace kevrano::platform {

EntryInfo entry_info_of(const struct ::stat& st);

}  // namespace kevrano::platform
