#include "api/resources/imported_images.hpp"

#include <algorithm>

#include "api/db_calls.hpp"
#include "api/resources/resource_files.hpp"
#include "base/hex.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kSelectBySha =
    "SELECT id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, intrinsic_width_px, "
    "intrinsic_height_px, availability_status FROM resources WHERE sha256 = ?";
constexpr std::string_view kInsertResource =
    "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, original_filename, byte_size, "
    "intrinsic_width_px, intrinsic_height_px, availability_status, created_at_ms, last_verified_at_ms) "
    "VALUES (?, ?, 'image', ?, ?, ?, ?, ?, ?, 'ready', ?, ?)";

NewImageResource new_resource(ImageOccurrence& occurrence, const base::Sha256Digest& digest) {
    NewImageResource resource;
    resource.id = base::new_uuid_v7();
    resource.digest = digest;
    resource.sha256_hex = base::hex_encode(std::span<const std::uint8_t>(digest));
    resource.mime_type = occurrence.mime_type;
    resource.storage_rel_path = managed_image_rel_path(resource.sha256_hex, resource.mime_type);
    resource.bytes = std::move(occurrence.bytes);
    resource.original_filename = occurrence.original_filename;
    resource.byte_size = occurrence.byte_size;
    resource.width = occurrence.width;
    resource.height = occurrence.height;
    return resource;
}

}  // namespace

ApiResult<void> verify_existing_resource_file(const std::filesystem::path& resources_dir,
                                              std::string_view storage_rel_path, std::span<const std::uint8_t> digest,
                                              std::uint64_t byte_size) {
    ASSIGN_OR_RETURN([[maybe_unused]] const std::string bytes,
                     read_managed_resource_file(resources_dir, storage_rel_path, digest, byte_size));
    return {};
}

ApiResult<void> ensure_resource_metadata_matches(const db::DataRootPaths& paths, const ManagedResourceRow& row,
                                                 const NewImageResource& resource) {
    const bool same = std::ranges::equal(row.sha256, resource.digest) && row.resource_kind == "image" &&
                      row.mime_type == resource.mime_type && row.byte_size >= 0 &&
                      static_cast<std::uint64_t>(row.byte_size) == resource.byte_size &&
                      row.intrinsic_width_px == static_cast<std::int64_t>(resource.width) &&
                      row.intrinsic_height_px == static_cast<std::int64_t>(resource.height) &&
                      row.availability_status == "ready";
    if (!same)
        return std::unexpected(
            api_error("RESOURCE_METADATA_CONFLICT", "相同图片哈希对应的本地资源记录不一致，已停止导入以避免覆盖。"));
    return verify_existing_resource_file(paths.resources_dir, row.storage_rel_path, row.sha256, resource.byte_size);
}

std::vector<StoredImageOccurrence> resolve_stored_occurrences(std::vector<ImageOccurrence>&& occurrences,
                                                              const std::vector<base::Sha256Digest>& digests,
                                                              const std::map<base::Sha256Digest, std::string>& ids) {
    std::vector<StoredImageOccurrence> stored;
    stored.reserve(occurrences.size());
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        ImageOccurrence& o = occurrences[i];
        stored.push_back({base::new_uuid_v7(), ids.at(digests[i]), std::move(o.mime_type),
                          std::move(o.original_filename), o.paragraph_index, o.text_offset, o.byte_size, o.width,
                          o.height, o.shown_width, o.shown_height});
    }
    return stored;
}

ApiResult<std::vector<StoredImageOccurrence>> store_imported_images(const OpenDatabase& database,
                                                                    std::vector<ImageOccurrence> occurrences,
                                                                    platform::FileOps& files) {
    // Grouping: the first occurrence of a content makes its resource and hands over its bytes.
    std::vector<base::Sha256Digest> digests;
    digests.reserve(occurrences.size());
    std::vector<NewImageResource> resources;
    for (ImageOccurrence& occurrence : occurrences) {
        const base::Sha256Digest digest = base::sha256_of_bytes(occurrence.bytes);
        digests.push_back(digest);
        const bool seen = std::ranges::any_of(resources, [&](const NewImageResource& r) { return r.digest == digest; });
        if (seen)
            std::string().swap(occurrence.bytes);
        else
            resources.push_back(new_resource(occurrence, digest));
    }
    // Lookup: content already in the table keeps its row, after the row and its file are proved.
    std::map<base::Sha256Digest, std::string> ids;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        std::vector<NewImageResource> kept;
        for (NewImageResource& resource : resources) {
            const db::Blob digest(resource.digest.begin(), resource.digest.end());
            ASSIGN_OR_RETURN(const auto row, sql_optional<ManagedResourceRow>(*connection, kSelectBySha, digest));
            if (row) {
                RETURN_IF_ERROR(ensure_resource_metadata_matches(database.paths, *row, resource));
                ids.emplace(resource.digest, row->id);
            } else {
                ids.emplace(resource.digest, resource.id);
                kept.push_back(std::move(resource));
            }
        }
        resources = std::move(kept);
    }
    RETURN_IF_ERROR(store_managed_image_file(database.paths, resources, files));
    const std::int64_t now = db::now_unix_ms();
    RETURN_IF_ERROR(in_write_transaction(*database.pool, [&](db::Connection& c) -> ApiResult<void> {
        for (const NewImageResource& r : resources) {
            const db::Blob digest(r.digest.begin(), r.digest.end());
            // A parallel store of the same content may have made the row since the lookup; the
            // file is the same, so its row is the answer.
            ASSIGN_OR_RETURN(const auto row, sql_optional<ManagedResourceRow>(c, kSelectBySha, digest));
            if (row) {
                RETURN_IF_ERROR(ensure_resource_metadata_matches(database.paths, *row, r));
                ids[r.digest] = row->id;
                continue;
            }
            RETURN_IF_ERROR(sql_run(c, kInsertResource, r.id, digest, r.mime_type, r.storage_rel_path,
                                    r.original_filename, static_cast<std::int64_t>(r.byte_size),
                                    static_cast<std::int64_t>(r.width), static_cast<std::int64_t>(r.height), now, now));
        }
        return {};
    }));
    return resolve_stored_occurrences(std::move(occurrences), digests, ids);
}

}  // namespace kevrano::api
