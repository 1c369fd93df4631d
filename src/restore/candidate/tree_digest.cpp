/*
 * Reduces a candidate folder to one digest that depends on names, kinds, sizes and contents, and
 * on nothing else such as times or the root's own location. A recursive walk first gathers the
 * entries and refuses links and special files; the list is then sorted and fed to a single
 * SHA-256, file contents included. The walk must finish before hashing starts, because the sort
 * needs the whole list.
 */
#include "restore/candidate/tree_digest.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/file_digest.hpp"
#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "platform/descriptor.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"
#include "restore/workflow/state_files.hpp"

#include <fcntl.h>

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "kevrano-restore-candidate-tree-v1";

// Byte order of UTF-8 text, shorter prefix first.
bool byte_less(std::string_view a, std::string_view b) {
    // Compared as unsigned bytes: where plain char is signed, 0xE4 would be negative and sort
    // before "a".
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// Works on the text of the paths alone, without asking the file system. The empty test must come
// first, as an empty path has no first component to compare with "..". Names that are not UTF-8
// are refused rather than altered.
RestoreResult<std::string> relative_text(const fs::path& root, const fs::path& entry) {
    const fs::path relative = entry.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        return restore_failure(RestoreFault::candidate_path_invalid, "恢复候选条目超出受控根目录。");
    }
    std::string joined;
    for (const auto& component : relative) {
        const std::string text = component.string();
        if (!base::is_valid_utf8(text)) {
            return restore_failure(RestoreFault::candidate_path_invalid, "恢复候选路径包含无法安全记录的字符。");
        }
        if (!joined.empty()) joined.push_back('/');
        joined += text;
    }
    return joined;
}

RestoreResult<void> feed_file(base::Sha256& sha, const CandidateEntry& entry) {
    auto before = platform::inspect_entry(entry.absolute_path);
    if (!before) return std::unexpected(restore_io_error("无法检查恢复候选文件", before.error()));
    if (before->kind != platform::EntryKind::regular) {
        return restore_failure(RestoreFault::candidate_file_invalid, "恢复候选摘要中出现了非普通文件。");
    }
    // The size goes in ahead of the contents and marks where they end, so bytes cannot shift
    // between one record and the next unnoticed.
    base::add_u64_le(sha, before->size);
    const int fd = ::open(entry.absolute_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(restore_io_error("无法读取恢复候选文件", {errno, std::generic_category()}));
    platform::Descriptor file(fd);
    if (auto read = base::FileDigestReader(file.get(), sha).read_rest(); !read) {
        return std::unexpected(restore_io_error("无法读取恢复候选文件", read.error()));
    }
    // The size already hashed must still hold after the read; a file that grew or shrank meanwhile
    // fails as changed.
    auto after = platform::inspect_entry(entry.absolute_path);
    if (!after) return std::unexpected(restore_io_error("无法复检恢复候选文件", after.error()));
    if (after->kind != platform::EntryKind::regular || after->size != before->size) {
        return restore_failure(RestoreFault::candidate_changed, "恢复候选文件在生成摘要时发生变化。");
    }
    return {};
}

}  // namespace

// `root` stays the same through the recursion so that names remain relative to the top, while
// `directory` descends. On failure `entries` is left partly filled.
RestoreResult<void> collect_candidate_entries(const fs::path& root, const fs::path& directory,
                                              std::vector<CandidateEntry>& entries) {
    if (auto real = check_restore_real_directory(directory, "恢复候选目录"); !real) return real;
    auto handle = platform::DirectoryHandle::open(directory);
    if (!handle) return std::unexpected(restore_io_error("无法读取恢复候选目录", handle.error()));
    auto names = handle->entry_names();
    if (!names) {
        return std::unexpected(restore_io_error(names.error().while_reading ? "无法枚举恢复候选目录" : "无法读取恢复候选目录",
                                                names.error().code));
    }
    for (const auto& name : *names) {  // already in byte order
        const fs::path path = directory / name;
        auto info = platform::inspect_entry(path);
        if (!info) return std::unexpected(restore_io_error("无法检查恢复候选条目", info.error()));
        if (info->kind == platform::EntryKind::symlink) {
            return restore_failure(RestoreFault::candidate_symlink_rejected, "恢复候选目录包含符号链接或重解析路径。");
        }
        auto relative = relative_text(root, path);
        if (!relative) return std::unexpected(relative.error());
        if (info->kind == platform::EntryKind::directory) {
            entries.push_back({std::move(*relative), path, true});
            if (auto inner = collect_candidate_entries(root, path, entries); !inner) return inner;
        } else if (info->kind == platform::EntryKind::regular) {
            entries.push_back({std::move(*relative), path, false});
        } else {
            return restore_failure(RestoreFault::candidate_file_invalid, "恢复候选目录包含不支持的文件类型。");
        }
    }
    return {};
}

RestoreResult<std::string> hash_restore_candidate_tree(const fs::path& root) {
    if (auto real = check_restore_real_directory(root, "恢复候选根目录"); !real) return std::unexpected(real.error());
    std::vector<CandidateEntry> entries;
    if (auto collected = collect_candidate_entries(root, root, entries); !collected) {
        return std::unexpected(collected.error());
    }
    // The walk's order is not byte order of whole paths. With a folder "a" holding "b" and a file
    // "a.txt" beside it, the walk gives a, a/b, a.txt, but "." sorts before "/", so the digest
    // takes a, a.txt, a/b.
    std::sort(entries.begin(), entries.end(),
              [](const CandidateEntry& a, const CandidateEntry& b) { return byte_less(a.relative_path, b.relative_path); });
    base::Sha256 sha;
    sha.update(kHeader);
    sha.update(std::string_view("\0", 1));
    for (const auto& entry : entries) {
        // The explicit length 2 keeps the zero byte in the tag. A folder's record ends after its
        // path, so an empty folder still changes the digest; a file "a/b" of 5 bytes adds the tag,
        // 3, "a/b", 5 and its contents.
        sha.update(entry.is_directory ? std::string_view("D\0", 2) : std::string_view("F\0", 2));
        base::add_u64_le(sha, entry.relative_path.size());
        sha.update(entry.relative_path);
        if (entry.is_directory) continue;
        if (auto fed = feed_file(sha, entry); !fed) return std::unexpected(fed.error());
    }
    return sha.finish_hex();
}

}  // namespace kevrano::restore
