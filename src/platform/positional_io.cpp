/*
 * Moves bytes through open descriptors, looping until a request is complete, and turns system
 * errors into text for people. The loops count finished bytes and resume after them, so a short
 * transfer or a signal is not seen by the caller; read_prefix is built on read_at in the same way.
 * The text half works on the "(os error N)" form: one function writes it, another finds it again
 * inside a longer message.
 */
#include "platform/positional_io.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fault_log.hpp"

namespace kevrano::platform {

std::string os_error_text(int error_number) {
    // For 2 this gives "No such file or directory (os error 2)" in the default locale.
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

// Only the number is used, so the code must hold an errno value; explain_file_fault checks the
// category before it calls this.
std::string os_error_text(std::error_code code) { return os_error_text(code.value()); }

std::optional<std::string> disk_fault_message(std::string_view text) {
    const auto names = [text](int error_number) {
        // The closing bracket belongs to the search: without it, looking for error 2 would also
        // find "(os error 28)".
        return text.find("(os error " + std::to_string(error_number) + ")") != std::string_view::npos;
    };
    if (names(ENOSPC) || names(EDQUOT))
        return "磁盘空间不足，文件没有写完。请清理磁盘空间或换一个有足够空间的位置后重试：" +
               std::string(text);
    if (names(EROFS))
        return "目标位置所在的磁盘是只读的，无法写入。请换一个可以写入的位置后重试：" + std::string(text);
    return std::nullopt;
}

namespace {

// Returns an empty view for a number it has no words for, which sends explain_file_fault back to
// the system's text. The sentences lack their final full stop because the caller adds it.
std::string_view file_fault_cause(int error_number) {
    switch (error_number) {
        case ENOENT:
            return "文件或文件夹不存在，可能已被移动、重命名或删除。请确认它的位置后重新选择";
        case EACCES:
        case EPERM:
            return "没有访问它的权限。请检查文件或文件夹的权限，或换一个位置";
        case ENOTDIR:
            return "路径中有一级不是文件夹。请重新选择位置";
        case EISDIR:
            return "这是一个文件夹，不是文件。请重新选择文件";
        case ENOSPC:
        case EDQUOT:
            return "磁盘空间不足。请清理磁盘空间或换一个有足够空间的位置";
        case EROFS:
            return "所在的磁盘是只读的。请换一个可以写入的位置";
        case EIO:
            return "磁盘读写出错，磁盘、U 盘或网络位置可能有故障。请检查设备后重试";
        case ENAMETOOLONG:
            return "路径太长。请换一个层级较浅的位置";
        case ELOOP:
            return "路径中的链接太多或形成了循环。请换一个位置";
        case EBUSY:
        case ETXTBSY:
            return "它正被其他程序使用。请关闭那个程序后重试";
        default:
            return {};
    }
}

}  // namespace

std::string explain_file_fault(std::string_view context, const std::error_code& error) {
    // The same number means something else in another category, so only generic and system codes
    // may be looked up as errno values.
    const bool system = error.category() == std::generic_category() || error.category() == std::system_category();
    log_fault(context, system ? os_error_text(error) : error.message());
    const std::string_view cause = system ? file_fault_cause(error.value()) : std::string_view{};
    return cause.empty() ? error.message() : std::string(cause) + "。";
}

std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // If 100 bytes are wanted and 60 arrive, the next call asks for 40 at offset + 60.
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// After a failure the bytes already written stay in the file, and the result does not say how many
// there were.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        done += static_cast<std::size_t>(put);
    }
    return {};
}

std::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        // No progress without an error would repeat forever, so it is reported as EIO.
        if (put == 0) return std::unexpected(std::error_code(EIO, std::system_category()));
        done += static_cast<std::size_t>(put);
    }
    return {};
}

std::expected<std::uint64_t, std::error_code> descriptor_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
    return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_prefix(int fd, std::uint64_t limit,
                                                                      std::uint64_t expected_size) {
    std::vector<std::uint8_t> bytes;
    // The expected size is capped by the limit, so a huge estimate cannot reserve more than the
    // caller allows.
    bytes.reserve(static_cast<std::size_t>(std::min(expected_size, limit)));
    std::uint8_t chunk[65536];
    while (bytes.size() < limit) {
        // With a limit of 70000 and a longer file, the first round takes 65536 bytes and the
        // second 4464. The size of the vector serves as the next offset.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, limit - bytes.size()));
        const auto got = read_at(fd, bytes.size(), std::span(chunk, want));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + *got);
    }
    return bytes;
}

}  // namespace kevrano::platform
