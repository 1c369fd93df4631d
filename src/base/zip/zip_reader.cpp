/*
 * Opens a ZIP archive from memory or from a file descriptor and streams its entries, stored or
 * deflated. Opening finds the end record at the tail, loads the central directory from just before
 * it and builds the entry list with a name index. Opening an entry then reads its local header to
 * find where the data starts, and the stream checks CRC and length once the data runs out. Both
 * kinds of input sit behind one source interface whose reads deliver the full range or fail. A
 * stream keeps a plain pointer to the reader's source, so that source must outlive it.
 */
#include "base/zip/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/unicode_text.hpp"
#include "platform/descriptor.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::base::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint64_t kEndRecordSize = 22;
// The archive comment's length is a 16-bit field, so the end record starts at most 65535 + 22 =
// 65557 bytes before the end of the file.
constexpr std::uint64_t kEndSearchWindow = 65535 + kEndRecordSize;
// This size and the next cover only the fixed part of a record; the name and other fields of
// variable length follow it.
constexpr std::size_t kDirectoryRecordSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// For archives that break the format or use features not handled here. Failed reads and checksum
// mismatches are reported as `Io` instead.
ZipError invalid(std::string message) { return {ZipError::Kind::Invalid, std::move(message)}; }

// Built byte by byte, so neither the alignment of `p` nor the byte order of the machine matters.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    // Each byte is widened to unsigned before its shift, which keeps a high last byte out of the
    // sign bit of an `int`. The bytes 50 4B 05 06 give 0x06054B50.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

class SpanSource final : public ZipSource {
public:
    explicit SpanSource(ByteView bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    ZipResult<void> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // Written as a subtraction because `offset + out.size()` could wrap around. The first test
        // keeps the subtraction from going below zero.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
            return std::unexpected(invalid("read past the end of the archive"));
        // `memcpy` must not be given null pointers even for zero bytes, and an empty span may hold
        // one.
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return {};
    }

private:
    ByteView bytes_;
};

