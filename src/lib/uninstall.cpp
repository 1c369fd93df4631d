/*
 * Registers a data root for uninstalling and later deletes the managed data in it. Registration
 * writes one ownership id in two places, a marker inside the root and a record outside it that
 * names the root. Deletion goes ahead only when both are valid and their ids agree. It then works
 * through an opened handle of the root, checks the managed folders completely before removing
 * anything, and takes away the marker only after those folders. Failures travel up as the text of
 * the first problem met.
 */
#include "lib/uninstall.hpp"

#include <system_error>
#include <vector>

#include "base/ids.hpp"
#include "base/unicode_text.hpp"
#include "platform/directory_handle.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::lib {

namespace fs = std::filesystem;

namespace {

using platform::EntryKind;
using Checked = std::expected<void, std::string>;

// The parts are copied into one string before the call returns, so temporaries such as an error's
// message may be passed. The result converts to any std::expected whose error is a string,
// whatever its value type.
template <class... Parts>
std::unexpected<std::string> fail(const Parts&... parts) {
    std::string text;
    (text.append(std::string_view(parts)), ...);
    return std::unexpected(std::move(text));
}

std::unexpected<std::string> fail_with(std::string_view head, const std::error_code& error) {
    return fail(head, error.message());
}

// Shared by the marker and the record, so both obey the same rules. The schema version must be
// exactly 1; a file with version 2 is refused, not read as far as possible.
bool identity_valid(std::uint32_t schema_version, std::string_view bundle_id, std::string_view ownership_id) {
    return schema_version == 1 && bundle_id == kBundleId && base::parse_uuid(ownership_id).has_value();
}

// `root` must already be canonical, because the parent is compared for equality. With root
// /data/vazo, a subfolder that resolves to /mnt/x/database has the parent /mnt/x and is refused.
Checked check_registered_folder(const fs::path& root, std::string_view name) {
    const std::string quoted = "“" + std::string(name) + "”";
    auto entry = platform::inspect_entry(root / name);
    if (!entry) return fail("题库数据目录缺少受管子目录", quoted, "：" + entry.error().message());
    if (entry->kind != EntryKind::directory) return fail("题库受管子目录", quoted, "不是安全的普通目录。");
    auto canonical = platform::canonical_path(root / name);
    if (!canonical) return fail("无法解析题库受管子目录", quoted, "：" + canonical.error().message());
    if (canonical->parent_path() != root) return fail("题库受管子目录", quoted, "超出数据根目录。");
    return {};
}

// Runs before the marker is written, so a folder without a non-empty database file is never marked
// as ours.
Checked check_database_file(const fs::path& root) {
    auto entry = platform::inspect_entry(root / "database" / "kevrano.sqlite3");
    if (!entry) return fail_with("题库数据目录缺少数据库文件：", entry.error());
    if (entry->kind != EntryKind::regular || entry->size == 0) return fail("题库数据库文件不是安全且非空的普通文件。");
    return {};
}

// The root's marker, which must be safe to read, well formed and ours.
std::expected<DataRootMarker, std::string> read_valid_marker(const fs::path& root) {
    auto bytes = read_safe_regular_file(root / kDataRootMarkerName, "题库数据目录标记");
    if (!bytes) return std::unexpected(bytes.error());
    auto marker = read_data_root_marker(*bytes);
    if (!marker) return fail("题库数据目录标记格式无效：", marker.error());
    if (!marker_identity_valid(*marker)) return fail("题库数据目录标记身份无效。");
    return marker;
}

// The ownership id of the root's marker, creating the marker when there is none.
std::expected<std::string, std::string> ensure_marker(const fs::path& root) {
    const fs::path marker_path = root / kDataRootMarkerName;
    // Any failure to find it, a dangling link included, means "no marker"; creating the file
    // exclusively then refuses whatever is in the way.
    if (!platform::inspect_target(marker_path)) {
        const DataRootMarker marker{1, std::string(kBundleId), base::new_uuid_v7()};
        if (auto wrote = write_new_file_durably(marker_path, base::codec::to_json_text(marker)); !wrote) {
            return std::unexpected(wrote.error());
        }
        return marker.ownership_id;
    }
    // An existing marker is kept and its id reused, so the id stays the same from start to start.
    // An invalid marker makes the registration fail and is not overwritten.
    auto marker = read_valid_marker(root);
    if (!marker) return std::unexpected(marker.error());
    return marker->ownership_id;
}

// Replaces the last extension, so record.json becomes record.tmp- followed by a new UUID. The
// sibling stays in the same folder, which keeps the later renames within one directory, and the
// fresh UUID keeps it clear of names left by earlier runs.
fs::path sibling_with_extension(const fs::path& path, std::string_view prefix) {
    fs::path sibling = path;
    sibling.replace_extension("." + std::string(prefix) + base::new_uuid_v7());
    return sibling;
}

// Puts the new record in place through a temporary file, keeping the old record under a
// backup name until the new one has its name.
Checked install_record(const fs::path& record_path, std::string_view json) {
    // A missing record is the normal case of a first registration; any other failure to inspect it
    // stops here, before a file has been created.
    auto existing = platform::inspect_entry(record_path);
    if (!existing && existing.error() != std::errc::no_such_file_or_directory) {
        return fail_with("无法检查旧卸载数据目录记录：", existing.error());
    }
    if (existing && existing->kind != EntryKind::regular) return fail("卸载数据目录记录不是安全的普通文件。");

    const fs::path temporary = sibling_with_extension(record_path, "tmp-");
    // The new content is written out in full before the old record is moved, so a failed write
    // leaves the old record under its own name.
    if (auto wrote = write_new_file_durably(temporary, json); !wrote) return wrote;
    const fs::path backup = sibling_with_extension(record_path, "backup-");
    std::error_code ignored;
    bool moved_old = false;
    if (platform::inspect_target(record_path)) {
        std::error_code error;
        fs::rename(record_path, backup, error);
        if (error) {
            fs::remove(temporary, ignored);
            return fail_with("无法暂存旧卸载记录：", error);
        }
        moved_old = true;
    }
    std::error_code error;
    fs::rename(temporary, record_path, error);
    if (error) {
        fs::remove(temporary, ignored);
        // Undoes the first rename, so that a failed replacement ends with the old record back in
        // place. Without an old record there is nothing to put back.
        if (moved_old) fs::rename(backup, record_path, ignored);
        return fail_with("无法启用新卸载记录：", error);
    }
    // A backup that cannot be removed does not fail the registration, since the new record already
    // has its name.
    if (moved_old) fs::remove(backup, ignored);
    // Best effort: the record is complete either way, and the next start writes it again.
    (void)platform::sync_directory(record_path.parent_path());
    return {};
}

// ---- deletion ------------------------------------------------------------------------------
// The walk goes through opened folders and never follows a link: a folder swapped for a link
// after the checks makes opening it fail instead of leading the deletion elsewhere.

// `path` equals `root` or lies below it, compared component by component.
bool within_root(const fs::path& path, const fs::path& root) {
    // Comparing whole components keeps neighbours out: /data/vazo-old begins with the text
    // /data/vazo, but its component vazo-old differs from vazo, so the answer is false. A path
    // shorter than the root also gives false. Nothing is normalized here, so both paths must be
    // canonical.
    auto at = path.begin();
    for (const auto& part : root) {
        if (at == path.end() || *at != part) return false;
        ++at;
    }
    return true;
}

// What each step of the walk is measured against. It is filled once, after the opened root's final
// path has been found equal to `root`, so the path and the mount describe the same folder.
struct ManagedTree {
    fs::path root;              // canonical
    platform::EntryInfo mount;  // the root itself: nothing below may leave its mount
};

// Takes the lookup's result unopened, so a path that cannot be resolved is refused just like one
// outside the root. `shown` serves the messages only and is never used to reach a file.
Checked check_within(const ManagedTree& tree, const std::expected<fs::path, std::error_code>& canonical,
                     const fs::path& shown) {
    if (!canonical) return fail("无法解析受管数据路径“", shown.string(), "”：", canonical.error().message());
    if (!within_root(*canonical, tree.root)) return fail("受管数据路径超出题库数据目录：", shown.string());
    return {};
}

// One entry and, for a folder, everything below it, depth first; the first problem wins.
Checked check_managed_path(const ManagedTree& tree, const platform::DirectoryHandle& parent, const std::string& name,
                           const fs::path& shown) {
    auto entry = parent.inspect_entry(name);
    if (!entry) return fail("无法检查受管数据路径“", shown.string(), "”：", entry.error().message());
    // A mount point is refused like a link: deleting through it would empty another file system.
    if (entry->kind == EntryKind::symlink || !platform::on_same_mount(*entry, tree.mount)) {
        return fail("受管数据路径包含符号链接或重解析点：", shown.string());
    }
    // Everything that is not a folder ends the recursion here: only its location is checked, not
    // its content.
    if (entry->kind != EntryKind::directory) return check_within(tree, parent.entry_final_path(name), shown);
    auto folder = parent.open_directory(name);
    if (!folder) return fail("无法解析受管数据路径“", shown.string(), "”：", folder.error().message());
    // The path is asked of the folder just opened, so the folder that passes this check is the one
    // whose names are listed next.
    if (auto inside = check_within(tree, folder->final_path(), shown); !inside) return inside;
    auto names = folder->entry_names();
    if (!names) {
        if (names.error().while_reading) return fail_with("无法读取受管数据条目：", names.error().code);
        return fail("无法枚举受管数据目录“", shown.string(), "”：", names.error().code.message());
    }
    // `folder` stays open while its children are checked, because each child is looked up by name
    // through it and not by a full path.
    for (const std::string& child : *names) {
        if (auto checked = check_managed_path(tree, *folder, child, shown / child); !checked) return checked;
    }
    return {};
}

// The managed folders present, every one checked through and through.
std::expected<std::vector<std::string>, std::string> managed_folders_to_delete(const ManagedTree& tree,
                                                                               const platform::DirectoryHandle& root) {
    // This pass only reads, so one refused entry in the last folder means that none of the folders
    // is deleted. Missing folders are skipped, which lets a deletion that stopped halfway be run
    // again: if the first folder is gone and the second remains, only the second is returned.
    std::vector<std::string> present;
    for (std::string_view name_view : kManagedFolders) {
        const std::string name(name_view);
        auto entry = root.inspect_entry(name);
        if (!entry && entry.error() == std::errc::no_such_file_or_directory) continue;
        if (!entry) return fail("无法检查受管数据路径“", name, "”：", entry.error().message());
        if (entry->kind != EntryKind::directory) return fail("受管数据路径“", name, "”不是安全的普通目录。");
        if (auto checked = check_managed_path(tree, root, name, tree.root / name); !checked) {
            return std::unexpected(checked.error());
        }
        present.push_back(name);
    }
    return present;
}

bool already_gone(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

// Removes the children first and the folder itself last. The mount is compared again on the opened
// folder, because the earlier check lies some time back and something may have been mounted there
// since.
std::expected<void, std::error_code> remove_tree(const ManagedTree& tree, const platform::DirectoryHandle& parent,
                                                 const std::string& name) {
    auto folder = parent.open_directory(name);
    if (!folder) return std::unexpected(folder.error());
    auto self = folder->inspect();
    if (!self) return std::unexpected(self.error());
    if (!platform::on_same_mount(*self, tree.mount)) {
        return std::unexpected(std::make_error_code(std::errc::cross_device_link));
    }
    auto names = folder->entry_names();
    if (!names) return std::unexpected(names.error().code);
    for (const std::string& child : *names) {
        auto entry = folder->inspect_entry(child);
        // An entry that disappears between listing and inspecting, or between inspecting and
        // removing, counts as removed; any other error stops the walk and leaves the rest in
        // place.
        if (!entry && already_gone(entry.error())) continue;
        if (!entry) return std::unexpected(entry.error());
        // Only a real directory is descended into. A link that turned up after the checks has
        // another kind and goes to remove_file by its name.
        auto removed =
            entry->kind == EntryKind::directory ? remove_tree(tree, *folder, child) : folder->remove_file(child);
        if (!removed && !already_gone(removed.error())) return removed;
    }
    return parent.remove_directory(name);
}

std::expected<platform::DirectoryHandle, std::string> open_checked_root(const fs::path& root) {
    constexpr std::string_view kLabel = "待删除题库数据目录";
    auto handle = platform::DirectoryHandle::open(root);
    if (!handle) return fail("无法检查", kLabel, "：", handle.error().message());
    auto final_path = handle->final_path();
    if (!final_path) return fail("无法复检", kLabel, "：", final_path.error().message());
    // `root` is canonical, so a different final path means that opening led to another folder than
    // the one vouched for. The later deletions go through this handle, not through a path resolved
    // anew.
    if (*final_path != root) return fail(kLabel, "解析后不是安全的普通目录。");
    return std::move(*handle);
}

// The record, checked, and the canonical root that it and the root's marker both vouch for.
std::expected<fs::path, std::string> vouched_data_root(const fs::path& record_path) {
    // Each step needs the one before: a valid record gives the path, the path gives the marker,
    // and the marker's id must equal the record's. A record with id A whose folder now carries a
    // marker with id B is refused. Unlike registration, this never creates a missing marker.
    auto record_bytes = read_safe_regular_file(record_path, "卸载数据目录记录");
    if (!record_bytes) return std::unexpected(record_bytes.error());
    auto record = read_uninstall_record(*record_bytes);
    if (!record) return fail("卸载数据目录记录格式无效：", record.error());
    if (!record_identity_valid(*record)) return fail("卸载数据目录记录身份或路径无效。");
    auto root = check_safe_directory(record->data_root, "待删除题库数据目录");
    if (!root) return std::unexpected(root.error());
    auto marker = read_valid_marker(*root);
    if (!marker) return std::unexpected(marker.error());
    if (marker->ownership_id != record->ownership_id) return fail("卸载记录与题库数据目录标记不匹配，已拒绝删除。");
    return root;
}

// Removing the root is only tidying up: a root the user still keeps files in stays.
Checked remove_root_if_empty(const fs::path& root) {
    auto removed = platform::remove_empty_directory(root);
    if (removed) return {};
    const std::error_code& error = removed.error();
    // POSIX allows a non-empty folder to be reported as either directory_not_empty or file_exists,
    // so both mean that the root stays. A denied permission is also accepted, as the managed data
    // is already gone by then.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
        error == std::errc::directory_not_empty || error == std::errc::file_exists) {
        return {};
    }
    return fail_with("无法收尾题库数据目录：", error);
}

}  // namespace

