/*
 * Checks the layout of a ZIP archive through a file descriptor, without decompressing entry data
 * or computing checksums. Control starts at the end of the file: the end record gives the bounds
 * of the central directory, the directory gives the entries, and their local headers are then
 * compared with it. The local byte ranges are finally sorted and must tile the file from byte 0 up
 * to the directory. Later steps rely on bounds set by earlier ones, so their order matters, and
 * the first failed check ends the parse with its error.
 */
#include "backup/archive/zip_structure.hpp"

#include <algorithm>

#include "backup/archive/names.hpp"
#include "base/unicode_text.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::backup {
namespace {

constexpr std::size_t kEndRecord = 22;
// The archive comment after the end record has a 16-bit length, so the record starts at most 65557
// bytes before the end of the file, and no larger tail needs reading.
constexpr std::size_t kLargestEndWindow = 22 + 65535;
constexpr std::size_t kCentralHeader = 46;
constexpr std::size_t kLocalHeader = 30;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// Does no bounds check: the caller must ensure that i + 1 lies inside the buffer. Bytes 50 4B read
// as 0x4B50.
std::uint16_t read_u16_le(const std::vector<std::uint8_t>& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
}
std::uint32_t read_u32_le(const std::vector<std::uint8_t>& b, std::size_t i) {
    // The high half is widened to 32 bits before the shift; as a 16-bit value it would be promoted
    // to signed int, and shifting by 16 could overflow it.
    return static_cast<std::uint32_t>(read_u16_le(b, i)) | (static_cast<std::uint32_t>(read_u16_le(b, i + 2)) << 16);
}

// Needs at least 22 bytes from position onward. The signature alone is not enough, since the same
// four bytes may occur inside a comment: the comment length must also reach exactly the end of the
// window. In a 100-byte window, a record at 68 matches only with a 10-byte comment, as 68 + 22 +
// 10 = 100.
bool is_end_record_at(const std::vector<std::uint8_t>& window, std::size_t position) {
    if (read_u32_le(window, position) != 0x06054B50) return false;
    return position + kEndRecord + read_u16_le(window, position + 20) == window.size();
}

// Returns true on overflow, and sum then holds the wrapped value, so callers must not use it.
bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) { return __builtin_add_overflow(a, b, &sum); }

// One central header. Sizes and offset are widened from 32 to 64 bits for the later range sums.
// raw_name keeps the stored bytes so that the local filename can be compared byte for byte.
struct CentralEntry {
    std::string name;
    std::string raw_name;
    std::uint64_t compressed_size, uncompressed_size, local_offset;
    std::uint32_t crc32;
    std::uint16_t flags, method;
};

// Half-open range [start, end) from the local header through the compressed data. name is a view
// into the CentralEntry it was built from, so those entries must outlive the span and stay where
// they are.
struct LocalSpan {
    std::uint64_t start, end;
    std::string_view name;
};

struct EndRecord {
    std::uint64_t offset;  // absolute
    std::uint16_t total;
    std::uint32_t directory_size, directory_offset;
};

ArchiveResult<EndRecord> find_end_record(int fd, std::uint64_t file_size, const BackupLimits& limits) {
    // Also keeps the unsigned subtraction of kEndRecord below from wrapping.
    if (file_size < kEndRecord) return std::unexpected(archive_rejected_error("ZIP archive is shorter than an EOCD record"));
    const std::size_t window_length = static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kLargestEndWindow));
    auto window = read_exact_at(fd, file_size - window_length, window_length, "ZIP end record");
    if (!window) return std::unexpected(window.error());
    // Starts one past the last possible position because the loop condition decrements before the
    // body runs. A 22-byte window gives 1, so only position 0 is tested. The scan runs backwards
    // and takes the match nearest the end.
    std::size_t position = window_length - kEndRecord + 1;
    bool found = false;
    while (position-- > 0) {
        if (is_end_record_at(*window, position)) {
            found = true;
            break;
        }
    }
    if (!found) return std::unexpected(archive_rejected_error("ZIP end-of-central-directory record is missing"));
    const auto& w = *window;
    // Both disk numbers must be zero, and the entry count for this disk must equal the total
    // count.
    if (read_u16_le(w, position + 4) != 0 || read_u16_le(w, position + 6) != 0 ||
        read_u16_le(w, position + 8) != read_u16_le(w, position + 10))
        return std::unexpected(archive_rejected_error("multi-disk ZIP archives are not supported"));
    EndRecord end{file_size - window_length + position, read_u16_le(w, position + 10), read_u32_le(w, position + 12),
                  read_u32_le(w, position + 16)};
    // These maximum values mark fields whose real value is held in ZIP64 records, so they must be
    // refused before being used as counts or offsets.
    if (end.total == 0xFFFF || end.directory_size == kMax32 || end.directory_offset == kMax32)
        return std::unexpected(archive_rejected_error("ZIP64 archives are not supported by the W1 backup format"));
    if (end.total == 0) return std::unexpected(archive_rejected_error("backup ZIP contains no entries"));
    if (end.total > limits.max_entries) return std::unexpected(archive_limit_error("archive entries", limits.max_entries, end.total));
    if (end.directory_size > limits.max_central_directory_bytes)
        return std::unexpected(
            archive_limit_error("ZIP central directory", limits.max_central_directory_bytes, end.directory_size));
    // Summed in 64 bits so that two large 32-bit values cannot wrap into a match. With a directory
    // at 1000 of size 92, the end record must sit at 1092; bytes put in front of the archive
    // without adjusting its offsets break this equality.
    if (end.offset != static_cast<std::uint64_t>(end.directory_offset) + end.directory_size)
        return std::unexpected(archive_rejected_error("ZIP central directory is not contiguous with the end record"));
    // Two entries need at least 2 * 46 = 92 bytes. This ties the declared count to the directory
    // size before memory is reserved for that many entries.
    if (end.directory_size < kCentralHeader * end.total)
        return std::unexpected(
            archive_rejected_error("ZIP central directory is too small for its declared entry count"));
    return end;
}

