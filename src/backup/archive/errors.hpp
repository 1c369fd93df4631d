#pragma once
// The one failure of the backup-archive layer: eight variants, each with its English text.
// Callers above turn it into their own command error, with this text alone as the message.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <expected>
#include <system_error>

namespace kevrano::backup {

struct BackupArchiveError {
    enum class Kind { Io, Zip, ManifestJson, InvalidInput, Rejected, LimitExceeded, UnsupportedVersion, Integrity };
    Kind kind = Kind::Rejected;
    // Io: the context; InvalidInput, Rejected: the message; LimitExceeded: what is limited;
    // Integrity: the path or entry name.
    std::string text;
    // Io: the operating system's (or the reader's) text; Zip, ManifestJson: the reader's
    // error; Integrity: the detail.
    std::string detail;
    // LimitExceeded: limit and actual; UnsupportedVersion: found and supported.
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    friend bool operator==(const BackupArchiveError&, const BackupArchiveError&) = default;
};

void format_backup_archive_error(const BackupArchiveError& error, std::string& sink);
std::string format_backup_archive_error(const BackupArchiveError& error);
// The text the teacher sees: the one above, led by a Chinese sentence when the disk was full or
// read-only.
std::string describe_backup_archive_error(const BackupArchiveError& error);

// The text the teacher sees for a backup file chosen to be inspected or restored: what is wrong
// with the file and what to do, in Chinese; the English text goes to the log (platform/fault_log.hpp).
std::string describe_chosen_backup_error(const BackupArchiveError& error);

// A path as messages show it: invalid UTF-8 replaced, never quoted.
std::string display_path(const std::filesystem::path& path);
// `"name"` with backslash, quote, control, non-printable and combining characters escaped.
std::string quoted_name(std::string_view name);

BackupArchiveError archive_io_error(std::string context, std::error_code error);
BackupArchiveError archive_io_error_text(std::string context, std::string os_text);
BackupArchiveError archive_zip_error(std::string reader_error);
BackupArchiveError archive_manifest_json_error(std::string reader_error);
BackupArchiveError archive_invalid_input(std::string message);
BackupArchiveError archive_rejected_error(std::string message);
BackupArchiveError archive_limit_error(std::string what, std::uint64_t limit, std::uint64_t actual);
BackupArchiveError archive_unsupported_version(std::uint32_t found, std::uint32_t supported);
BackupArchiveError archive_integrity_error(std::string path, std::string detail);

// "{label} path must be absolute: {path}"
BackupArchiveError archive_path_not_absolute(std::string_view label, const std::filesystem::path& path);
// Io with "{prefix}{display path}" as context.
BackupArchiveError archive_path_io_error(std::string_view prefix, const std::filesystem::path& path,
                                         std::error_code error);
BackupArchiveError archive_path_invalid_input(std::string_view prefix, const std::filesystem::path& path);
BackupArchiveError archive_path_rejected(std::string_view prefix, const std::filesystem::path& path);

template <class T>
using ArchiveResult = std::expected<T, BackupArchiveError>;

}  // namespace kevrano::backup
