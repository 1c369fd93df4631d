#pragma once
// Records of the managed-image commands and of the image store beneath them.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "base/ids.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

// A stored image as the editor receives it.
struct ManagedImageApi {
    std::string resource_id;
    std::string mime_type;
    codec::Base64Bytes data;
    std::optional<std::int64_t> width_px;
    std::optional<std::int64_t> height_px;

    static constexpr auto codec() {
        using R = ManagedImageApi;
        return codec::record<R>("ManagedImageApi", codec::Strictness::strict,
                                codec::field("resourceId", &R::resource_id), codec::field("mimeType", &R::mime_type),
                                codec::field("dataBase64", &R::data), codec::field("widthPx", &R::width_px),
                                codec::field("heightPx", &R::height_px));
    }
};

// An image read out of a WPS clipboard folder.
struct ClipboardImageApi {
    std::string path;
    std::string mime_type;
    codec::Base64Bytes data;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;

    static constexpr auto codec() {
        using R = ClipboardImageApi;
        return codec::record<R>("ClipboardImageApi", codec::Strictness::strict, codec::field("path", &R::path),
                                codec::field("mimeType", &R::mime_type), codec::field("dataBase64", &R::data),
                                codec::field("widthPx", &R::width_px), codec::field("heightPx", &R::height_px));
    }
};

struct ReadWpsClipboardImagesRequestApi {
    std::vector<std::string> paths;

    static constexpr auto codec() {
        using R = ReadWpsClipboardImagesRequestApi;
        return codec::record<R>("ReadWpsClipboardImagesRequestApi", codec::Strictness::strict,
                                codec::field("paths", &R::paths));
    }
};

struct StoreManagedImageInputApi {
    std::string data_base64;
    std::optional<std::string> original_filename;

    static constexpr auto codec() {
        using R = StoreManagedImageInputApi;
        return codec::record<R>("StoreManagedImageInputApi", codec::Strictness::strict,
                                codec::field("dataBase64", &R::data_base64),
                                codec::field("originalFilename", &R::original_filename));
    }
};

struct StoreManagedImagesRequestApi {
    std::vector<StoreManagedImageInputApi> images;

    static constexpr auto codec() {
        using R = StoreManagedImagesRequestApi;
        return codec::record<R>("StoreManagedImagesRequestApi", codec::Strictness::strict,
                                codec::field("images", &R::images));
    }
};

// A `resources` row as read for comparison and for reading its file.
struct ManagedResourceRow {
    std::string id;
    db::Blob sha256;
    std::string resource_kind;
    std::string mime_type;
    std::string storage_rel_path;
    std::int64_t byte_size = 0;
    std::optional<std::int64_t> intrinsic_width_px;
    std::optional<std::int64_t> intrinsic_height_px;
    std::string availability_status;

    static constexpr auto columns() {
        using R = ManagedResourceRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("sha256", &R::sha256),
                          db::column("resource_kind", &R::resource_kind),
                          db::column("mime_type", &R::mime_type),
                          db::column("storage_rel_path", &R::storage_rel_path),
                          db::column("byte_size", &R::byte_size),
                          db::column("intrinsic_width_px", &R::intrinsic_width_px),
                          db::column("intrinsic_height_px", &R::intrinsic_height_px),
                          db::column("availability_status", &R::availability_status)};
    }
};

inline constexpr std::string_view kSelectManagedResourceById =
    "SELECT id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, intrinsic_width_px, "
    "intrinsic_height_px, availability_status FROM resources WHERE id = ?";

// One image to store at one place, already decoded and probed by the caller.
struct ImageOccurrence {
    std::string mime_type;
    std::string bytes;
    std::optional<std::string> original_filename;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_offset = 0;
    std::uint64_t byte_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The size it is shown at in the source document, when that says.
    std::optional<std::uint32_t> shown_width;
    std::optional<std::uint32_t> shown_height;
};

// A `resources` row to create, once per distinct content; also what the file step writes.
struct NewImageResource {
    std::string id;
    base::Sha256Digest digest{};
    std::string sha256_hex;
    std::string mime_type;
    std::string storage_rel_path;
    std::string bytes;
    std::optional<std::string> original_filename;
    std::uint64_t byte_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where one occurrence ended up.
struct StoredImageOccurrence {
    std::string node_id;
    std::string resource_id;
    std::string mime_type;
    std::optional<std::string> original_filename;
    std::uint64_t paragraph_index = 0;
    std::uint64_t text_offset = 0;
    std::uint64_t byte_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The size it is shown at in the source document, when that says.
    std::optional<std::uint32_t> shown_width;
    std::optional<std::uint32_t> shown_height;
};

}  // namespace kevrano::api
