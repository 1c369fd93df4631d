/*
 * Stores, reads and deletes template files under generated names in one folder. A new file is
 * written and flushed under a temporary name, then moved to its final name without replacing
 * anything. A read is accepted only when name, kind, size, place and hash all agree with what the
 * caller expects. Deletion has two steps: the file is first moved to a tombstone name, from which
 * it can be restored, and is removed for good by the second step. These moves share one helper, so
 * an occupied name is handled alike in each.
 */
#include "api/templates_core/managed_files.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "api/path_text.hpp"
#include "base/bytes.hpp"
#include "base/hex.hpp"
#include "base/ids.hpp"
#include "platform/path_checks.hpp"
#include "platform/positional_io.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTombstonePrefix = ".kx-delete-";
constexpr std::string_view kTombstoneSuffix = ".tombstone";
// The sum of the prefix (11), a UUID in text form (36) and the suffix (10). A change to the prefix
// or the suffix must change this number too, or the check of staged names refuses every tombstone.
constexpr std::size_t kTombstoneNameLength = 57;
// 1 MiB, the step used when no size is known or the file turned out longer than expected.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

TemplateFileError fs_error(std::string_view operation, const fs::path& path, std::error_code error) {
    return TemplateFileError::filesystem(operation, path, error);
}

// Both errors mean that nothing stands under the path; the second arises when a parent in it is
// not a folder.
bool is_not_found(std::error_code error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

// Moves without replacing and flushes the folder, so a row that names the new name never
// outlives it; a folder that cannot be flushed undoes the move.
std::error_code move_durably(platform::FileOps& ops, const fs::path& from, const fs::path& to) {
    // A set error code means failure, so the branch is taken when the move did not happen and
    // there is nothing to undo.
    if (auto moved = ops.rename_no_replace(from, to)) return moved;
    // Only the destination's folder is flushed, which is enough because the callers here move
    // within one folder. The way back is tried once, and its own failure is dropped in favour of
    // the flush error.
    if (auto flushed = ops.sync_directory(to.parent_path())) {
        (void)ops.rename_no_replace(to, from);
        return flushed;
    }
    return {};
}

// Lets one move serve commit, staging and restore, each with its own error texts. It holds a
// reference and views, so it is meant to be built in the call and not kept.
struct FreeNameMove {
    std::string_view check_operation;  // looking at the destination failed
    std::string_view move_operation;   // the move failed; the error names `failed_path`
    const fs::path& failed_path;
    // A function and not a ready error, so the error is built only when the name is in fact taken.
    TemplateFileError (*occupied)();   // something stands under the destination
};

// Moves to a name that must be free: looked at first, then moved without replacing, so a
// name that appears in between is reported as occupied and keeps its file.
TemplateFileResult<void> move_to_free_name(platform::FileOps& ops, const fs::path& from, const fs::path& to,
                                           const FreeNameMove& rules) {
    auto present = entry_exists(to);
    if (!present) return std::unexpected(fs_error(rules.check_operation, to, present.error()));
    if (*present) return std::unexpected(rules.occupied());
    if (auto moved = move_durably(ops, from, to)) {
        // Something took the name between the look and the move. It gets the same answer as a name
        // found occupied at once, not a general filesystem error.
        if (moved == std::errc::file_exists) return std::unexpected(rules.occupied());
        return std::unexpected(fs_error(rules.move_operation, rules.failed_path, moved));
    }
    return {};
}

TemplateFileError managed_name_collision() {
    return TemplateFileError::rule("TEMPLATE_MANAGED_NAME_COLLISION",
                                   "managed template destination appeared during import");
}
TemplateFileError tombstone_collision() {
    return TemplateFileError::rule("TEMPLATE_TOMBSTONE_COLLISION", "generated template tombstone already exists");
}
TemplateFileError restore_destination_exists() {
    return TemplateFileError::rule("TEMPLATE_RESTORE_DESTINATION_EXISTS",
                                   "managed template destination already exists during restore");
}

// Tests the entry itself. Staging and finalizing refuse these two kinds, so neither a link nor a
// folder is renamed or removed under a template's name.
bool is_link_or_directory(const platform::EntryInfo& info) {
    return info.kind == platform::EntryKind::directory || info.kind == platform::EntryKind::symlink;
}

// Run before either name is joined to the folder. Both forms leave no room for a path separator,
// so a staged record cannot point outside the folder.
TemplateFileResult<void> check_staged_deletion_names(const StagedTemplateDeletion& staged) {
    const std::string_view tombstone = staged.tombstone_file_name;
    // The length is tested first, so the substr in the last term starts inside the string; with a
    // shorter name it could throw.
    const bool tombstone_ok = tombstone.size() == kTombstoneNameLength && tombstone.starts_with(kTombstonePrefix) &&
                              tombstone.ends_with(kTombstoneSuffix) &&
                              is_canonical_uuid_v7(tombstone.substr(kTombstonePrefix.size(), 36));
    if (!tombstone_ok || !is_managed_template_file_name(staged.managed_file_name))
        return std::unexpected(TemplateFileError::unsafe_name(staged.tombstone_file_name));
    return {};
}

std::string failed_operation(const TemplateFileError::Filesystem& failed) {
    return "template filesystem operation '" + failed.operation + "' failed for " + path_text_lossy(failed.path);
}

}  // namespace

