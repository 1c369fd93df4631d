/*
 * Builds backup archive errors and turns them into text. The builders fill one shared value type
 * whose fields change meaning with the kind, and format_backup_archive_error makes the English
 * sentence from it. Both describe functions start from that sentence: one swaps in a disk-fault
 * message when there is one, the other picks a message by kind and falls back on the first.
 * display_path and quoted_name make names fit for messages, replacing invalid UTF-8 first.
 */
#include "backup/archive/errors.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdio>
#include <optional>

#include "base/unicode_text.hpp"
#include "platform/fault_log.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::backup {
namespace {

void append_number(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so 24 bytes suffice and the result code needs no
    // check. to_chars writes no terminator, hence the append up to its end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

bool shown_escaped(UChar32 c) {
    // Combining marks are tested first because they can count as printable, yet on screen they
    // would merge with the character before them.
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
    // The plain space is itself a space separator, so without this exit the category test below
    // would escape it. A no-break space (U+00A0) does get escaped.
    if (c == ' ') return false;
    if (!u_isprint(c)) return true;
    const auto category = u_charType(c);
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR ||
           category == U_FORMAT_CHAR || category == U_UNASSIGNED || category == U_PRIVATE_USE_CHAR ||
           category == U_SURROGATE;
}

}  // namespace

// Appends to the sink and keeps what it already holds. There is no default case, so a new kind
// without its own case would add no text at all.
void format_backup_archive_error(const BackupArchiveError& error, std::string& sink) {
    using K = BackupArchiveError::Kind;
    switch (error.kind) {
        case K::Io:
            sink += error.text + ": " + error.detail;
            return;
        case K::Zip:
            sink += "invalid .rmz ZIP archive: " + error.detail;
            return;
        case K::ManifestJson:
            sink += "invalid backup manifest JSON: " + error.detail;
            return;
        case K::InvalidInput:
            sink += "invalid backup input: " + error.text;
            return;
        case K::Rejected:
            sink += "backup archive rejected: " + error.text;
            return;
        case K::LimitExceeded:
            sink += "backup safety limit exceeded for " + error.text + ": limit ";
            append_number(sink, error.first);
            sink += " bytes, actual ";
            append_number(sink, error.second);
            sink += " bytes";
            return;
        case K::UnsupportedVersion:
            sink += "unsupported backup manifest version ";
            append_number(sink, error.first);
            sink += "; this application supports version ";
            append_number(sink, error.second);
            return;
        case K::Integrity:
            sink += "backup integrity check failed for " + error.text + ": " + error.detail;
            return;
    }
}

std::string format_backup_archive_error(const BackupArchiveError& error) {
    std::string text;
    format_backup_archive_error(error, text);
    return text;
}

std::string describe_backup_archive_error(const BackupArchiveError& error) {
    std::string text = format_backup_archive_error(error);
    // The disk check runs on the intact text: the optional is computed before value_or is entered,
    // and std::move alone changes nothing.
    return platform::disk_fault_message(text).value_or(std::move(text));
}

namespace {

constexpr std::string_view kDamaged =
    "这份备份文件已损坏或不完整（可能只复制或下载了一部分，或被其他程序改动过），无法使用。请换用另一份备份，"
    "或从原来的位置重新复制这份备份后再试。";

// The system error number an I/O text ends with, "(os error N)".
std::optional<int> os_error_number(std::string_view text) {
    // The last marker counts, so an earlier one quoted inside the text does not win.
    const auto at = text.rfind("(os error ");
    if (at == std::string_view::npos) return std::nullopt;
    int value = 0;
    // The marker is 10 characters long, so this points at the digits: "(os error 13)" gives 13.
    // Missing digits or a number too large for int give nullopt; what follows the digits is not
    // checked.
    const char* first = text.data() + at + 10;
    const auto [end, fault] = std::from_chars(first, text.data() + text.size(), value);
    if (fault != std::errc() || end == first) return std::nullopt;
    return value;
}

}  // namespace

std::string describe_chosen_backup_error(const BackupArchiveError& error) {
    using K = BackupArchiveError::Kind;
    const std::string english = format_backup_archive_error(error);
    // Logs the English sentence and hands the user's text back unchanged, so the detail that the
    // friendly message drops can still be found.
    const auto refused = [&english](std::string text) {
        platform::log_fault("backup file refused", english);
        return text;
    };
    switch (error.kind) {
        case K::Io: {
            // Must come before the damage test below, so that a recognized disk fault is not
            // reported as a damaged file.
            if (auto disk = platform::disk_fault_message(english)) return *disk;
            // A read that failed on the bytes themselves (a checksum, a short entry) and not on
            // the system: the file is damaged.
            const auto number = os_error_number(error.detail);
            if (!number) return refused(std::string(kDamaged));
            // Here the system itself refused the read, so its error number selects the explanation
            // and the file is not called damaged.
            return "无法读取这份备份文件：" +
                   platform::explain_file_fault(english, std::error_code(*number, std::generic_category()));
        }
        case K::Zip:
        case K::ManifestJson:
        case K::Integrity:
        case K::Rejected:
            return refused(std::string(kDamaged));
        case K::InvalidInput:
            // Other inputs (a path that is not absolute) are the caller's fault, not the file's.
            if (error.text.find(".rmz extension") == std::string::npos) break;
            return refused("所选文件不是可用的备份文件。请选择本软件创建的备份（扩展名为 .rmz）。");
        case K::LimitExceeded:
            return refused("这份备份文件中的内容超过安全上限（" + error.text +
                           "），为保护电脑没有继续读取。请确认它是本软件创建的备份。");
        case K::UnsupportedVersion:
            return refused("这份备份由更新版本的软件创建（备份格式版本 " + std::to_string(error.first) +
                           "，当前版本只能读取版本 " + std::to_string(error.second) + "）。请先升级软件后再用它恢复。");
    }
    return describe_backup_archive_error(error);
}

std::string display_path(const std::filesystem::path& path) { return base::to_utf8_lossy(path.native()); }

// Walks the text one code point at a time. In the switch, continue moves on to the next code
// point, while break leaves only the switch and reaches the general test below.
std::string quoted_name(std::string_view name) {
    const std::string text = base::to_utf8_lossy(name);
    std::string out = "\"";
    std::int32_t at = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // Advances the index past the whole code point, which is why its start was saved; c
        // becomes negative on an ill-formed sequence.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, length, c);
        switch (c) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case 0: out += "\\0"; continue;
            default: break;
        }
        if (c >= 0 && shown_escaped(c)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out += buffer;
        } else {
            // Copies the original bytes from start to the advanced index, so a multi-byte
            // character is never split.
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
        }
    }
    out += '"';
    return out;
}

