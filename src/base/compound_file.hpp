#pragma once
// A reader of OLE compound files held in memory (up to 1 MiB): DIFAT, FAT, the directory and
// the mini stream. Every sector index is checked; a chain that loops or runs past the sector
// count is an error. Entry names compare ASCII-case-insensitively.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace kevrano::base {

struct CompoundFileError {
    std::string message;
};

template <class T>
using CompoundResult = std::expected<T, CompoundFileError>;

inline constexpr std::size_t kMaxCompoundFileBytes = 1048576;

class CompoundFile {
public:
    static CompoundResult<CompoundFile> open(ByteView bytes, std::size_t max_bytes = kMaxCompoundFileBytes);

    // "/Name" or "/Storage/Name": whether it names an existing stream (not a storage).
    bool is_stream(std::string_view path) const;
    // The stream's bytes, at most `cap` + 1 of them.
    CompoundResult<Bytes> read_stream(std::string_view path, std::uint64_t cap) const;

private:
    struct Entry {
        std::string name;  // UTF-8
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0, start = 0;
        std::uint64_t size = 0;
    };
    CompoundFile() = default;
    CompoundResult<std::vector<std::uint32_t>> chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                                     std::uint64_t limit) const;
    std::optional<std::uint32_t> find(std::string_view path) const;
    std::optional<std::uint32_t> find_child(std::uint32_t storage, std::string_view name) const;

    ByteView bytes_;
    std::uint32_t sector_size_ = 512;
    std::uint32_t sector_count_ = 0;
    std::uint32_t mini_cutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> mini_fat_;
    std::vector<Entry> entries_;
    Bytes mini_stream_;
};

}  // namespace kevrano::base
