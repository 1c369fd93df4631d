/*
 * Copies folder trees with proof that each file arrived intact, and reduces a whole data root to
 * one SHA-256 digest with its counts. Both paths rest on hash_data_file: the copy compares the
 * digests of source and copy, and the tree walk feeds each file's digest into a running one. They
 * recurse folder by folder, advance the caller's CopyCounters and stop at the first failure,
 * leaving whatever was already copied in place. The bytes fed to the tree digest and their order
 * form a fixed format; changing either gives another digest for an unchanged tree.
 */
#include "data_move/tree.hpp"

#include <cerrno>
#include <vector>

#include "base/file_digest.hpp"
#include "base/result_macros.hpp"
#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "data_move/checks.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::data_move {

namespace fs = std::filesystem;

namespace {

// The explicit length 21 takes in the closing NUL, which a view built from the bare literal would
// drop after 20 characters.
constexpr std::string_view kDomainPrefix{"kevrano-data-root-v1\0", 21};

DataMoveResult<void> check_recordable_name(std::string_view name) {
    if (!base::is_valid_utf8(name)) {
        return data_move_failure(DataMoveFault::path_invalid, "数据目录包含无法安全记录的文件名。");
    }
    return {};
}

// Nothing may stand at the copy's name yet; only "not found" lets the copy go on.
DataMoveResult<void> check_target_free(const fs::path& target) {
    // Asked for each entry just before it is copied, so a name that appeared since the target was
    // found empty is caught. On a file system that ignores case, the source names "A" and "a"
    // would meet here too.
    auto entry = platform::inspect_entry(target);
    if (entry) {
        return data_move_failure(DataMoveFault::target_collision, "目标目录在复制期间出现同名条目，已停止迁移。");
    }
    if (entry.error() != std::errc::no_such_file_or_directory) {
        return data_move_failure(DataMoveFault::target_check_failed, "无法检查目标数据条目：" + entry.error().message());
    }
    return {};
}

DataMoveResult<void> copy_data_file(platform::FileOps& ops, const fs::path& source, const fs::path& target,
                                    std::uint64_t size, CopyCounters& counters) {
    ASSIGN_OR_RETURN(const auto before, hash_data_file(source));
    if (auto copied = ops.copy_file(source, target)) {
        return std::unexpected(data_move_io_error("无法复制数据文件", copied));
    }
    ASSIGN_OR_RETURN(const auto copy, hash_data_file(target));
    ASSIGN_OR_RETURN(const auto after, hash_data_file(source));
    // The second comparison covers the time after copying: if the source reads A, the copy A and
    // the source then B, the copy matches a state that is already outdated, and the move stops. A
    // change before or during copying shows as `copy` differing from `before`. The file is counted
    // only once all three agree.
    if (before != copy || before != after) {
        return data_move_failure(DataMoveFault::file_changed, "数据文件在复制期间发生变化，已停止切换。");
    }
    counters.add_file(size);
    return {};
}

// The length before the path marks where it ends, so neighbouring fields cannot run into each
// other. For the folder "database\a" the digest receives the two-byte tag, the number 10 as eight
// bytes, lowest first, and then the 10 bytes of the path.
void feed_entry_head(base::Sha256& digest, std::string_view tag, std::string_view relative) {
    digest.update(tag);
    base::add_u64_le(digest, relative.size());
    digest.update(relative);
}

// The entries below `folder` in byte order of their names, each folder's subtree right after
// its own entry; `relative` is the folder's path from the data root, joined by "\".
DataMoveResult<void> hash_data_tree(const fs::path& folder, const std::string& relative, base::Sha256& digest,
                                    CopyCounters& counters) {
    RETURN_IF_ERROR(check_real_directory(folder, "待校验数据目录"));
    ASSIGN_OR_RETURN(const auto names, list_folder_names(folder, "无法读取待校验数据目录", "无法枚举待校验数据目录"));
    for (const std::string& name : names) {
        RETURN_IF_ERROR(check_recordable_name(name));
        if (is_excluded_data_name(name)) continue;
        const fs::path path = folder / name;
        auto entry = platform::inspect_entry(path);
        if (!entry) return std::unexpected(data_move_io_error("无法检查待校验条目", entry.error()));
        const std::string entry_relative = relative + "\\" + name;
        switch (entry->kind) {
            case platform::EntryKind::symlink:
                return data_move_failure(DataMoveFault::symlink_rejected, "数据目录包含符号链接或重解析路径。");
            case platform::EntryKind::directory:
                // The folder is fed before its contents, so even an empty one changes the digest.
                // The length 2 keeps the NUL in the tag, and the letter tells a folder from a file
                // of the same path.
                feed_entry_head(digest, std::string_view("D\0", 2), entry_relative);
                RETURN_IF_ERROR(hash_data_tree(path, entry_relative, digest, counters));
                break;
            case platform::EntryKind::regular: {
                feed_entry_head(digest, std::string_view("F\0", 2), entry_relative);
                base::add_u64_le(digest, entry->size);
                ASSIGN_OR_RETURN(const auto content, hash_data_file(path));
                // The raw 32 bytes of the file's digest stand in for its content, so the part
                // after the path has the same length for each file, whatever its size.
                digest.update(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
                counters.add_file(entry->size);
                break;
            }
            case platform::EntryKind::other:
                return data_move_failure(DataMoveFault::file_type_rejected, "数据目录包含不支持的文件类型。");
        }
    }
    return {};
}

}  // namespace

void CopyCounters::add_file(std::uint64_t size) {
    // Saturating keeps huge totals from turning small: with byte_size 10 below the 64-bit maximum,
    // a file of 25 bytes leaves it at the maximum, where plain addition would wrap to 14.
    file_count = base::saturating_add(file_count, std::uint64_t{1});
    byte_size = base::saturating_add(byte_size, size);
}

DataMoveResult<base::Sha256Digest> hash_data_file(const fs::path& path) {
    auto before = platform::inspect_entry(path);
    if (!before) return std::unexpected(data_move_io_error("无法检查数据文件", before.error()));
    if (before->kind != platform::EntryKind::regular) {
        return data_move_failure(DataMoveFault::file_invalid, "待校验条目不是安全的普通文件。");
    }
    auto file = platform::open_regular_file(path);
    if (!file) return std::unexpected(data_move_io_error("无法读取数据文件", file.error().code));
    auto digest = base::sha256_of_open_file(file->get());
    if (!digest) return std::unexpected(data_move_io_error("无法读取数据文件", digest.error()));
    // Inspects the path again, not the open file, so a link or folder put in its place during the
    // read is noticed as well as a changed size.
    auto after = platform::inspect_entry(path);
    if (!after) return std::unexpected(data_move_io_error("无法复检数据文件", after.error()));
    if (after->kind == platform::EntryKind::directory || after->kind == platform::EntryKind::symlink ||
        after->size != before->size) {
        return data_move_failure(DataMoveFault::file_changed, "数据文件在生成摘要时发生变化。");
    }
    return *digest;
}

DataMoveResult<void> copy_data_tree(platform::FileOps& ops, const fs::path& source, const fs::path& target,
                                    const std::optional<std::string>& skip, CopyCounters& counters) {
    ASSIGN_OR_RETURN(const auto names, list_folder_names(source, "无法读取待复制目录", "无法读取待复制条目"));
    for (const std::string& name : names) {
        RETURN_IF_ERROR(check_recordable_name(name));
        // An empty `skip` equals no name, so nothing extra is left out. A set one matches the bare
        // name, not a path, and drops a folder with everything below it.
        if (is_excluded_data_name(name) || name == skip) continue;
        const fs::path from = source / name;
        const fs::path to = target / name;
        RETURN_IF_ERROR(check_target_free(to));
        auto entry = platform::inspect_entry(from);
        if (!entry) return std::unexpected(data_move_io_error("无法检查待复制条目", entry.error()));
        if (entry->kind == platform::EntryKind::symlink) {
            return data_move_failure(DataMoveFault::symlink_rejected, "数据目录包含符号链接或重解析路径，已停止迁移。");
        }
        if (entry->kind == platform::EntryKind::directory) {
            // Made before descending, because the recursive call expects its target to exist;
            // empty folders are carried over this way too.
            if (auto created = ops.create_directory(to)) {
                return std::unexpected(data_move_io_error("无法创建目标子目录", created));
            }
            RETURN_IF_ERROR(copy_data_tree(ops, from, to, skip, counters));
            continue;
        }
        RETURN_IF_ERROR(copy_data_file(ops, from, to, entry->size, counters));
    }
    return {};
}

DataMoveResult<DataRootTreeDigest> hash_data_root_tree(const fs::path& root) {
    base::Sha256 digest;
    digest.update(kDomainPrefix);
    CopyCounters counters;
    for (std::string_view component : kDataRootComponents) {
        // The component gets no entry of its own; its name enters the digest as the start of each
        // path below it, such as "database\kevrano.sqlite3". The root's path is never fed, and the
        // order of kDataRootComponents is part of the result.
        RETURN_IF_ERROR(hash_data_tree(root / component, std::string(component), digest, counters));
    }
    return DataRootTreeDigest{digest.finish_hex(), counters.file_count, counters.byte_size};
}

}  // namespace kevrano::data_move
