#pragma once
// Images that the WPS office suite left in its clipboard folders (<temp>/ksohtml<digits>/wps<digits>.png),
// read under strict path rules for the editor's paste. Reads only; needs no database.
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/resources/records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kMaxClipboardPaths = 512;
inline constexpr std::uint64_t kMaxClipboardFileBytes = 4'194'304;
inline constexpr std::uint64_t kMaxClipboardTotalBytes = 33'554'432;

// Every path or none: the first broken rule fails the whole request. The answer is the list of
// the images' records (ClipboardImageApi), written while the files are read.
ApiResult<codec::WrittenJson> read_wps_clipboard_files(const std::vector<std::string>& paths);

// Runs the reading on the blocking pool; takes no gate guard, so it answers while the
// database is closed too.
ApiResult<codec::WrittenJson> read_wps_clipboard_images(const CommandEnv& env,
                                                        ReadWpsClipboardImagesRequestApi request);

}  // namespace kevrano::api
