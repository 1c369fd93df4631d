/*
 * Turns a folder on disk into a list of files to back up, each with the name it will have in the
 * archive. collect_backup_sources walks the tree with a stack of its own instead of recursion,
 * skips what is_work_file matches, and uses path_below to keep paths inside the root and
 * backup_archive_name to build and check each name. Results are appended to the caller's list, so
 * several roots can share it; after an error it still holds the files found so far.
 */
#include "backup/archive/sources.hpp"

#include <algorithm>

#include "backup/archive/names.hpp"
#include "base/unicode_text.hpp"
#include "db/working_files.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;

std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A folder left out is not entered, so the entry's own name is the one to look at.
bool is_work_file(const fs::path& relative, std::string_view top_name) {
    const std::string own = relative.filename().native();
    if (db::is_working_file_name(own)) return true;
    // Under "resources" the first component alone decides from here on, so everything inside a
    // ".staging" folder is left out. For other top names the two patterns apply to direct
    // children: ".kx-import-1.partial" is matched, "a/.kx-import-1.partial" is not.
    const std::string first = relative.begin()->native();
    if (!base::is_valid_utf8(first)) return false;
    if (top_name == "resources") return lower_ascii(first) == ".staging";
    if (std::distance(relative.begin(), relative.end()) != 1) return false;
    const std::string name = lower_ascii(first);
    if (name.size() <= 10) return false;
    return (name.starts_with(".kx-import-") && name.ends_with(".partial")) ||
           (name.starts_with(".kx-delete-") && name.ends_with(".tombstone"));
}

}  // namespace

// Compares whole components, not characters, so "/a/bc" is not below "/a/b". A path equal to the
// root gives an empty path, which still counts as a success; no value means outside.
std::optional<fs::path> path_below(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

// With the top name "resources", the relative path "img/a.png" becomes "resources/img/a.png".
// UTF-8 is tested here because the entry name check does not test it.
ArchiveResult<std::string> backup_archive_name(const fs::path& relative_path, std::string_view top_name,
                                               const BackupLimits& limits) {
    std::string name(top_name);
    for (const fs::path& component : relative_path) {
        const std::string& text = component.native();
        if (text.empty() || text == "." || text == ".." || text == "/")
            return std::unexpected(
                archive_path_invalid_input("source relative path contains an unsafe component: ", relative_path));
        if (!base::is_valid_utf8(text))
            return std::unexpected(archive_path_invalid_input("source filename is not valid UTF-8: ", relative_path));
        name += '/';
        name += text;
    }
    if (auto checked = check_archive_entry_name(name, limits); !checked) return std::unexpected(checked.error());
    return name;
}

ArchiveResult<void> collect_backup_sources(const fs::path& root, std::string_view top_name, BackupFileRole role,
                                           const BackupLimits& limits, std::vector<BackupSourceFile>& sources) {
    const std::string top(top_name);
    if (!root.native().starts_with('/')) return std::unexpected(archive_path_not_absolute(top, root));
    auto info = platform::inspect_entry(root);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect " + top + " directory ", root, info.error()));
    if (info->kind != platform::EntryKind::directory)
        return std::unexpected(archive_path_invalid_input(top + " source must be a real directory: ", root));
    // The root itself is a real directory by now, but a folder above it may be a link. Resolving
    // it once gives a fixed base for the comparisons below.
    auto canonical_root = platform::canonical_path(root);
    if (!canonical_root)
        return std::unexpected(
            archive_path_io_error("cannot canonicalize " + top + " directory ", root, canonical_root.error()));
    std::vector<fs::path> stack{*canonical_root};
    std::uint64_t seen = 0;
    while (!stack.empty()) {
        const fs::path folder = std::move(stack.back());
        stack.pop_back();
        auto handle = platform::DirectoryHandle::open(folder);
        if (!handle) return std::unexpected(archive_path_io_error("cannot read backup source ", folder, handle.error()));
        auto names = handle->entry_names();
        if (!names) {
            const auto* prefix = names.error().while_reading ? "cannot enumerate backup source " : "cannot read backup source ";
            return std::unexpected(archive_path_io_error(prefix, folder, names.error().code));
        }
        std::vector<fs::path> subfolders;
        for (const std::string& name : *names) {
            const fs::path path = folder / name;
            auto relative = path_below(path, *canonical_root);
            if (!relative) return std::unexpected(archive_path_invalid_input("backup source escaped its root: ", path));
            if (is_work_file(*relative, top_name)) continue;
            // Folders count as well as files, skipped work files do not, and the count starts
            // again for each root.
            if (++seen > limits.max_entries)
                return std::unexpected(archive_limit_error(top + " source entries", limits.max_entries, seen));
            // The added one is the top name, which makes this the same measure as in the entry
            // name check. "a/b.txt" has depth 3, and folders are held to the limit too.
            const auto depth = static_cast<std::uint64_t>(std::distance(relative->begin(), relative->end())) + 1;
            if (depth > limits.max_source_depth)
                return std::unexpected(archive_path_rejected("backup source is nested too deeply: ", path));
            auto entry = platform::inspect_entry(path);
            if (!entry) return std::unexpected(archive_path_io_error("cannot inspect backup source ", path, entry.error()));
            if (entry->kind == platform::EntryKind::symlink)
                return std::unexpected(archive_path_invalid_input("backup sources cannot contain symbolic links: ", path));
            if (entry->kind == platform::EntryKind::directory) {
                subfolders.push_back(path);
                continue;
            }
            // Counts the file about to be added and one entry more. With a limit of 50000, the
            // list can grow to 49999 files, over all roots that share it.
            if (sources.size() + 2 > limits.max_entries)
                return std::unexpected(archive_limit_error("archive entries", limits.max_entries, sources.size() + 2));
            // The symlink test above covers the last component alone. Resolving the whole path
            // also catches a parent folder that has become a link since it was listed.
            auto canonical = platform::canonical_path(path);
            if (!canonical)
                return std::unexpected(archive_path_io_error("cannot canonicalize backup source ", path, canonical.error()));
            if (!path_below(*canonical, *canonical_root))
                return std::unexpected(archive_path_invalid_input("backup source resolves outside its root: ", path));
            auto archive_name = backup_archive_name(*relative, top_name, limits);
            if (!archive_name) return std::unexpected(archive_name.error());
            sources.push_back({std::move(*archive_name), std::move(*canonical), role, entry->size, entry->inode,
                               entry->modified_ns});
        }
        // The stack hands back the last folder pushed, so reversing makes the first listed
        // subfolder the next one visited. A folder's own files are added before those of its
        // subfolders.
        std::ranges::reverse(subfolders);
        for (auto& subfolder : subfolders) stack.push_back(std::move(subfolder));
    }
    return {};
}

}  // namespace kevrano::backup
