#pragma once
// Reads and writes at explicit offsets of an open descriptor, so containers can read a file's
// parts without holding the file in memory or moving a shared position.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kevrano::platform {

// "{strerror} (os error N)", the one way an operating-system error is shown.
std::string os_error_text(int error_number);
std::string os_error_text(std::error_code code);

// For a text that holds os_error_text of a full disk (ENOSPC, EDQUOT) or of a read-only file
// system (EROFS): a Chinese sentence that says so and what to do, then "：" and the text.
// Nothing for any other text.
std::optional<std::string> disk_fault_message(std::string_view text);

// The cause of a file-system failure in the teacher's words with what to do about it, for a
// message that names the file or folder before it; the English text and `context` go to
// standard error. A failure of no known cause is told by the system's own text.
std::string explain_file_fault(std::string_view context, const std::error_code& error);

// Reads up to `buffer.size()` bytes at `offset`, retrying interrupted reads; fewer bytes only
// at end of file.
std::expected<std::size_t, std::error_code> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer);

// Writes every byte at the descriptor's current position, retrying short and interrupted writes.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes);

// Writes every byte at `offset`, retrying short and interrupted writes; the position is untouched.
std::expected<void, std::error_code> write_all_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);

// The length of the open file.
std::expected<std::uint64_t, std::error_code> descriptor_size(int fd);

// The file from its start, at most `limit` bytes: a caller that allows n bytes passes n + 1 and so
// learns that the file is longer without reading all of it. `expected_size` only sizes the buffer.
std::expected<std::vector<std::uint8_t>, std::error_code> read_prefix(int fd, std::uint64_t limit,
                                                                      std::uint64_t expected_size = 0);

}  // namespace kevrano::platform