std::string render_template_error(const TemplateFileError& error) {
    if (const auto* rule = error.as<TemplateFileError::Rule>()) return rule->message;
    if (const auto* unsafe = error.as<TemplateFileError::UnsafeName>())
        return "unsafe managed template file name: " + unsafe->name;
    if (const auto* failed = error.as<TemplateFileError::Filesystem>())
        return failed_operation(*failed) + ": " + io_error_text(failed->error);
    // What is left after the three tests is taken to be an analysis failure and dereferenced
    // without a check. A new kind of error needs its own branch above this line.
    return "template DOCX analysis failed: " + error.as<TemplateFileError::Analysis>()->error.display();
}

// A rule keeps its own code, and the other kinds get one fixed code each. Filesystem faults return
// early because their text comes from the platform's explanation and not from the rendered error.
ApiError template_file_error_to_api(const TemplateFileError& error) {
    std::string code;
    if (const auto* rule = error.as<TemplateFileError::Rule>())
        code = rule->code;
    else if (error.as<TemplateFileError::UnsafeName>())
        code = "TEMPLATE_MANAGED_NAME_UNSAFE";
    else if (const auto* failed = error.as<TemplateFileError::Filesystem>())
        return api_error("TEMPLATE_FILESYSTEM_ERROR",
                         "模板文件处理失败：" + platform::explain_file_fault(failed_operation(*failed), failed->error));
    else
        code = "TEMPLATE_DOCX_ERROR";
    return api_error(code, "模板文件处理失败：" + render_template_error(error));
}

// Accepts one spelling per id: 36 characters, hyphens at 8, 13, 18 and 23, lower-case hex
// elsewhere. Upper case, braces and the form without hyphens are refused.
bool is_canonical_uuid_v7(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    // Index 14 holds the version and index 19 the variant, whose top two bits 10 leave 8, 9, a or
    // b. In 0190a1b2-c3d4-7e5f-8a6b-0123456789ab these are the 7 and the following 8.
    return text[14] == '7' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

// 41 is a 36-character id plus a 5-character extension. The whole path is tested, not its last
// part, so a name with a folder before it is refused.
bool is_managed_template_file_name(const fs::path& path) {
    const std::string& name = path.native();
    if (name.size() != 41 || name.find('/') != std::string::npos) return false;
    const std::string_view view(name);
    return is_canonical_uuid_v7(view.substr(0, 36)) && (view.substr(36) == ".docx" || view.substr(36) == ".dotx");
}

// Gives a dot, the managed name, a dot, a new id and the suffix. The result is longer than 41
// characters and so never passes for a managed name, and the second id keeps two attempts at one
// name apart.
std::string temporary_template_name(std::string_view managed_file_name, std::string_view suffix) {
    return "." + std::string(managed_file_name) + "." + base::new_uuid_v7() + std::string(suffix);
}

// Resolves links in the folder's path. read_managed_template compares a file's resolved parent
// with this result, which works only when both are canonical.
TemplateFileResult<fs::path> canonical_templates_directory(const fs::path& dir) {
    auto canonical = platform::canonical_path(dir);
    if (!canonical) return std::unexpected(fs_error("canonicalize templates directory", dir, canonical.error()));
    auto info = platform::inspect_entry(*canonical);
    if (!info) return std::unexpected(fs_error("canonicalize templates directory", dir, info.error()));
    if (info->kind != platform::EntryKind::directory)
        return std::unexpected(
            TemplateFileError::rule("TEMPLATE_DIRECTORY_INVALID", "managed templates path is not a directory"));
    return *canonical;
}

// A folder that already exists is no error, so this may be called before every write. The reading
// and deleting functions use the canonical form alone and do not create the folder.
TemplateFileResult<fs::path> ensure_templates_directory(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) return std::unexpected(fs_error("create templates directory", dir, error));
    return canonical_templates_directory(dir);
}