// Walks exactly end.total headers, moving the cursor by each header's variable length. It relies
// on the bounds find_end_record has already checked.
ArchiveResult<std::vector<CentralEntry>> read_central_directory(int fd, const EndRecord& end,
                                                                const BackupLimits& limits) {
    std::vector<CentralEntry> entries;
    entries.reserve(end.total);
    std::uint64_t cursor = end.directory_offset;
    for (std::uint16_t i = 0; i < end.total; ++i) {
        auto header = read_exact_at(fd, cursor, kCentralHeader, "ZIP central-directory header");
        if (!header) return std::unexpected(header.error());
        const auto& h = *header;
        if (read_u32_le(h, 0) != 0x02014B50)
            return std::unexpected(archive_rejected_error("ZIP central-directory header signature is invalid"));
        const std::uint16_t flags = read_u16_le(h, 8), method = read_u16_le(h, 10);
        // The mask leaves out only 0x0800, the UTF-8 name flag. Refusing data descriptors means
        // the local header itself must carry the sizes and CRC, which check_local_entry compares.
        if ((flags & 0xF7FF) != 0)
            return std::unexpected(
                archive_rejected_error("ZIP entry uses unsupported encryption, descriptor or reserved flags"));
        // 0 is stored and 8 is deflate.
        if (method != 0 && method != 8)
            return std::unexpected(archive_rejected_error("unsupported ZIP compression method " + std::to_string(method)));
        const std::uint32_t compressed = read_u32_le(h, 20), uncompressed = read_u32_le(h, 24);
        const std::uint32_t local = read_u32_le(h, 42);
        if (uncompressed == kMax32 || compressed == kMax32 || read_u16_le(h, 34) != 0 || local == kMax32)
            return std::unexpected(archive_rejected_error("ZIP64 or multi-disk entry metadata is not supported"));
        const std::uint16_t name_length = read_u16_le(h, 28);
        if (name_length == 0 || name_length > limits.max_entry_name_bytes)
            return std::unexpected(archive_rejected_error("ZIP entry filename length exceeds the configured limit"));
        std::uint64_t next = 0;
        // A record covers the fixed header, name, extra field and comment: with an 8-byte name and
        // neither of the others, the cursor moves 46 + 8 = 54 bytes. Checking next against
        // end.offset before the name is read keeps the name inside the directory.
        if (add_overflows(cursor, kCentralHeader + std::uint64_t{name_length} + read_u16_le(h, 30) + read_u16_le(h, 32),
                          next))
            return std::unexpected(archive_rejected_error("ZIP central-directory cursor overflows"));
        if (next > end.offset)
            return std::unexpected(archive_rejected_error("ZIP central-directory entry extends past its declared range"));
        auto raw = read_exact_at(fd, cursor + kCentralHeader, name_length, "ZIP entry filename");
        if (!raw) return std::unexpected(raw.error());
        std::string raw_name(raw->begin(), raw->end());
        auto name = decode_zip_entry_name(raw_name, flags);
        if (!name) return std::unexpected(name.error());
        if (auto checked = check_archive_entry_name(*name, limits); !checked) return std::unexpected(checked.error());
        entries.push_back({std::move(*name), std::move(raw_name), compressed, uncompressed, local, read_u32_le(h, 16),
                           flags, method});
        cursor = next;
    }
    // Catches a directory that holds more bytes than its declared number of entries accounts for.
    if (cursor != end.offset)
        return std::unexpected(archive_rejected_error("ZIP central directory contains unparsed trailing data"));
    return entries;
}

