#pragma once
// Image occurrences (Word import, editor uploads) turned into managed image resources: one
// row and one file per distinct SHA-256, existing rows reused after their file is proved.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "api/error.hpp"
#include "api/resources/records.hpp"
#include "api/state.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

// One result per occurrence, in input order. Files are written before the one transaction
// that inserts the new rows; a failure leaves the table as it was (files written stay).
ApiResult<std::vector<StoredImageOccurrence>> store_imported_images(
    const OpenDatabase& database, std::vector<ImageOccurrence> occurrences,
    platform::FileOps& files = platform::system_file_ops());

// An existing row with the same digest must describe the same image, ready, with its file intact.
ApiResult<void> ensure_resource_metadata_matches(const db::DataRootPaths& paths, const ManagedResourceRow& row,
                                                 const NewImageResource& resource);
ApiResult<void> verify_existing_resource_file(const std::filesystem::path& resources_dir,
                                              std::string_view storage_rel_path, std::span<const std::uint8_t> digest,
                                              std::uint64_t byte_size);

// Each occurrence with a new node id and the resource that holds its content.
std::vector<StoredImageOccurrence> resolve_stored_occurrences(std::vector<ImageOccurrence>&& occurrences,
                                                              const std::vector<base::Sha256Digest>& digests,
                                                              const std::map<base::Sha256Digest, std::string>& ids);

}  // namespace kevrano::api
