#include "api/resources/resource_files.hpp"

#include <algorithm>
#include <cerrno>

#include "api/missing_file.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kResourcesLabel = "资源目录";
constexpr std::string_view kStagingLabel = "资源暂存目录";

ApiError unsafe_directory(std::string message) { return api_error("RESOURCE_DIRECTORY_UNSAFE", std::move(message)); }

bool is_not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

ApiResult<fs::path> resolve_managed_directory(const fs::path& path, std::string_view label) {
    const std::string name(label);
    auto entry = platform::inspect_entry(path);
    if (!entry)
        return std::unexpected(io_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法检查" + name + "：", entry.error()));
    if (entry->kind != platform::EntryKind::directory)
        return std::unexpected(unsafe_directory(name + "不是安全的真实目录。"));
    auto resolved = platform::canonical_path(path);
    if (!resolved)
        return std::unexpected(io_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法解析" + name + "：", resolved.error()));
    return std::move(*resolved);
}

// A child folder of an already resolved folder, created (and flushed into it) when missing.
ApiResult<fs::path> ensure_managed_subdirectory(const fs::path& parent, std::string_view name,
                                                platform::FileOps& files) {
    if (name.find_first_of("/\\") != std::string_view::npos || name == "..")
        return std::unexpected(unsafe_directory("受管资源子目录名称无效。"));
    const fs::path child = parent / name;
    auto entry = platform::inspect_entry(child);
    bool made = false;
    if (!entry && is_not_found(entry.error())) {
        std::error_code error;
        made = fs::create_directory(child, error);
        if (!error) error = files.sync_directory(parent);
        if (error)
            return std::unexpected(io_error("RESOURCE_DIRECTORY_CREATE_FAILED", "无法创建受管资源子目录：", error));
        // Not made and no error: a parallel store made it meanwhile, which is as good.
        if (!made) entry = platform::inspect_entry(child);
    }
    if (!made && !entry) {
        return std::unexpected(io_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法检查受管资源子目录：", entry.error()));
    } else if (!made && entry->kind != platform::EntryKind::directory) {
        return std::unexpected(unsafe_directory("受管资源子目录不是安全的真实目录。"));
    }
    auto resolved = platform::canonical_path(child);
    if (!resolved)
        return std::unexpected(
            io_error("RESOURCE_DIRECTORY_UNAVAILABLE", "无法解析受管资源子目录：", resolved.error()));
    if (!path_is_inside(*resolved, parent))
        return std::unexpected(unsafe_directory("受管资源子目录离开了资源根目录。"));
    return std::move(*resolved);
}

// Into `bytes`, whose memory is reused: a store checks each file it writes twice.
ApiResult<void> read_regular_resource_file(const fs::path& path, std::uint64_t byte_size, std::string& bytes) {
    auto entry = platform::inspect_entry(path);
    if (!entry) return std::unexpected(io_error("RESOURCE_FILE_UNAVAILABLE", "无法读取图片资源信息：", entry.error()));
    if (entry->kind != platform::EntryKind::regular || entry->size != byte_size)
        return std::unexpected(
            api_error("RESOURCE_FILE_INVALID", "图片资源不是安全的普通文件，或文件大小与数据库不一致。"));
    // One byte more than expected, so that a file that grew since is noticed without reading it all.
    auto read = platform::read_file_prefix_into(path, static_cast<std::size_t>(byte_size) + 1, bytes);
    if (!read) {
        const bool opening = read.error().stage == platform::ReadFailure::Stage::open;
        return std::unexpected(io_error("RESOURCE_FILE_UNAVAILABLE",
                                        opening ? "无法打开图片资源：" : "读取图片资源失败：", read.error().code));
    }
    if (bytes.size() != byte_size)
        return std::unexpected(api_error("RESOURCE_FILE_SIZE_MISMATCH", "图片资源读取大小与数据库记录不一致。"));
    return {};
}

bool digest_matches(std::span<const std::uint8_t> expected, std::string_view bytes) {
    const base::Sha256Digest actual = base::sha256_of_bytes(bytes);
    return expected.size() == actual.size() && std::equal(actual.begin(), actual.end(), expected.begin());
}

ApiResult<void> verify_resource_file(const fs::path& path, std::span<const std::uint8_t> digest,
                                     std::uint64_t byte_size, std::string& scratch) {
    RETURN_IF_ERROR(read_regular_resource_file(path, byte_size, scratch));
    if (!digest_matches(digest, scratch))
        return std::unexpected(api_error("RESOURCE_FILE_HASH_MISMATCH", "图片资源文件哈希校验失败。"));
    return {};
}

// The batch folder with whatever it holds; failures are ignored, the error already on its way
// matters more.
void remove_batch_folder(const fs::path& staging, const std::string& batch) {
    auto folder = platform::DirectoryHandle::open(staging);
    if (!folder) return;
    if (auto inner = folder->open_directory(batch)) {
        if (auto names = inner->entry_names())
            for (const std::string& name : *names) (void)inner->remove_file(name);
    }
    (void)folder->remove_directory(batch);
}

ApiResult<void> store_one_image(const NewImageResource& image, const fs::path& images, const fs::path& batch,
                                platform::FileOps& files, std::string& scratch) {
    ASSIGN_OR_RETURN(const fs::path shard, ensure_managed_subdirectory(images, image.sha256_hex.substr(0, 2), files));
    const fs::path target = shard / (image.sha256_hex + "." + std::string(managed_image_extension(image.mime_type)));
    if (auto present = platform::inspect_entry(target)) {
        return verify_resource_file(target, image.digest, image.byte_size, scratch);
    } else if (!is_not_found(present.error())) {
        return std::unexpected(io_error("RESOURCE_PATH_CHECK_FAILED", "无法检查图片资源路径：", present.error()));
    }
    const fs::path partial = batch / (image.sha256_hex + ".partial");
    if (auto wrote = platform::write_new_file(partial, image.bytes); !wrote) {
        using Stage = platform::WriteFailure::Stage;
        switch (wrote.error().stage) {
            case Stage::create:
                return std::unexpected(
                    io_error("RESOURCE_STAGING_WRITE_FAILED", "无法创建图片暂存文件：", wrote.error().code));
            case Stage::flush:
                return std::unexpected(
                    io_error("RESOURCE_STAGING_FLUSH_FAILED", "无法把图片暂存文件完整写入磁盘：", wrote.error().code));
            default:
                return std::unexpected(
                    io_error("RESOURCE_STAGING_WRITE_FAILED", "无法写入图片暂存文件：", wrote.error().code));
        }
    }
    RETURN_IF_ERROR(verify_resource_file(partial, image.digest, image.byte_size, scratch));
    std::error_code moved = files.rename(partial, target);
    // The new name must reach the disk before a row can point at it.
    if (!moved) moved = files.sync_directory(shard);
    if (moved) return std::unexpected(io_error("RESOURCE_COMMIT_FAILED", "无法把图片提交到受管资源目录：", moved));
    return verify_resource_file(target, image.digest, image.byte_size, scratch);
}

}  // namespace

std::string_view managed_image_extension(std::string_view mime_type) {
    return mime_type == "image/png" ? "png" : "jpg";
}

std::string managed_image_rel_path(std::string_view sha256_hex, std::string_view mime_type) {
    std::string path = "images/";
    path.append(sha256_hex.substr(0, 2))
        .append("/")
        .append(sha256_hex)
        .append(".")
        .append(managed_image_extension(mime_type));
    return path;
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
    auto at = path.begin();
    for (const fs::path& component : folder) {
        if (at == path.end() || *at != component) return false;
        ++at;
    }
    return true;
}

ApiResult<void> store_managed_image_file(const db::DataRootPaths& paths, std::span<const NewImageResource> images,
                                         platform::FileOps& files) {
    if (images.empty()) return {};
    ASSIGN_OR_RETURN(const fs::path resources, resolve_managed_directory(paths.resources_dir, kResourcesLabel));
    ASSIGN_OR_RETURN(const fs::path staging, resolve_managed_directory(paths.staging_dir, kStagingLabel));
    if (!path_is_inside(staging, resources))
        return std::unexpected(api_error("RESOURCE_STAGING_UNSAFE", "资源暂存目录不在受管资源目录内。"));
    const std::string batch_name = base::new_uuid_v7();
    const fs::path batch = staging / batch_name;
    std::error_code created;
    if (!fs::create_directory(batch, created) && !created) created = std::make_error_code(std::errc::file_exists);
    if (created) return std::unexpected(io_error("RESOURCE_STAGING_CREATE_FAILED", "无法创建图片暂存目录：", created));
    const auto stored = [&]() -> ApiResult<void> {
        ASSIGN_OR_RETURN(const fs::path images_dir, ensure_managed_subdirectory(resources, "images", files));
        std::string scratch;
        for (const NewImageResource& image : images)
            RETURN_IF_ERROR(store_one_image(image, images_dir, batch, files, scratch));
        return {};
    }();
    if (!stored) {
        remove_batch_folder(staging, batch_name);
        return stored;
    }
    if (auto removed = platform::remove_empty_directory(batch); !removed) {
        remove_batch_folder(staging, batch_name);
        return std::unexpected(
            io_error("RESOURCE_STAGING_CLEANUP_FAILED", "图片已保存，但暂存目录无法清理：", removed.error()));
    }
    return {};
}

ApiResult<std::string> read_managed_resource_file(const fs::path& resources_dir, std::string_view storage_rel_path,
                                                  std::span<const std::uint8_t> digest, std::uint64_t byte_size) {
    const auto path_unsafe = [] {
        return std::unexpected(api_error("RESOURCE_PATH_UNSAFE", "数据库中的图片资源路径不安全。"));
    };
    if (storage_rel_path.empty() ||
        storage_rel_path.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos ||
        storage_rel_path.front() == '/')
        return path_unsafe();
    bool first = true;
    for (std::size_t at = 0; at <= storage_rel_path.size();) {
        const std::size_t end = std::min(storage_rel_path.find('/', at), storage_rel_path.size());
        const std::string_view component = storage_rel_path.substr(at, end - at);
        if (component == ".." || (first && component == ".")) return path_unsafe();
        first = false;
        at = end + 1;
    }
    ASSIGN_OR_RETURN(const fs::path resources, resolve_managed_directory(resources_dir, kResourcesLabel));
    auto resolved = platform::canonical_path(resources / storage_rel_path);
    if (!resolved)
        return std::unexpected(missing_file_error(
            "RESOURCE_FILE_UNAVAILABLE", "图片资源文件无法访问：", resolved.error(),
            "图片文件已不在数据文件夹中（可能被移动或删除）。请把它放回原处，或删除这张图片后重新插入。"));
    if (!path_is_inside(*resolved, resources))
        return std::unexpected(api_error("RESOURCE_PATH_UNSAFE", "图片资源路径离开了受管资源目录。"));
    std::string bytes;
    RETURN_IF_ERROR(read_regular_resource_file(*resolved, byte_size, bytes));
    if (!digest_matches(digest, bytes))
        return std::unexpected(api_error("RESOURCE_FILE_HASH_MISMATCH", "图片资源文件与数据库记录不一致。"));
    return bytes;
}

std::expected<void, std::error_code> write_file_via_temporary(const fs::path& temporary, std::string_view bytes,
                                                              const fs::path& final, platform::FileOps& files) {
    if (auto wrote = platform::write_new_file(temporary, bytes); !wrote) return std::unexpected(wrote.error().code);
    if (std::error_code moved = files.rename(temporary, final)) return std::unexpected(moved);
    return {};
}

ApiError resource_file_unavailable(const std::error_code& error) {
    return io_error("RESOURCE_FILE_UNAVAILABLE", "无法创建图片资源目录：", error);
}

ApiError resource_file_unavailable_3(const std::error_code& error) {
    return io_error("RESOURCE_FILE_UNAVAILABLE", "云端图片无法安全保存：", error);
}

ApiError resource_file_unavailable_4(const std::error_code& error) {
    return io_error("RESOURCE_FILE_UNAVAILABLE", "本地图片资源无法读取：", error);
}

}  // namespace kevrano::api