ArchiveResult<LocalSpan> check_local_entry(int fd, const CentralEntry& entry, std::uint64_t directory_offset) {
    auto header = read_exact_at(fd, entry.local_offset, kLocalHeader, "ZIP local-file header");
    if (!header) return std::unexpected(header.error());
    const auto& h = *header;
    if (read_u32_le(h, 0) != 0x04034B50)
        return std::unexpected(
            archive_rejected_error("ZIP local header for " + quoted_name(entry.name) + " has an invalid signature"));
    // The extra field length is left out of the comparison, because local and central extra fields
    // may differ. Equal name lengths let the name be read below with the central size.
    if (read_u16_le(h, 6) != entry.flags || read_u16_le(h, 8) != entry.method || read_u32_le(h, 14) != entry.crc32 ||
        read_u32_le(h, 18) != entry.compressed_size || read_u32_le(h, 22) != entry.uncompressed_size ||
        read_u16_le(h, 26) != entry.raw_name.size())
        return std::unexpected(
            archive_rejected_error("ZIP local and central metadata disagree for " + quoted_name(entry.name)));
    std::uint64_t name_offset = 0, data_start = 0, data_end = 0;
    if (add_overflows(entry.local_offset, kLocalHeader, name_offset))
        return std::unexpected(archive_rejected_error("ZIP local name offset overflows"));
    auto local_name = read_exact_at(fd, name_offset, entry.raw_name.size(), "ZIP local filename");
    if (!local_name) return std::unexpected(local_name.error());
    if (!std::ranges::equal(*local_name, entry.raw_name, [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        return std::unexpected(
            archive_rejected_error("ZIP local filename differs from central filename " + quoted_name(entry.name)));
    // Uses the local header's own extra length, since that is what precedes the data. An entry at
    // 0 with an 8-byte name, no extra field and 100 compressed bytes has its name at 30, data at
    // 38 and end at 138.
    if (add_overflows(name_offset, entry.raw_name.size() + std::uint64_t{read_u16_le(h, 28)}, data_start))
        return std::unexpected(archive_rejected_error("ZIP local data offset overflows"));
    if (add_overflows(data_start, entry.compressed_size, data_end))
        return std::unexpected(archive_rejected_error("ZIP compressed data range overflows"));
    if (data_end > directory_offset)
        return std::unexpected(
            archive_rejected_error("ZIP data for " + quoted_name(entry.name) + " overlaps the central directory"));
    return LocalSpan{entry.local_offset, data_end, entry.name};
}

}  // namespace

// Repeats short reads until length bytes have arrived; a read of zero bytes, meaning end of file,
// is an error and not a shorter result. The buffer is allocated in full beforehand, so callers
// must bound length first. A zero length returns an empty buffer without reading.
ArchiveResult<std::vector<std::uint8_t>> read_exact_at(int fd, std::uint64_t offset, std::size_t length,
                                                       std::string_view label) {
    std::vector<std::uint8_t> buffer(length);
    std::size_t filled = 0;
    while (filled < length) {
        auto got = platform::read_at(fd, offset + filled, std::span(buffer).subspan(filled));
        if (!got) return std::unexpected(archive_io_error("cannot read " + std::string(label), got.error()));
        if (*got == 0)
            return std::unexpected(archive_io_error_text("cannot read " + std::string(label), "failed to fill whole buffer"));
        filled += *got;
    }
    return buffer;
}

ArchiveResult<std::string> decode_zip_entry_name(std::string_view bytes, std::uint16_t flags) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // pass as ASCII.
    if ((flags & 0x0800) == 0 && std::ranges::any_of(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::unexpected(archive_rejected_error("non-ASCII ZIP filenames must use the UTF-8 flag"));
    if (!base::is_valid_utf8(bytes)) return std::unexpected(archive_rejected_error("ZIP entry filename is not valid UTF-8"));
    return std::string(bytes);
}

// file_size must be the actual size of the file behind fd, because the end record is located from
// it.
ArchiveResult<void> parse_zip_central_directory(int fd, std::uint64_t file_size, const BackupLimits& limits) {
    auto end = find_end_record(fd, file_size, limits);
    if (!end) return std::unexpected(end.error());
    auto entries = read_central_directory(fd, *end, limits);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::string_view> names;
    names.reserve(entries->size());
    for (const auto& entry : *entries) names.push_back(entry.name);
    // Names are checked as a set before any local header is read. The views point into entries,
    // which is not modified afterwards.
    if (auto set = check_archive_path_set(std::span<const std::string_view>(names)); !set) return set;
    std::vector<LocalSpan> spans;
    spans.reserve(entries->size());
    for (const auto& entry : *entries) {
        auto span = check_local_entry(fd, entry, end->directory_offset);
        if (!span) return std::unexpected(span.error());
        spans.push_back(*span);
    }
    // Directory order need not match the order in the file, so the spans are sorted by position
    // before adjacent ones are compared.
    std::ranges::stable_sort(spans, {}, &LocalSpan::start);
    std::uint64_t expected = 0;
    for (const LocalSpan& span : spans) {
        // Each span must begin where the previous one ended, and the first at byte 0. After [0,
        // 138), a start of 140 leaves a two-byte gap and 130 overlaps; both fail. Two directory
        // entries sharing one local header fail too, as the second start repeats the first.
        if (span.start != expected || span.end < span.start)
            return std::unexpected(archive_rejected_error("ZIP local entry " + quoted_name(span.name) +
                                                          " overlaps another entry or leaves hidden data"));
        expected = span.end;
    }
    // Closes the last possible gap, between the final entry's data and the directory.
    if (expected != end->directory_offset)
        return std::unexpected(
            archive_rejected_error("ZIP contains hidden data between local entries and the central directory"));
    return {};
}

}  // namespace kevrano::backup