// Checks the JSON form only. A well-formed marker with a foreign bundle id passes here and is
// caught by marker_identity_valid, so a caller needs both.
std::expected<DataRootMarker, std::string> read_data_root_marker(std::string_view bytes) {
    return base::codec::read_json_text<DataRootMarker>(bytes);
}

std::expected<UninstallDataRootRecord, std::string> read_uninstall_record(std::string_view bytes) {
    return base::codec::read_json_text<UninstallDataRootRecord>(bytes);
}

bool marker_identity_valid(const DataRootMarker& marker) {
    return identity_valid(marker.schema_version, marker.bundle_id, marker.ownership_id);
}

bool record_identity_valid(const UninstallDataRootRecord& record) {
    return identity_valid(record.schema_version, record.bundle_id, record.ownership_id) &&
           fs::path(record.data_root).is_absolute();
}

// Returns the canonical path, and callers must go on with that one, since the later comparisons of
// parents and components depend on it. The first inspection refuses a path that is itself a link;
// the second looks at the resolved folder again.
std::expected<fs::path, std::string> check_safe_directory(const fs::path& path, std::string_view label) {
    auto entry = platform::inspect_entry(path);
    if (!entry) return fail("无法检查", label, "：" + entry.error().message());
    if (entry->kind != EntryKind::directory) return fail(label, "必须是安全的普通目录。");
    auto canonical = platform::canonical_path(path);
    if (!canonical) return fail("无法解析", label, "：" + canonical.error().message());
    // A mounted file system's top folder is the counterpart of a drive root.
    auto at_root = platform::is_file_system_root(*canonical);
    if (!at_root) return fail("无法复检", label, "：" + at_root.error().message());
    if (*at_root) return fail(label, "不能是磁盘或文件系统根目录。");
    auto again = platform::inspect_entry(*canonical);
    if (!again) return fail("无法复检", label, "：" + again.error().message());
    if (again->kind != EntryKind::directory) return fail(label, "解析后不是安全的普通目录。");
    return *canonical;
}

