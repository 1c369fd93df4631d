/*
 * Guards the folder that a restore unpacks into, from its acceptance to its cleanup. The canonical
 * root returned by the first check is the form the other functions expect, since they compare it
 * by components with a freshly resolved path. For a file, the entry name is joined to that root
 * and its parent folders are then prepared before anything is written there. No state is kept
 * between calls, so the checks look at the disk again rather than rely on an earlier answer.
 */
#include "backup/archive/staging.hpp"

#include "backup/archive/sources.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;
using platform::EntryKind;

// An empty rest means that both paths are the same: "/s" against "/s" leaves nothing and is true,
// while "/s/x" against "/s" leaves "x" and is false.
bool same_components(const fs::path& a, const fs::path& b) {
    auto rest = path_below(a, b);
    return rest && rest->empty();
}

// Looks at the root in two ways, because the entry kind describes only the last component. If a
// folder above it were swapped for a link, `root` could still be a directory, but its canonical
// path would differ.
ArchiveResult<void> recheck_root(const fs::path& root) {
    auto info = platform::inspect_entry(root);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect restore staging root ", root, info.error()));
    if (info->kind != EntryKind::directory)
        return std::unexpected(archive_path_rejected("restore staging root changed into a link or non-directory: ", root));
    auto canonical = platform::canonical_path(root);
    if (!canonical)
        return std::unexpected(archive_path_io_error("cannot re-check restore staging root ", root, canonical.error()));
    if (!same_components(*canonical, root))
        return std::unexpected(archive_path_rejected("restore staging root changed while extracting: ", root));
    return {};
}

// Accepts an existing directory or creates one level. The parent must already exist, which holds
// because the caller walks from the root downwards. Both cases end with the check that the folder
// resolves inside `root`.
ArchiveResult<void> ensure_folder(const fs::path& root, const fs::path& folder) {
    auto info = platform::inspect_entry(folder);
    if (info && info->kind != EntryKind::directory)
        return std::unexpected(archive_path_rejected("restore parent is not a real directory: ", folder));
    // Only a missing entry leads on to creation. Another failure, such as denied access, does not
    // tell what is there.
    if (!info && info.error() != std::errc::no_such_file_or_directory)
        return std::unexpected(archive_path_io_error("cannot inspect restore directory ", folder, info.error()));
    if (!info) {
        const fs::path parent = folder.parent_path();
        // The parent of "/" is "/" itself, so the comparison catches a path that has no level
        // above it.
        if (parent.empty() || parent == folder)
            return std::unexpected(archive_rejected_error("restore directory has no verified parent"));
        // The parent is resolved before the folder is made. The check at the end would come too
        // late here, as a new folder would already exist outside the root.
        auto canonical_parent = platform::canonical_path(parent);
        if (!canonical_parent)
            return std::unexpected(
                archive_path_io_error("cannot re-check restore parent before creating ", folder, canonical_parent.error()));
        if (!path_below(*canonical_parent, root))
            return std::unexpected(archive_path_rejected("restore parent resolves outside the staging root: ", parent));
        std::error_code made;
        std::filesystem::create_directory(folder, made);
        if (made) return std::unexpected(archive_path_io_error("cannot create restore directory ", folder, made));
    }
    auto canonical = platform::canonical_path(folder);
    if (!canonical)
        return std::unexpected(archive_path_io_error("cannot canonicalize restore directory ", folder, canonical.error()));
    if (!path_below(*canonical, root))
        return std::unexpected(archive_path_rejected("restore directory resolves outside the staging root: ", folder));
    return {};
}

// Removes the sub-folder `name` of `folder` with everything in it; links inside go as links.
std::error_code remove_tree(const platform::DirectoryHandle& folder, const std::string& name) {
    // Works depth first through directory handles and entry names, not full paths. An empty error
    // code means success; the first failure stops the walk, and what was removed before it stays
    // removed.
    auto inner = folder.open_directory(name);
    if (!inner) return inner.error();
    auto names = inner->entry_names();
    if (!names) return names.error().code;
    for (const std::string& child : *names) {
        auto info = inner->inspect_entry(child);
        if (!info) return info.error();
        if (info->kind == EntryKind::directory) {
            if (auto removed = remove_tree(*inner, child)) return removed;
        } else if (auto removed = inner->remove_file(child); !removed) {
            return removed.error();
        }
    }
    // The loop has emptied the folder by now, which removing a directory requires.
    auto removed = folder.remove_directory(name);
    return removed ? std::error_code() : removed.error();
}

}  // namespace

