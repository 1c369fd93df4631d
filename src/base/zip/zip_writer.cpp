/*
 * Builds a ZIP archive front to back through a ZipSink: an entry goes out as local header plus
 * data, and its record stays in memory until finish writes the central directory from these
 * records. Data arrives whole (add), already compressed from a reader (copy_raw), or in pieces
 * between a begin and an end call. The pieces share stream_, which must be empty to begin and to
 * finish. begin_entry pairs with end_entry, which patches the CRC-32 and sizes into the header;
 * begin_streamed pairs with end_streamed, which appends them after the data. Appended bytes pass
 * through put, whose running offset_ supplies the header offsets.
 */
#include "base/zip/zip_writer.hpp"

#include <zlib.h>

#include <limits>

#include "platform/positional_io.hpp"

namespace kevrano::base::zip {
namespace {

// Largest value a 32-bit size or offset field can hold; going beyond it would take ZIP64 records,
// so the writer refuses.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kVersionNeeded = 20;
// The high byte 3 names Unix as the host, which tells readers to look for a Unix mode in the upper
// half of the external attributes; the low byte 20 means version 2.0.
constexpr std::uint16_t kMadeByUnix = (3u << 8) | 20u;
constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint16_t kDataDescriptorFlag = 1u << 3;

// Appends the low 16 bits, low byte first, and drops the rest, so callers check lengths and counts
// beforehand. Through le32, 0x04034b50 comes out as the bytes 50 4B 03 04.
void le16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

ZipError too_large() { return {ZipError::Kind::Invalid, "archive would need ZIP64 records"}; }

// Decides whether a name gets the UTF-8 flag; pure ASCII reads the same with or without it.
bool has_non_ascii(std::string_view name) {
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    return false;
}

ZipResult<Bytes> deflate_level6(ByteView data) {
    z_stream z{};
    // Negative window bits make zlib emit raw deflate data with no zlib header or trailer, the
    // form ZIP entries hold.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(ZipError{ZipError::Kind::Invalid, "deflate cannot start"});
    // Sized for the worst case, so a single Z_FINISH call is meant to end the stream; a status
    // other than Z_STREAM_END counts as failure below.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    // The cast only satisfies zlib's non-const pointer type; deflate reads its input and does not
    // write to it.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) return std::unexpected(ZipError{ZipError::Kind::Invalid, "deflate failed"});
    return out;
}

ZipError io_error(std::error_code code) { return {ZipError::Kind::Io, platform::os_error_text(code)}; }

// Same byte order as le32, but overwrites four bytes in place instead of appending.
void patch32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// State of the one entry being written in pieces. It is held by pointer and must not be moved or
// copied once deflate has started, because zlib's internal state points back to this z_stream.
struct ZipWriter::Stream {
    z_stream z{};
    // Set only after deflateInit2 succeeds, so the destructor calls deflateEnd just for a stream
    // that was started, on early error returns too.
    bool deflating = false;
    std::uint32_t crc = 0;
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;
    Bytes out = Bytes(64 * 1024);
    ~Stream() {
        if (deflating) deflateEnd(&z);
    }
};

ZipWriter::ZipWriter(ZipSink& sink) : sink_(sink) {}
ZipWriter::~ZipWriter() = default;

// Default for sinks that can only append. With such a sink end_entry fails at its last step, after
// the data has gone out; begin_streamed is the way to write pieces there.
ZipResult<void> ZipSink::write_at(std::uint64_t, ByteView) {
    return std::unexpected(ZipError{ZipError::Kind::Invalid, "this sink cannot patch written bytes"});
}

// The position moves only after a successful write. A patch through write_at leaves it alone, so
// the next append still lands at the end.
ZipResult<void> PositionalFileSink::write(ByteView bytes) {
    if (auto done = write_at(position_, bytes); !done) return done;
    position_ += bytes.size();
    return {};
}

ZipResult<void> PositionalFileSink::write_at(std::uint64_t offset, ByteView bytes) {
    if (auto done = platform::write_all_at(fd_, offset, bytes); !done) return std::unexpected(io_error(done.error()));
    return {};
}

ZipResult<void> DescriptorSink::write(ByteView bytes) {
    if (auto done = platform::write_all(fd_, bytes); !done)
        return std::unexpected(ZipError{ZipError::Kind::Io, platform::os_error_text(done.error())});
    return {};
}

// Unpacks the packed fields: date 0x21 gives day 1, month 1. Seconds are stored halved, so a
// stored 29 means 58 and a stored 30 is refused as 60. An all-zero date fails because day and
// month start at 1.
bool is_valid_dos_stamp(std::uint16_t date, std::uint16_t time) {
    const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
    const unsigned seconds = (time & 0x1F) * 2, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    return day >= 1 && month >= 1 && month <= 12 && hours < 24 && minutes < 60 && seconds < 60;
}


// offset_ grows only once the sink has accepted the bytes. Appending to the sink by another route
// would shift every later header offset.
ZipResult<void> ZipWriter::put(ByteView bytes) {
    if (auto done = sink_.write(bytes); !done) return done;
    offset_ += bytes.size();
    return {};
}

ZipResult<void> ZipWriter::start_entry(Record record) {
    // The end record counts entries in 16 bits, so 65535 are accepted and the next one is refused.
    if (offset_ > kMax32 || records_.size() >= 0xFFFF) return std::unexpected(too_large());
    // Replaces the 0 that callers pass, and must be read before the header is written, since put
    // advances offset_.
    record.local_offset = static_cast<std::uint32_t>(offset_);
    Bytes header;
    le32(header, 0x04034b50);
    le16(header, kVersionNeeded);
    le16(header, record.flags);
    le16(header, record.method);
    le16(header, record.dos_time);
    le16(header, record.dos_date);
    le32(header, record.crc32);
    le32(header, record.compressed_size);
    le32(header, record.uncompressed_size);
    le16(header, static_cast<std::uint32_t>(record.name.size()));
    le16(header, 0);
    header.insert(header.end(), record.name.begin(), record.name.end());
    // The header already holds a copy of the name, so the record can be moved from here. From now
    // on records_.back() is this entry, which the end calls rely on.
    records_.push_back(std::move(record));
    return put(header);
}

// Compresses before writing anything, so the CRC-32 and both sizes are known when the local header
// goes out and nothing needs patching.
ZipResult<void> ZipWriter::add(const NewEntry& entry, ByteView data) {
    if (data.size() > kMax32 || entry.name.size() > 0xFFFF) return std::unexpected(too_large());
    Bytes deflated;
    ByteView stored = data;
    if (entry.method == kMethodDeflated) {
        auto packed = deflate_level6(data);
        if (!packed) return std::unexpected(packed.error());
        deflated = std::move(*packed);
        stored = deflated;
    }
    // Checked again because deflate can make incompressible data slightly larger than its input.
    if (stored.size() > kMax32) return std::unexpected(too_large());
    Record record{std::string(entry.name),
                  has_non_ascii(entry.name) ? kUtf8Flag : std::uint16_t{0},
                  entry.method,
                  entry.dos_time,
                  entry.dos_date,
                  static_cast<std::uint32_t>(crc32_z(0, data.data(), data.size())),
                  static_cast<std::uint32_t>(stored.size()),
                  static_cast<std::uint32_t>(data.size()),
                  entry.unix_mode,
                  0};
    if (auto started = start_entry(std::move(record)); !started) return started;
    return put(stored);
}

ZipResult<void> ZipWriter::begin_entry(const NewEntry& entry) {
    if (stream_ || entry.name.size() > 0xFFFF) return std::unexpected(ZipError{ZipError::Kind::Invalid, "entry cannot start"});
    auto stream = std::make_unique<Stream>();
    if (entry.method == kMethodDeflated) {
        if (deflateInit2(&stream->z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return std::unexpected(ZipError{ZipError::Kind::Invalid, "deflate cannot start"});
        stream->deflating = true;
    }
    // The zeros stand in for the CRC-32 and sizes until end_entry fills them in.
    Record record{std::string(entry.name), has_non_ascii(entry.name) ? kUtf8Flag : std::uint16_t{0},
                  entry.method, entry.dos_time, entry.dos_date, 0, 0, 0, entry.unix_mode, 0};
    if (auto started = start_entry(std::move(record)); !started) return started;
    // Set last: if the header fails, no entry is open and the local pointer frees the zlib state.
    stream_ = std::move(stream);
    return {};
}

// Drains deflate through the fixed buffer. A full buffer may mean more output is waiting, so the
// loop runs again; if none was, zlib reports Z_BUF_ERROR with nothing produced, which is harmless,
// so only Z_STREAM_ERROR fails. With Z_FINISH it continues until the end of the stream is reached.
ZipResult<void> ZipWriter::put_deflated(int flush) {
    Stream& s = *stream_;
    int status = Z_OK;
    do {
        s.z.next_out = s.out.data();
        s.z.avail_out = static_cast<uInt>(s.out.size());
        status = deflate(&s.z, flush);
        if (status == Z_STREAM_ERROR) return std::unexpected(ZipError{ZipError::Kind::Invalid, "deflate failed"});
        const std::size_t produced = s.out.size() - s.z.avail_out;
        if (auto done = put(ByteView(s.out.data(), produced)); !done) return done;
        s.compressed += produced;
    } while (s.z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return {};
}

ZipResult<void> ZipWriter::write(ByteView data) {
    if (!stream_) return std::unexpected(ZipError{ZipError::Kind::Invalid, "no entry is open"});
    Stream& s = *stream_;
    // The CRC-32 covers the uncompressed bytes, so it is taken before deflate sees them.
    s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, data.data(), data.size()));
    s.uncompressed += data.size();
    // Comes before the narrowing of data.size() to avail_in below: a piece that passes fits in 32
    // bits.
    if (s.uncompressed > kMax32) return std::unexpected(too_large());
    if (!s.deflating) {
        if (auto done = put(data); !done) return done;
        s.compressed += data.size();
        return {};
    }
    s.z.next_in = const_cast<Bytef*>(data.data());
    s.z.avail_in = static_cast<uInt>(data.size());
    return put_deflated(Z_NO_FLUSH);
}

ZipResult<void> ZipWriter::end_entry() {
    if (!stream_) return std::unexpected(ZipError{ZipError::Kind::Invalid, "no entry is open"});
    if (stream_->deflating) {
        stream_->z.next_in = nullptr;
        stream_->z.avail_in = 0;
        if (auto done = put_deflated(Z_FINISH); !done) return done;
    }
    // Takes the stream out of the writer, so the entry counts as closed even if the size check or
    // the patch fails.
    const auto stream = std::move(stream_);
    if (stream->compressed > kMax32) return std::unexpected(too_large());
    Record& record = records_.back();
    record.crc32 = stream->crc;
    record.compressed_size = static_cast<std::uint32_t>(stream->compressed);
    record.uncompressed_size = static_cast<std::uint32_t>(stream->uncompressed);
    std::uint8_t patch[12];
    patch32(patch, record.crc32);
    patch32(patch + 4, record.compressed_size);
    patch32(patch + 8, record.uncompressed_size);
    // The CRC-32 sits 14 bytes into the local header, after the signature (4) and five 16-bit
    // fields (10); the two sizes follow directly, so one 12-byte write covers all three.
    return sink_.write_at(std::uint64_t{record.local_offset} + 14, ByteView(patch, sizeof patch));
}

// As begin_entry, but the CRC-32 and sizes follow the data in a data descriptor, so the sink
// never has to patch what it has written.
ZipResult<void> ZipWriter::begin_streamed(const NewEntry& entry) {
    if (stream_ || entry.name.size() > 0xFFFF) return std::unexpected(too_large());
    auto stream = std::make_unique<Stream>();
    if (deflateInit2(&stream->z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(ZipError{ZipError::Kind::Invalid, "deflate cannot start"});
    stream->deflating = true;
    // Bit 3 tells readers that the zeros in the local header are not the real values and that a
    // descriptor follows the data.
    const auto flags = static_cast<std::uint16_t>((has_non_ascii(entry.name) ? kUtf8Flag : 0) | kDataDescriptorFlag);
    if (auto started = start_entry(Record{std::string(entry.name), flags, kMethodDeflated, entry.dos_time,
                                          entry.dos_date, 0, 0, 0, entry.unix_mode, 0});
        !started)
        return started;
    stream_ = std::move(stream);
    return {};
}

ZipResult<void> ZipWriter::write_streamed(ByteView data) { return write(data); }

ZipResult<void> ZipWriter::end_streamed() {
    if (!stream_) return std::unexpected(ZipError{ZipError::Kind::Invalid, "no streamed entry is open"});
    stream_->z.next_in = nullptr;
    stream_->z.avail_in = 0;
    auto finished = put_deflated(Z_FINISH);
    // Released before the result is examined, so the zlib state is freed and the writer leaves the
    // open state on failure too.
    const auto stream = std::move(stream_);
    if (!finished) return finished;
    if (stream->compressed > kMax32) return std::unexpected(too_large());
    // The central directory gets the real values from this record, while the local header keeps
    // its zeros.
    Record& record = records_.back();
    record.crc32 = stream->crc;
    record.compressed_size = static_cast<std::uint32_t>(stream->compressed);
    record.uncompressed_size = static_cast<std::uint32_t>(stream->uncompressed);
    Bytes descriptor;
    le32(descriptor, 0x08074b50);
    le32(descriptor, record.crc32);
    le32(descriptor, record.compressed_size);
    le32(descriptor, record.uncompressed_size);
    return put(descriptor);
}

// Keeps the raw name together with its UTF-8 flag, so the bytes and their declared encoding still
// agree. The descriptor bit is cleared because the CRC-32 and sizes now stand in the local header
// and no descriptor is copied. An index out of range throws from at().
ZipResult<void> ZipWriter::copy_raw(ZipReader& source, std::size_t index, std::uint16_t dos_date,
                                    std::uint16_t dos_time, std::uint32_t unix_mode) {
    const ZipEntry& entry = source.entries().at(index);
    Record record{entry.raw_name,
                  static_cast<std::uint16_t>(entry.flags & ~kDataDescriptorFlag),
                  entry.method,
                  dos_time,
                  dos_date,
                  entry.crc32,
                  static_cast<std::uint32_t>(entry.compressed_size),
                  static_cast<std::uint32_t>(entry.uncompressed_size),
                  unix_mode,
                  0};
    if (auto started = start_entry(std::move(record)); !started) return started;
    return source.copy_raw(index, [this](ByteView piece) { return put(piece); });
}

ZipResult<std::uint64_t> ZipWriter::finish() {
    if (stream_) return std::unexpected(ZipError{ZipError::Kind::Invalid, "an entry is still open"});
    const std::uint64_t directory_start = offset_;
    Bytes directory;
    for (const Record& r : records_) {
        le32(directory, 0x02014b50);
        le16(directory, kMadeByUnix);
        le16(directory, kVersionNeeded);
        le16(directory, r.flags);
        le16(directory, r.method);
        le16(directory, r.dos_time);
        le16(directory, r.dos_date);
        le32(directory, r.crc32);
        le32(directory, r.compressed_size);
        le32(directory, r.uncompressed_size);
        le16(directory, static_cast<std::uint32_t>(r.name.size()));
        le16(directory, 0);  // extra
        le16(directory, 0);  // comment
        le16(directory, 0);  // disk
        le16(directory, 0);  // internal attributes
        // The mode goes in the upper 16 bits, where ZipEntry::unix_mode() looks: 0100644 is 0x81A4
        // and becomes 0x81A40000.
        le32(directory, r.unix_mode << 16);
        le32(directory, r.local_offset);
        directory.insert(directory.end(), r.name.begin(), r.name.end());
    }
    if (directory_start > kMax32 || directory.size() > kMax32) return std::unexpected(too_large());
    // Taken before the end record joins the same buffer, since the size field must cover the
    // directory entries alone.
    const auto directory_size = static_cast<std::uint32_t>(directory.size());
    le32(directory, 0x06054b50);
    le16(directory, 0);
    le16(directory, 0);
    // The count appears twice, for this disk and for the whole archive; with a single disk they
    // are equal. With no entries the output is just this 22-byte end record.
    le16(directory, static_cast<std::uint32_t>(records_.size()));
    le16(directory, static_cast<std::uint32_t>(records_.size()));
    le32(directory, directory_size);
    le32(directory, static_cast<std::uint32_t>(directory_start));
    le16(directory, 0);
    if (auto done = put(directory); !done) return std::unexpected(done.error());
    return offset_;
}

}  // namespace kevrano::base::zip