std::expected<bool, std::error_code> entry_exists(const fs::path& path) { return platform::entry_present(path); }

// The order is create, write, flush, close, move. On an error the temporary file may remain, and
// the caller has to remove it; both callers that store templates do so.
TemplateFileResult<void> commit_managed_template_file(platform::FileOps& ops, const fs::path& temporary_path,
                                                      const fs::path& managed_path, std::string_view bytes) {
    // Asks for a new file, so a leftover under the same name is an error and is not written into.
    auto created = ops.create_new_file(temporary_path);
    if (!created)
        return std::unexpected(fs_error("create managed template temporary file", temporary_path, created.error()));
    platform::Descriptor file = std::move(*created);
    if (auto written = platform::write_all(file.get(), base::as_bytes(bytes)); !written)
        return std::unexpected(fs_error("write managed template temporary file", temporary_path, written.error()));
    // The content must reach the disk before the final name does; otherwise a crash after the
    // rename could leave a managed name with incomplete content.
    if (auto flushed = ops.sync_descriptor(file.get()))
        return std::unexpected(fs_error("sync managed template temporary file", temporary_path, flushed));
    // Closed before the rename, so no descriptor stays open on the file once it has its managed
    // name.
    file.reset();
    return move_to_free_name(ops, temporary_path, managed_path,
                             {"check managed template destination", "commit managed template file", managed_path,
                              &managed_name_collision});
}

TemplateFileResult<std::string> read_template_bytes_bounded(const fs::path& path, std::uint64_t size_hint,
                                                            std::uint64_t limit) {
    // The kind is checked again at opening, since the path may have come to name something else
    // after the caller inspected it.
    auto opened = platform::open_regular_target(path);
    if (!opened) {
        if (opened.error() == platform::FileFault::not_regular_file)
            return std::unexpected(
                TemplateFileError::rule("TEMPLATE_SOURCE_NOT_FILE", "selected template path is not a regular file"));
        return std::unexpected(fs_error("open source template", path, opened.error()));
    }
    constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
    // One byte more than allowed is enough to prove that the file is too long. With the largest
    // possible limit the addition would wrap to 0, so that case is kept apart.
    const std::uint64_t cap = limit == kUnbounded ? kUnbounded : limit + 1;
    // The expected size plus one byte in one read: a short read is the end of the file, so a
    // file of the expected size costs one read and one buffer.
    const std::uint64_t expected = std::min(size_hint, limit);
    const bool known = expected != kUnbounded;
    std::string bytes;
    // Adding 1 to expected cannot wrap, because known excludes the largest value.
    bytes.reserve(static_cast<std::size_t>(known ? std::min(expected + 1, cap) : kReadChunk));
    for (;;) {
        const std::uint64_t have = bytes.size();
        // With 100 bytes expected, the first read asks for 101 and gets 100, which is short and
        // ends the loop. If 101 arrive, the file has grown, and reading goes on in chunks of 1
        // MiB.
        std::uint64_t room = known && have <= expected ? expected - have + 1 : kReadChunk;
        room = std::min(room, cap - have);
        // Reached when limit + 1 bytes have been read. With a limit of 100 the loop stops at 101
        // bytes, and the size check after it refuses them.
        if (room == 0) break;
        // Declared outside the callback, which can only return a length; this carries the count
        // and the error out to the checks below.
        std::expected<std::size_t, std::error_code> got = 0;
        // Not zero-filled first: read(2) writes the new room once.
        bytes.resize_and_overwrite(static_cast<std::size_t>(have + room), [&](char* data, std::size_t) {
            got = platform::read_at(opened->get(), have,
                                    std::span(reinterpret_cast<std::uint8_t*>(data + have), static_cast<std::size_t>(room)));
            // The returned length must cover only bytes that were written. After a failed read it
            // is the old length, so the string stays well formed.
            return static_cast<std::size_t>(have + (got ? *got : 0));
        });
        if (!got) return std::unexpected(fs_error("read source template", path, got.error()));
        if (*got < room) break;
    }
    if (bytes.size() > limit)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_SOURCE_CHANGED_OR_TOO_LARGE",
                                                       "template grew beyond the configured limit while it was being read"));
    return bytes;
}