class DescriptorSource final : public ZipSource {
public:
    DescriptorSource(platform::Descriptor fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    ZipResult<void> read_exact(std::uint64_t offset, std::span<std::uint8_t> out) override {
        // Checked against the size taken when the source was made, not the file's current size.
        if (offset > size_ || out.size() > size_ - offset)
            return std::unexpected(invalid("read past the end of the archive"));
        auto got = platform::read_at(fd_.get(), offset, out);
        if (!got) return std::unexpected(ZipError{ZipError::Kind::Io, platform::os_error_text(got.error())});
        // The range lay within the recorded size, so a short count means the file has since become
        // shorter.
        if (*got != out.size())
            return std::unexpected(ZipError{ZipError::Kind::Io, "the file ended before the archive did"});
        return {};
    }

private:
    platform::Descriptor fd_;
    std::uint64_t size_;
};

// A name that is not valid UTF-8 is read as one code point per byte, so the result is always valid
// UTF-8. The byte E9 becomes C3 A9: 0xC0 | 3 and 0x80 | 0x29.
std::string decode_name(const std::string& raw) {
    if (is_valid_utf8(raw)) return raw;
    std::string out;
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<ZipSource> span_source(ByteView bytes) { return std::make_unique<SpanSource>(bytes); }

ZipResult<std::unique_ptr<ZipSource>> descriptor_source(platform::Descriptor owned) {
    auto size = platform::descriptor_size(owned.get());
    if (!size) return std::unexpected(ZipError{ZipError::Kind::Io, platform::os_error_text(size.error())});
    return std::make_unique<DescriptorSource>(std::move(owned), *size);
}

// Reads only the tail and the central directory; local headers are left until an entry is opened.
// Any malformed record fails the whole archive.
ZipResult<ZipReader> ZipReader::open(std::unique_ptr<ZipSource> source) {
    ZipReader reader(std::move(source));
    ZipSource& src = *reader.source_;
    const std::uint64_t n = src.size();
    if (n < kEndRecordSize) return std::unexpected(invalid("no end of central directory record"));

    const std::uint64_t window_size = std::min(n, kEndSearchWindow);
    std::vector<std::uint8_t> window(window_size);
    if (auto read = src.read_exact(n - window_size, window); !read) return std::unexpected(read.error());
    std::optional<std::size_t> end_at;
    // Walks backwards from the last place where a record fits down to 0. The decrement in the
    // condition lets an unsigned index reach 0: with a 22-byte file `i` starts at 1 and the body
    // runs once, for 0.
    for (std::size_t i = window_size - kEndRecordSize + 1; i-- > 0;) {
        if (le32(&window[i]) != kEndSignature) continue;
        // The comment length must fit in what follows, which rules out many chance matches of the
        // signature. A shorter one is accepted, so extra bytes after the archive are tolerated.
        if (le16(&window[i + 20]) <= window_size - i - kEndRecordSize) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return std::unexpected(invalid("no end of central directory record"));
    const std::uint8_t* end = &window[*end_at];
    const std::uint64_t end_offset = n - window_size + *end_at;
    // The ZIP64 locator is 20 bytes long and stands directly before the end record.
    if (*end_at >= 20 && le32(&window[*end_at - 20]) == kZip64LocatorSignature)
        return std::unexpected(invalid("ZIP64 archives are not supported"));
    if (le16(end + 4) != 0 || le16(end + 6) != 0 || le16(end + 8) != le16(end + 10))
        return std::unexpected(invalid("multi-disk archives are not supported"));
    const std::uint64_t count = le16(end + 10);
    const std::uint64_t directory_size = le32(end + 12);
    const std::uint64_t recorded_offset = le32(end + 16);
    // All ones in a 32-bit field means that the real value is held in a ZIP64 record.
    if (directory_size == 0xFFFFFFFF || recorded_offset == 0xFFFFFFFF)
        return std::unexpected(invalid("ZIP64 archives are not supported"));
    if (directory_size > end_offset) return std::unexpected(invalid("central directory is larger than the archive"));
    // The directory is taken to end where the end record begins, whatever offset was recorded. The
    // difference is the number of bytes put in front of the archive: with the end record at 978, a
    // directory of 100 bytes and a recorded offset of 778, the directory starts at 878 and
    // `prepended_` is 100.
    const std::uint64_t directory_start = end_offset - directory_size;
    if (recorded_offset > directory_start) return std::unexpected(invalid("central directory offset is invalid"));
    reader.prepended_ = directory_start - recorded_offset;

    std::vector<std::uint8_t> directory(directory_size);
    if (auto read = src.read_exact(directory_start, directory); !read) return std::unexpected(read.error());
    std::size_t at = 0;
    for (std::uint64_t record = 0; record < count; ++record) {
        // `at` never exceeds the directory size, because the length check below covers each step,
        // so the subtraction cannot wrap.
        if (directory.size() - at < kDirectoryRecordSize || le32(&directory[at]) != kDirectorySignature)
            return std::unexpected(invalid("central directory record " + std::to_string(record) + " is invalid"));
        const std::uint8_t* r = &directory[at];
        const std::size_t name_length = le16(r + 28), extra_length = le16(r + 30), comment_length = le16(r + 32);
        if (directory.size() - at - kDirectoryRecordSize < name_length + extra_length + comment_length)
            return std::unexpected(invalid("central directory record " + std::to_string(record) + " is truncated"));
        ZipEntry entry;
        entry.version_made_by = le16(r + 4);
        entry.flags = le16(r + 8);
        entry.method = le16(r + 10);
        entry.dos_time = le16(r + 12);
        entry.dos_date = le16(r + 14);
        entry.crc32 = le32(r + 16);
        entry.compressed_size = le32(r + 20);
        entry.uncompressed_size = le32(r + 24);
        entry.external_attributes = le32(r + 38);
        const std::uint64_t local = le32(r + 42);
        if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF || local == 0xFFFFFFFF)
            return std::unexpected(invalid("ZIP64 archives are not supported"));
        if (le16(r + 34) != 0) return std::unexpected(invalid("multi-disk archives are not supported"));
        // Recorded offsets count from the archive's own start, so bytes in front of it have to be
        // added.
        entry.local_header_offset = local + reader.prepended_;
        entry.raw_name.assign(reinterpret_cast<const char*>(r + kDirectoryRecordSize), name_length);
        entry.name = decode_name(entry.raw_name);
        at += kDirectoryRecordSize + name_length + extra_length + comment_length;
        // The first record with a given name wins and later ones are dropped. The index is taken
        // before the push, so it matches the entry's place in the list. With duplicates `entries_`
        // is shorter than `record_count_`.
        if (reader.by_name_.emplace(entry.name, reader.entries_.size()).second)
            reader.entries_.push_back(std::move(entry));
    }
    reader.record_count_ = count;
    return reader;
}

std::optional<std::size_t> ZipReader::find(std::string_view name) const {
    const auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

// An index out of range throws from `at()`; damage in the archive comes back as an error.
ZipResult<std::uint64_t> ZipReader::data_offset(std::size_t index) {
    const ZipEntry& entry = entries_.at(index);
    std::uint8_t header[kLocalHeaderSize];
    if (entry.local_header_offset > source_->size() || source_->size() - entry.local_header_offset < kLocalHeaderSize)
        return std::unexpected(invalid("local header of " + entry.name + " lies outside the archive"));
    if (auto read = source_->read_exact(entry.local_header_offset, header); !read) return std::unexpected(read.error());
    if (le32(header) != kLocalSignature)
        return std::unexpected(invalid("local header of " + entry.name + " is invalid"));
    // The name and extra lengths are taken from the local header, since they can differ from those
    // in the directory. A header at 100 with a name of 5 and an extra field of 4 puts the data at
    // 100 + 30 + 5 + 4 = 139.
    const std::uint64_t start = entry.local_header_offset + kLocalHeaderSize + le16(header + 26) + le16(header + 28);
    if (start > source_->size() || entry.compressed_size > source_->size() - start)
        return std::unexpected(invalid("data of " + entry.name + " runs past the end of the archive"));
    return start;
}

// Lives on the heap because zlib's inflate state points back to its `z_stream`, which therefore
// must not move when the `EntryStream` does.
struct EntryStream::State {
    ZipSource* source = nullptr;
    ZipEntry entry;
    std::uint64_t next_input = 0;
    std::uint64_t input_left = 0;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool finished = false;
    bool inflating = false;
    z_stream z{};
    std::vector<std::uint8_t> input;

    ~State() {
        if (inflating) inflateEnd(&z);
    }

    // Runs when a read yields no more data. `finished` is set before the checks, so their outcome
    // is reported once and later reads return 0.
    ZipResult<std::size_t> finish() {
        finished = true;
        // The checksum first: a stream cut short by damage must not pass for a mere wrong length.
        if (crc != entry.crc32) return std::unexpected(ZipError{ZipError::Kind::Io, std::string(kCrcMismatch)});
        if (produced != entry.uncompressed_size) return std::unexpected(invalid(std::string(kSizeMismatch)));
        return 0;
    }

    // With no input left this returns 0, which `read()` takes as the end of the data.
    ZipResult<std::size_t> read_stored(std::span<std::uint8_t> out) {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), input_left));
        if (auto read = source->read_exact(next_input, out.first(take)); !read) return std::unexpected(read.error());
        next_input += take;
        input_left -= take;
        return take;
    }