// Changes nothing on disk. The result can differ from `path` when a folder above it is a link, so
// later calls must be given the result and not the path that was passed in.
ArchiveResult<fs::path> check_restore_staging_directory(const fs::path& path) {
    if (!path.native().starts_with('/')) return std::unexpected(archive_path_not_absolute("restore staging directory", path));
    auto info = platform::inspect_entry(path);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect restore staging directory ", path, info.error()));
    if (info->kind != EntryKind::directory)
        return std::unexpected(archive_path_invalid_input(
            "restore staging path must be an existing real directory, not a link: ", path));
    auto handle = platform::DirectoryHandle::open(path);
    if (!handle) return std::unexpected(archive_path_io_error("cannot read restore staging directory ", path, handle.error()));
    auto names = handle->entry_names();
    if (!names) return std::unexpected(archive_path_io_error("cannot read restore staging directory ", path, names.error().code));
    if (!names->empty()) return std::unexpected(archive_path_invalid_input("restore staging directory must be empty: ", path));
    auto canonical = platform::canonical_path(path);
    if (!canonical)
        return std::unexpected(archive_path_io_error("cannot canonicalize restore staging directory ", path, canonical.error()));
    return *canonical;
}

// Joins text only and does not touch the disk. With root "/s", "a/bc" gives "/s/a" and then
// "/s/a/bc". A piece never holds a slash, so appending it cannot replace the root as an absolute
// path would.
fs::path staging_entry_path(const fs::path& root, std::string_view entry_name) {
    fs::path path = root;
    std::size_t start = 0;
    for (;;) {
        const auto end = entry_name.find('/', start);
        path /= std::string(entry_name.substr(start, end == std::string_view::npos ? entry_name.npos : end - start));
        if (end == std::string_view::npos) return path;
        start = end + 1;
    }
}

// Makes the folders above `destination`, not the file itself. Calling it again for a second file
// in the same folder is fine, since existing directories are accepted.
ArchiveResult<void> prepare_restore_destination(const fs::path& root, const fs::path& destination) {
    if (auto checked = recheck_root(root); !checked) return checked;
    if (!destination.has_parent_path())
        return std::unexpected(archive_path_invalid_input("restore destination has no parent: ", destination));
    // For a file directly in the root the rest is empty, so the loop below does not run.
    auto relative = path_below(destination.parent_path(), root);
    if (!relative)
        return std::unexpected(archive_path_rejected("restore destination escaped the staging directory: ", destination));
    fs::path current = root;
    for (const fs::path& component : *relative) {
        const auto& text = component.native();
        if (text.empty() || text == "." || text == ".." || text == "/")
            return std::unexpected(
                archive_path_rejected("restore destination contains an unsafe component: ", destination));
        current /= component;
        if (auto made = ensure_folder(root, current); !made) return made;
    }
    return {};
}

// Empties the root but keeps the folder itself. It stops at the first failure, so an error can
// leave some of the content in place.
ArchiveResult<void> clean_restore_staging_directory(const fs::path& root) {
    auto info = platform::inspect_entry(root);
    if (!info) return std::unexpected(archive_path_io_error("cannot inspect restore staging directory ", root, info.error()));
    if (info->kind != EntryKind::directory)
        return std::unexpected(
            archive_path_rejected("refusing to clean a staging path that became a link or non-directory: ", root));
    auto canonical = platform::canonical_path(root);
    if (!canonical)
        return std::unexpected(archive_path_io_error("cannot re-check restore staging directory ", root, canonical.error()));
    if (!same_components(*canonical, root))
        return std::unexpected(
            archive_path_rejected("refusing to clean a staging directory that changed identity: ", root));
    // Opened only after the root has passed its checks; the listing and the removals then go
    // through this one handle.
    auto handle = platform::DirectoryHandle::open(root);
    if (!handle) return std::unexpected(archive_path_io_error("cannot clean restore staging directory ", root, handle.error()));
    auto names = handle->entry_names();
    if (!names) {
        const auto* prefix = names.error().while_reading ? "cannot enumerate restore staging directory "
                                                         : "cannot clean restore staging directory ";
        return std::unexpected(archive_path_io_error(prefix, root, names.error().code));
    }
    for (const std::string& name : *names) {
        // The full path serves the messages only; the handle works with `name`.
        const fs::path item = root / name;
        auto entry = handle->inspect_entry(name);
        if (!entry)
            return std::unexpected(archive_io_error("cannot inspect " + display_path(item) + " while cleaning", entry.error()));
        // Collects the outcome of either branch and stays empty when the removal succeeded.
        std::error_code removed;
        if (entry->kind == EntryKind::directory) {
            removed = remove_tree(*handle, name);
        } else if (auto gone = handle->remove_file(name); !gone) {
            removed = gone.error();
        }
        if (removed) return std::unexpected(archive_io_error(std::string("cannot remove ") + display_path(item) + " while cleaning", removed));
    }
    return {};
}

}  // namespace kevrano::backup