// The checks go from cheap to costly, and the content is loaded only after name, size, kind and
// place agree. The bytes are handed out only when the hash agrees as well.
TemplateFileResult<std::string> read_managed_template(const fs::path& templates_dir, std::string_view file_name,
                                                      std::uint64_t expected_size,
                                                      const base::Sha256Digest& expected_sha256,
                                                      const docx::DocxLimits& limits) {
    if (!is_managed_template_file_name(fs::path(file_name)))
        return std::unexpected(TemplateFileError::unsafe_name(std::string(file_name)));
    // The expected size comes from the caller, so it is held to the limit before it serves as a
    // size hint and a buffer size.
    if (expected_size > limits.max_archive_bytes)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_MANAGED_SIZE_INVALID",
                                                       "managed template size exceeds the DOCX safety limit"));
    ASSIGN_OR_RETURN(const fs::path dir, canonical_templates_directory(templates_dir));
    const fs::path joined = dir / file_name;
    // Looks at the entry itself and not at a link's target, so a link under a managed name is
    // refused even when it leads to a regular file.
    auto info = platform::inspect_entry(joined);
    if (!info) return std::unexpected(fs_error("read managed template metadata", joined, info.error()));
    // A FIFO or device under a managed name would block or never end; only a regular file is read.
    if (info->kind != platform::EntryKind::regular)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_MANAGED_FILE_UNSAFE",
                                                       "managed template is not a regular non-symlink file"));
    if (info->size != expected_size)
        return std::unexpected(TemplateFileError::rule(
            "TEMPLATE_MANAGED_SIZE_MISMATCH", "managed template size changed: expected " +
                                                  std::to_string(expected_size) + ", actual " +
                                                  std::to_string(info->size)));
    auto canonical = platform::canonical_path(joined);
    if (!canonical) return std::unexpected(fs_error("canonicalize managed template", joined, canonical.error()));
    // The resolved file must lie directly in the folder; a subfolder does not count.
    if (!canonical->has_parent_path() || canonical->parent_path() != dir)
        return std::unexpected(TemplateFileError::rule(
            "TEMPLATE_MANAGED_PATH_ESCAPE", "managed template resolved outside the private templates directory"));
    ASSIGN_OR_RETURN(std::string bytes, read_template_bytes_bounded(*canonical, expected_size, limits.max_archive_bytes));
    // The earlier size came from the metadata. The file may have shrunk or grown since, and growth
    // within the limit is not an error for the bounded read.
    if (bytes.size() != expected_size)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_MANAGED_SIZE_CHANGED_DURING_READ",
                                                       "managed template size changed while it was being read"));
    // Catches a change that keeps the length, which none of the size checks can see.
    if (base::sha256_of_bytes(bytes) != expected_sha256)
        return std::unexpected(TemplateFileError::rule("TEMPLATE_MANAGED_HASH_MISMATCH",
                                                       "managed template content no longer matches its catalogue hash"));
    return bytes;
}

// The bytes are inspected afresh before they are stored. Unlike an import, a package with errors
// is returned as an error here, with its findings inside, and no folder is created for it.
TemplateFileResult<ConfiguredTemplateFile> store_configured_template(platform::FileOps& ops, std::string_view bytes,
                                                                     const fs::path& templates_dir,
                                                                     const docx::DocxLimits& limits) {
    auto inspection = docx::inspect_template_anchors(base::as_bytes(bytes), {"KX_QUESTIONS"}, limits);
    if (!inspection) return std::unexpected(TemplateFileError::analysis(std::move(inspection.error())));
    // Only a plain document is accepted, so the extension below can be fixed as .docx. Warnings do
    // not refuse the package; they are handed back with the stored file.
    if (!inspection->document_xml || docx::has_error(inspection->diagnostics) ||
        inspection->package_kind != docx::DocxPackageKind::Document)
        return std::unexpected(
            TemplateFileError::analysis(docx::DocxPackageError::rejected(std::move(inspection->diagnostics))));

    // The caller gets this record only after the commit, so it describes a file that already
    // stands in the folder.
    ConfiguredTemplateFile stored;
    stored.managed.sha256 = base::sha256_of_bytes(bytes);
    stored.managed.sha256_hex = base::hex_encode(stored.managed.sha256);
    stored.managed.byte_size = bytes.size();
    ASSIGN_OR_RETURN(const fs::path dir, ensure_templates_directory(templates_dir));
    stored.managed.file_name = base::new_uuid_v7() + ".docx";
    stored.managed.file_rel_path = stored.managed.file_name;
    const fs::path temporary = dir / temporary_template_name(stored.managed.file_name, ".configuring");
    if (auto committed = commit_managed_template_file(ops, temporary, dir / stored.managed.file_name, bytes);
        !committed) {
        (void)ops.remove(temporary);
        return std::unexpected(std::move(committed.error()));
    }
    stored.anchors = std::move(inspection->anchors);
    stored.diagnostics = std::move(inspection->diagnostics);
    stored.archive_bytes = inspection->archive_bytes;
    stored.part_count = inspection->part_count;
    stored.total_uncompressed_bytes = inspection->total_uncompressed_bytes;
    return stored;
}