    ZipResult<std::size_t> read_deflated(std::span<std::uint8_t> out) {
        z.next_out = out.data();
        // zlib counts in `uInt`, which can be narrower than `size_t`, so one call fills at most 1
        // GiB.
        const auto room = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
        z.avail_out = room;
        // Repeats until at least one byte comes out. Inflate can consume input without producing
        // any, and returning 0 then would be mistaken for the end.
        while (z.avail_out == room) {
            // Refilled only when zlib has used up the buffer, because a refill overwrites it from
            // the start.
            if (z.avail_in == 0 && input_left > 0) {
                const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), input_left));
                if (auto read = source->read_exact(next_input, std::span(input).first(take)); !read)
                    return std::unexpected(read.error());
                next_input += take;
                input_left -= take;
                z.next_in = input.data();
                z.avail_in = static_cast<uInt>(take);
            }
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                // Drops whatever follows the end of the deflate stream. The next call then has
                // nothing to load, inflate reports the end again, and 0 is returned.
                input_left = 0;
                z.avail_in = 0;
                break;
            }
            // `Z_BUF_ERROR` alone only means that no progress was possible. It is fatal once
            // neither the buffer nor the archive holds more input for this entry.
            if (status == Z_BUF_ERROR && z.avail_in == 0 && input_left == 0)
                return std::unexpected(invalid("deflate data of " + entry.name + " is truncated"));
            if (status != Z_OK && status != Z_BUF_ERROR)
                return std::unexpected(invalid("deflate data of " + entry.name + " is corrupt"));
        }
        return room - z.avail_out;
    }
};

