#pragma once
// The file side of the managed-image store: one file per distinct content under
// resources/images/<h2>/<hex>.<ext>, written through a batch folder in resources/.staging and
// read back only after its size and SHA-256 are proved.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "api/error.hpp"
#include "api/resources/records.hpp"
#include "db/data_root.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

// "png" for "image/png", "jpg" for anything else.
std::string_view managed_image_extension(std::string_view mime_type);
// "images/<h2>/<hex>.<ext>", always with "/".
std::string managed_image_rel_path(std::string_view sha256_hex, std::string_view mime_type);

// Whether `folder`'s components are a leading run of `path`'s (equal paths included).
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Writes every image's file, in order, stopping at the first failure (files committed before
// it stay). A file already present is verified instead of written. Each new name is flushed
// into its folder, and each folder created into its parent, before the call returns.
ApiResult<void> store_managed_image_file(const db::DataRootPaths& paths, std::span<const NewImageResource> images,
                                         platform::FileOps& files = platform::system_file_ops());

// Exactly `byte_size` bytes whose SHA-256 is `digest`, from a regular file whose resolved path
// lies inside the resources folder. Writes nothing.
ApiResult<std::string> read_managed_resource_file(const std::filesystem::path& resources_dir,
                                                  std::string_view storage_rel_path,
                                                  std::span<const std::uint8_t> digest, std::uint64_t byte_size);

// For images received by synchronisation: a new file at `temporary`, written and flushed, then
// renamed over `final`. The caller removes `temporary` when this fails.
std::expected<void, std::error_code> write_file_via_temporary(const std::filesystem::path& temporary,
                                                              std::string_view bytes,
                                                              const std::filesystem::path& final,
                                                              platform::FileOps& files = platform::system_file_ops());
// RESOURCE_FILE_UNAVAILABLE for the three stages of that saving.
ApiError resource_file_unavailable(const std::error_code& error);
ApiError resource_file_unavailable_3(const std::error_code& error);
ApiError resource_file_unavailable_4(const std::error_code& error);

}  // namespace kevrano::api