std::expected<std::string, std::string> read_safe_regular_file(const fs::path& path, std::string_view label) {
    auto entry = platform::inspect_entry(path);
    if (!entry) return fail("无法读取", label, "：" + entry.error().message());
    if (entry->kind != EntryKind::regular || entry->size == 0) return fail(label, "必须是安全且非空的普通文件。");
    if (entry->size > kSafeFileLimit) return fail(label, "超过安全大小限制。");
    // The limit is passed again because the file may have grown since it was inspected. A file of
    // exactly kSafeFileLimit bytes is still accepted.
    auto bytes = platform::read_regular_file(path, kSafeFileLimit);
    if (!bytes) return fail("无法读取", label, "：" + bytes.error().message());
    return std::move(*bytes);
}

// Meant for names not yet taken: the caller supplies a fresh one or has found none there. The
// failure's stage picks the message, telling a file that could not be created from one whose
// content could not be made durable.
std::expected<void, std::string> write_new_file_durably(const fs::path& path, std::string_view bytes) {
    auto wrote = platform::write_new_file(path, bytes);
    if (wrote) return {};
    const bool creating = wrote.error().stage == platform::WriteFailure::Stage::create;
    return fail(creating ? "无法创建文件“" : "无法持久化文件“", path.string(), "”：" + wrote.error().code.message());
}