// The first step of a deletion: the file leaves its managed name but keeps its content. The caller
// must hold on to the returned pair of names, since both restoring and finalizing need it.
TemplateFileResult<std::optional<StagedTemplateDeletion>> stage_managed_template_deletion(
    platform::FileOps& ops, const fs::path& templates_dir, std::string_view file_name) {
    if (!is_managed_template_file_name(fs::path(file_name)))
        return std::unexpected(TemplateFileError::unsafe_name(std::string(file_name)));
    ASSIGN_OR_RETURN(const fs::path dir, canonical_templates_directory(templates_dir));
    const fs::path managed = dir / file_name;
    auto info = platform::inspect_entry(managed);
    if (!info) {
        // A file that is already gone is a success without a value, so deleting twice is no error.
        // Other faults, such as missing rights, are reported.
        if (is_not_found(info.error())) return std::optional<StagedTemplateDeletion>();
        return std::unexpected(fs_error("read managed template metadata", managed, info.error()));
    }
    if (is_link_or_directory(*info)) return std::unexpected(TemplateFileError::unsafe_name(std::string(file_name)));

    // The tombstone has an id of its own, not that of the template, so its name does not tell
    // which file it was. Only this record links the two.
    StagedTemplateDeletion staged{std::string(file_name),
                                  std::string(kTombstonePrefix) + base::new_uuid_v7() + std::string(kTombstoneSuffix)};
    const fs::path tombstone = dir / staged.tombstone_file_name;
    RETURN_IF_ERROR(move_to_free_name(ops, managed, tombstone,
                                      {"check template tombstone", "stage managed template deletion", managed,
                                       &tombstone_collision}));
    return std::optional<StagedTemplateDeletion>(std::move(staged));
}

// Undoes the staging with the same kind of move, in the other direction. A file that has meanwhile
// taken the managed name is kept, and the staged one stays under its tombstone.
TemplateFileResult<void> restore_managed_template_deletion(platform::FileOps& ops, const fs::path& templates_dir,
                                                           const StagedTemplateDeletion& staged) {
    RETURN_IF_ERROR(check_staged_deletion_names(staged));
    ASSIGN_OR_RETURN(const fs::path dir, canonical_templates_directory(templates_dir));
    const fs::path tombstone = dir / staged.tombstone_file_name;
    const fs::path managed = dir / staged.managed_file_name;
    return move_to_free_name(ops, tombstone, managed,
                             {"check template restore destination", "restore managed template deletion", tombstone,
                              &restore_destination_exists});
}

// The second step, after which no restore is possible. In contrast to staging, a missing tombstone
// is an error here, so finalizing the same record twice fails the second time.
TemplateFileResult<void> finalize_managed_template_deletion(platform::FileOps& ops, const fs::path& templates_dir,
                                                            const StagedTemplateDeletion& staged) {
    RETURN_IF_ERROR(check_staged_deletion_names(staged));
    ASSIGN_OR_RETURN(const fs::path dir, canonical_templates_directory(templates_dir));
    const fs::path tombstone = dir / staged.tombstone_file_name;
    auto info = platform::inspect_entry(tombstone);
    if (!info) return std::unexpected(fs_error("read template tombstone metadata", tombstone, info.error()));
    // The entry is inspected again because something else may have taken the tombstone's name
    // since the staging.
    if (is_link_or_directory(*info)) return std::unexpected(TemplateFileError::unsafe_name(staged.tombstone_file_name));
    if (auto removed = ops.remove(tombstone))
        return std::unexpected(fs_error("finalize managed template deletion", tombstone, removed));
    // The file is gone from the name; a folder that cannot be flushed loses nothing of value.
    (void)ops.sync_directory(dir);
    return {};
}

// Both steps in one call, for callers that need no way back. False means there was no file; an
// error from the second step can leave the file under its tombstone name, and no restore is tried.
TemplateFileResult<bool> delete_managed_template_file(platform::FileOps& ops, const fs::path& templates_dir,
                                                      std::string_view file_name) {
    ASSIGN_OR_RETURN(auto staged, stage_managed_template_deletion(ops, templates_dir, file_name));
    if (!staged) return false;
    RETURN_IF_ERROR(finalize_managed_template_deletion(ops, templates_dir, *staged));
    return true;
}

}  // namespace kevrano::api
