#pragma once
// A ZIP writer: new entries deflated at level 6 or stored, whole or streamed chunk by chunk,
// existing entries copied with their stored bytes untouched. No archive comment, no extra
// fields, no ZIP64, never a data descriptor: a streamed entry's CRC-32 and sizes are patched
// into its local header, so it needs a sink that can write at a position.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/zip/zip_reader.hpp"

namespace kevrano::base::zip {

// Where the archive goes: an in-memory buffer or an open file.
class ZipSink {
public:
    virtual ~ZipSink() = default;
    virtual ZipResult<void> write(ByteView bytes) = 0;
    // Overwrites bytes already written; only sinks over a file can.
    virtual ZipResult<void> write_at(std::uint64_t offset, ByteView bytes);
};

class BufferSink final : public ZipSink {
public:
    ZipResult<void> write(ByteView bytes) override {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    Bytes& bytes() { return bytes_; }

private:
    Bytes bytes_;
};

// Writes at the descriptor's position; does not own it.
class DescriptorSink final : public ZipSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    ZipResult<void> write(ByteView bytes) override;

private:
    int fd_;
};

// Writes at explicit positions of a file it does not own, from offset 0.
class PositionalFileSink final : public ZipSink {
public:
    explicit PositionalFileSink(int fd) : fd_(fd) {}
    ZipResult<void> write(ByteView bytes) override;
    ZipResult<void> write_at(std::uint64_t offset, ByteView bytes) override;
    int fd() const { return fd_; }

private:
    int fd_;
    std::uint64_t position_ = 0;
};

// The MS-DOS stamp 1980-01-01 00:00:00.
inline constexpr std::uint16_t kDosEpochDate = 0x21;
inline constexpr std::uint16_t kDosEpochTime = 0;
bool is_valid_dos_stamp(std::uint16_t date, std::uint16_t time);

struct NewEntry {
    std::string_view name;
    std::uint16_t method = kMethodDeflated;
    std::uint16_t dos_date = kDosEpochDate;
    std::uint16_t dos_time = kDosEpochTime;
    std::uint32_t unix_mode = 0100644;
};

class ZipWriter {
public:
    explicit ZipWriter(ZipSink& sink);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    ZipResult<void> add(const NewEntry& entry, ByteView data);
    // A streamed entry: begin, any number of writes, end. Nothing else may come between.
    ZipResult<void> begin_entry(const NewEntry& entry);
    ZipResult<void> write(ByteView data);
    ZipResult<void> end_entry();
    // The source entry's stored bytes, CRC-32, sizes and method, under the given stamp and mode.
    ZipResult<void> copy_raw(ZipReader& source, std::size_t index, std::uint16_t dos_date, std::uint16_t dos_time,
                             std::uint32_t unix_mode);
    // A deflated entry written in pieces, so a large part never sits in memory whole; its
    // CRC-32 and sizes follow the data in a data descriptor. One streamed entry at a time.
    ZipResult<void> begin_streamed(const NewEntry& entry);
    ZipResult<void> write_streamed(ByteView data);
    ZipResult<void> end_streamed();
    // Writes the central directory and the end record; returns the archive's length.
    ZipResult<std::uint64_t> finish();
    std::uint64_t written() const { return offset_; }

private:
    struct Record {
        std::string name;
        std::uint16_t flags, method, dos_time, dos_date;
        std::uint32_t crc32, compressed_size, uncompressed_size, unix_mode, local_offset;
    };
    ZipResult<void> put(ByteView bytes);
    ZipResult<void> start_entry(Record record);
    ZipResult<void> put_deflated(int flush);

    struct Stream;
    ZipSink& sink_;
    std::unique_ptr<Stream> stream_;
    std::vector<Record> records_;
    std::uint64_t offset_ = 0;
};

}  // namespace kevrano::base::zip