// The root is checked in full before anything is written to it, and the marker comes before the
// record, so a record is installed only for a root whose marker carries the same id. If a later
// step fails, the marker remains and the next registration reuses its id.
std::expected<void, std::string> register_managed_data_root(const fs::path& record_folder, const fs::path& data_root) {
    auto root = check_safe_directory(data_root, "题库数据目录");
    if (!root) return std::unexpected(root.error());
    for (std::string_view name : kRegisteredFolders) {
        if (auto checked = check_registered_folder(*root, name); !checked) return checked;
    }
    if (auto checked = check_database_file(*root); !checked) return checked;
    auto ownership_id = ensure_marker(*root);
    if (!ownership_id) return std::unexpected(ownership_id.error());

    std::error_code error;
    fs::create_directories(record_folder, error);
    if (error) return fail_with("无法创建卸载记录目录：", error);
    if (auto folder = check_safe_directory(record_folder, "卸载记录目录"); !folder) {
        return std::unexpected(folder.error());
    }
    // File names on POSIX systems may hold arbitrary bytes, while JSON text is Unicode. Such a
    // path is refused, since a record with an altered path would no longer name this root.
    if (!base::is_valid_utf8(root->native())) return fail("题库数据目录包含无法安全记录的字符。");
    const UninstallDataRootRecord record{1, std::string(kBundleId), std::move(*ownership_id), root->native()};
    return install_record(record_folder / kUninstallRecordName, base::codec::to_json_text(record));
}