EntryStream::EntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
EntryStream::EntryStream(EntryStream&&) noexcept = default;
EntryStream::~EntryStream() = default;

ZipResult<std::size_t> EntryStream::read(std::span<std::uint8_t> out) {
    State& s = *state_;
    // An empty buffer must return early: the 0 bytes it would yield look like the end and would
    // start the final checks too soon.
    if (s.finished || out.empty()) return 0;
    auto got = s.inflating ? s.read_deflated(out) : s.read_stored(out);
    if (!got) return got;
    if (*got == 0) return s.finish();
    s.produced += *got;
    // The checksum covers the decompressed bytes and is carried from call to call, starting from 0
    // as zlib expects.
    s.crc = static_cast<std::uint32_t>(crc32_z(s.crc, out.data(), *got));
    return got;
}

ZipResult<EntryStream> ZipReader::open_entry(std::size_t index) {
    const ZipEntry& entry = entries_.at(index);
    if (entry.encrypted()) return std::unexpected(invalid("encrypted entries are not supported"));
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        return std::unexpected(invalid("unsupported compression method " + std::to_string(entry.method)));
    auto start = data_offset(index);
    if (!start) return std::unexpected(start.error());
    auto state = std::make_unique<EntryStream::State>();
    state->source = source_.get();
    state->entry = entry;
    state->next_input = *start;
    state->input_left = entry.compressed_size;
    if (entry.method == kMethodDeflated) {
        // The added 1 keeps the buffer from being empty for an entry of size 0. An entry of 10
        // bytes gets 11, and large ones are read in pieces of 65536.
        state->input.resize(static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size + 1, 1u << 16)));
        // Negative window bits select raw deflate data, which is how ZIP stores it, with no zlib
        // header or trailer.
        if (inflateInit2(&state->z, -MAX_WBITS) != Z_OK) return std::unexpected(invalid("inflate cannot start"));
        // Set only after a successful start, since the destructor relies on it to decide whether
        // `inflateEnd` is due.
        state->inflating = true;
    }
    return EntryStream(std::move(state));
}

// Returns up to `cap` + 1 bytes, so the caller can tell an entry that is too large by a result
// longer than `cap`. With a cap of 10, an entry of 10 bytes is read to its end and its checksum
// verified, while one of 50 stops at 11 bytes with neither CRC nor length checked.
ZipResult<Bytes> read_entry_capped(ZipReader& reader, std::size_t index, std::uint64_t cap) {
    auto stream = reader.open_entry(index);
    if (!stream) return std::unexpected(stream.error());
    // The largest cap is left as it is, because adding 1 would wrap to 0 and nothing would be
    // read.
    const std::uint64_t most = cap == UINT64_MAX ? cap : cap + 1;
    Bytes out;
    // The declared size comes from the archive, so the cap also limits how much memory is reserved
    // on its word.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(reader.entries()[index].uncompressed_size, cap)));
    std::uint8_t buffer[1 << 14];
    while (out.size() < most) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most - out.size()));
        auto got = stream->read(std::span(buffer, want));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        out.insert(out.end(), buffer, buffer + *got);
    }
    return out;
}

}  // namespace kevrano::base::zip