BackupArchiveError archive_io_error(std::string context, std::error_code error) {
    return archive_io_error_text(std::move(context), platform::os_error_text(error));
}
// A text without an "(os error N)" number makes describe_chosen_backup_error report a damaged
// file, unless it is recognized as a disk fault. Keep the number when passing on a system failure.
BackupArchiveError archive_io_error_text(std::string context, std::string os_text) {
    return {BackupArchiveError::Kind::Io, std::move(context), std::move(os_text)};
}
BackupArchiveError archive_zip_error(std::string reader_error) {
    return {BackupArchiveError::Kind::Zip, {}, std::move(reader_error)};
}
BackupArchiveError archive_manifest_json_error(std::string reader_error) {
    return {BackupArchiveError::Kind::ManifestJson, {}, std::move(reader_error)};
}
BackupArchiveError archive_invalid_input(std::string message) {
    return {BackupArchiveError::Kind::InvalidInput, std::move(message), {}};
}
BackupArchiveError archive_rejected_error(std::string message) {
    return {BackupArchiveError::Kind::Rejected, std::move(message), {}};
}
// The empty braces hold the place of the unused detail, since the fields are filled by position. A
// limit of 100 and an actual size of 150 read "limit 100 bytes, actual 150 bytes".
BackupArchiveError archive_limit_error(std::string what, std::uint64_t limit, std::uint64_t actual) {
    return {BackupArchiveError::Kind::LimitExceeded, std::move(what), {}, limit, actual};
}
// The order matters: the found version is printed as unsupported, the second as the one this
// application supports.
BackupArchiveError archive_unsupported_version(std::uint32_t found, std::uint32_t supported) {
    return {BackupArchiveError::Kind::UnsupportedVersion, {}, {}, found, supported};
}
BackupArchiveError archive_integrity_error(std::string path, std::string detail) {
    return {BackupArchiveError::Kind::Integrity, std::move(path), std::move(detail)};
}

BackupArchiveError archive_path_not_absolute(std::string_view label, const std::filesystem::path& path) {
    return archive_invalid_input(std::string(label) + " path must be absolute: " + display_path(path));
}
// The prefix is joined to the path as it stands, so it must bring its own trailing space or
// punctuation.
BackupArchiveError archive_path_io_error(std::string_view prefix, const std::filesystem::path& path,
                                         std::error_code error) {
    return archive_io_error(std::string(prefix) + display_path(path), error);
}
BackupArchiveError archive_path_invalid_input(std::string_view prefix, const std::filesystem::path& path) {
    return archive_invalid_input(std::string(prefix) + display_path(path));
}
BackupArchiveError archive_path_rejected(std::string_view prefix, const std::filesystem::path& path) {
    return archive_rejected_error(std::string(prefix) + display_path(path));
}

}  // namespace kevrano::backup
