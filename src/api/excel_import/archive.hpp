#pragma once
// The ZIP checks every workbook passes before a reader sees it: a bounded number of parts, safe
// and unique part names, a bounded unpacked size and the two parts every workbook needs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "base/bytes.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kXlsxMaxEntries = 4096;
inline constexpr std::uint64_t kXlsxMaxUncompressedBytes = 536870912;

// Reads only the central directory and the local headers; decompresses nothing.
ApiResult<void> check_xlsx_archive(base::ByteView bytes);
// An entry name read as a path of the desktop's kind ("/" and "\" separate, drive and UNC
// prefixes and a root are skipped, "." dropped, ".." taken back): the normalised name, or
// nothing when the name is unsafe.
std::optional<std::string> normalize_xlsx_entry_name(std::string_view raw_name);
// The last component's extension (after its last dot; a name that begins with its only dot has
// none) is "xlsx" in any ASCII case.
bool has_xlsx_extension(std::string_view path);

}  // namespace kevrano::api