std::expected<void, std::string> delete_managed_data_for_uninstall(const fs::path& record_path) {
    auto root = vouched_data_root(record_path);
    if (!root) return std::unexpected(root.error());
    auto handle = open_checked_root(*root);
    if (!handle) return std::unexpected(handle.error());
    auto root_info = handle->inspect();
    if (!root_info) return fail("无法复检待删除题库数据目录：", root_info.error().message());
    const ManagedTree tree{*root, *root_info};

    // Every managed folder is checked before the first one is removed, so a problem found here
    // leaves the data complete.
    auto doomed = managed_folders_to_delete(tree, *handle);
    if (!doomed) return std::unexpected(doomed.error());
    for (const std::string& name : *doomed) {
        if (auto removed = remove_tree(tree, *handle, name); !removed) {
            return fail("无法删除受管数据目录“", (tree.root / name).string(), "”：", removed.error().message());
        }
    }
    // The marker goes after the folders because a repeated run needs it to be vouched for again:
    // if removing a folder fails above, the marker is still there and the deletion can be retried.
    if (auto removed = handle->remove_file(kDataRootMarkerName); !removed) {
        return fail_with("无法删除题库数据目录标记：", removed.error());
    }
    // The lock file may be missing, so its absence is no error; the marker has been read during
    // this same run and gets no such allowance.
    if (auto removed = handle->remove_file(kDataRootLockName); !removed && !already_gone(removed.error())) {
        return fail_with("无法删除题库数据目录锁文件：", removed.error());
    }
    return remove_root_if_empty(tree.root);
}

// Nothing is returned unless the switch is the first argument, so the caller can carry on.
// Otherwise the value is an exit code: the switch alone (argc 2) gives 2, and the switch with one
// record path (argc 3) gives 0 on success or 1 on failure, without the failure's text.
std::optional<int> run_uninstall_switch(int argc, char** argv) {
    if (argc < 2 || argv[1] == nullptr || std::string_view(argv[1]) != kUninstallSwitch) return std::nullopt;
    if (argc != 3) return 2;
    return delete_managed_data_for_uninstall(fs::path(argv[2])) ? 0 : 1;
}

}  // namespace kevrano::lib
