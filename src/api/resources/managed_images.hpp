#pragma once
// Reading a stored image back for the editor and the views, and storing the images the editor
// sends (`get_managed_image`, `store_managed_images`).
#include <optional>
#include <string>
#include <vector>

#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/resources/stored_image_rules.hpp"
#include "api/resources/records.hpp"
#include "api/state.hpp"
#include "docx/package/records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kMaxImagesPerStore = 128;
inline constexpr std::uint64_t kMaxStoredImagesTotal = 33'554'432;

// The resource by identifier (any standard UUID form), proved and encoded.
ApiResult<ManagedImageApi> load_image_resource(const OpenDatabase& database, std::string_view resource_id);

// Why the probe refused a picture, in the page's words: `subject` names it ("第 1 张图片"); a
// picture too large says so with the limit, other bytes are told by the format they announce
// (another picture format, a damaged PNG or JPEG, or no picture at all). The probe's English
// text goes to standard error.
std::string refused_image_text(std::string_view subject, const docx::DocxPackageError& error, base::ByteView bytes);

ApiResult<ManagedImageApi> get_managed_image(const CommandEnv& env, std::string resource_id);
ApiResult<std::vector<ManagedImageApi>> store_managed_images(const CommandEnv& env,
                                                             StoreManagedImagesRequestApi request);

}  // namespace kevrano::api
