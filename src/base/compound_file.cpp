#include "base/compound_file.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/unicode_text.hpp"

namespace kevrano::base {
namespace {

constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::unexpected<CompoundFileError> fail(std::string message) {
    return std::unexpected(CompoundFileError{std::move(message)});
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Compares as the directory orders siblings: shorter names first, then ASCII-case-insensitively.
int compare_names(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = ascii_lower(a[i]), y = ascii_lower(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string utf16_name(const std::uint8_t* p, std::size_t bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const std::uint32_t c = le16(p + i);
        if (c == 0) break;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

CompoundResult<std::vector<std::uint32_t>> CompoundFile::chain(const std::vector<std::uint32_t>& table,
                                                               std::uint32_t start, std::uint64_t limit) const {
    std::vector<std::uint32_t> sectors;
    std::uint32_t at = start;
    while (at != kEndOfChain) {
        if (at >= table.size() || at >= limit) return fail("sector index " + std::to_string(at) + " is out of range");
        if (sectors.size() >= limit) return fail("sector chain loops or runs past the sector count");
        sectors.push_back(at);
        at = table[at];
    }
    return sectors;
}

CompoundResult<CompoundFile> CompoundFile::open(ByteView bytes, std::size_t max_bytes) {
    if (bytes.size() > max_bytes)
        return fail("compound file is larger than " + std::to_string(max_bytes) + " bytes");
    if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, 8) != 0) return fail("not an OLE compound file");
    CompoundFile file;
    file.bytes_ = bytes;
    const std::uint8_t* h = bytes.data();
    const std::uint16_t shift = le16(h + 0x1E);
    if (shift != 9 && shift != 12) return fail("unsupported sector size");
    if (le16(h + 0x20) != 6) return fail("unsupported mini sector size");
    file.sector_size_ = 1u << shift;
    if (bytes.size() < file.sector_size_) return fail("compound file is truncated");
    file.sector_count_ =
        static_cast<std::uint32_t>((bytes.size() - file.sector_size_ + file.sector_size_ - 1) / file.sector_size_);
    file.mini_cutoff_ = le32(h + 0x38);
    const std::uint32_t fat_sectors = le32(h + 0x2C);
    const std::uint32_t per_sector = file.sector_size_ / 4;
    auto sector = [&](std::uint32_t index) -> CompoundResult<ByteView> {
        if (index >= file.sector_count_) return fail("sector index " + std::to_string(index) + " is out of range");
        const std::uint64_t offset = (std::uint64_t{index} + 1) * file.sector_size_;
        if (offset + file.sector_size_ > bytes.size()) return fail("sector " + std::to_string(index) + " is truncated");
        return bytes.subspan(static_cast<std::size_t>(offset), file.sector_size_);
    };

    // DIFAT: 109 entries in the header, then chained DIFAT sectors.
    std::vector<std::uint32_t> fat_locations;
    for (std::uint32_t i = 0; i < 109 && fat_locations.size() < fat_sectors; ++i)
        fat_locations.push_back(le32(h + 0x4C + 4 * i));
    std::uint32_t difat = le32(h + 0x44);
    for (std::uint32_t hops = 0; fat_locations.size() < fat_sectors; ++hops) {
        if (hops >= file.sector_count_ || difat == kEndOfChain || difat == kFreeSector)
            return fail("DIFAT chain is broken");
        auto s = sector(difat);
        if (!s) return std::unexpected(s.error());
        for (std::uint32_t i = 0; i + 1 < per_sector && fat_locations.size() < fat_sectors; ++i)
            fat_locations.push_back(le32(s->data() + 4 * i));
        difat = le32(s->data() + 4 * (per_sector - 1));
    }
    if (fat_sectors > file.sector_count_) return fail("FAT is larger than the file");
    for (const std::uint32_t location : fat_locations) {
        auto s = sector(location);
        if (!s) return std::unexpected(s.error());
        for (std::uint32_t i = 0; i < per_sector; ++i) file.fat_.push_back(le32(s->data() + 4 * i));
    }
    auto read_chain = [&](const std::vector<std::uint32_t>& sectors, Bytes& out) -> CompoundResult<void> {
        for (const std::uint32_t index : sectors) {
            auto s = sector(index);
            if (!s) return std::unexpected(s.error());
            out.insert(out.end(), s->begin(), s->end());
        }
        return {};
    };

    auto directory_sectors = file.chain(file.fat_, le32(h + 0x30), file.sector_count_);
    if (!directory_sectors) return std::unexpected(directory_sectors.error());
    Bytes directory;
    if (auto read = read_chain(*directory_sectors, directory); !read) return std::unexpected(read.error());
    for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
        const std::uint8_t* e = directory.data() + at;
        Entry entry;
        entry.name = utf16_name(e, std::min<std::size_t>(le16(e + 0x40), 64));
        entry.type = e[0x42];
        entry.left = le32(e + 0x44);
        entry.right = le32(e + 0x48);
        entry.child = le32(e + 0x4C);
        entry.start = le32(e + 0x74);
        entry.size = le32(e + 0x78);
        if (shift == 12) entry.size |= std::uint64_t{le32(e + 0x7C)} << 32;
        file.entries_.push_back(std::move(entry));
    }
    if (file.entries_.empty() || file.entries_[0].type != 5) return fail("compound file has no root entry");

    auto mini_fat_sectors = file.chain(file.fat_, le32(h + 0x3C), file.sector_count_);
    if (!mini_fat_sectors) return std::unexpected(mini_fat_sectors.error());
    Bytes mini_fat;
    if (auto read = read_chain(*mini_fat_sectors, mini_fat); !read) return std::unexpected(read.error());
    for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) file.mini_fat_.push_back(le32(mini_fat.data() + i));
    const Entry& root = file.entries_[0];
    if (root.size > 0) {
        auto mini_sectors = file.chain(file.fat_, root.start, file.sector_count_);
        if (!mini_sectors) return std::unexpected(mini_sectors.error());
        if (auto read = read_chain(*mini_sectors, file.mini_stream_); !read) return std::unexpected(read.error());
        if (file.mini_stream_.size() < root.size) return fail("mini stream is shorter than the root entry says");
        file.mini_stream_.resize(static_cast<std::size_t>(root.size));
    }
    return file;
}

std::optional<std::uint32_t> CompoundFile::find_child(std::uint32_t storage, std::string_view name) const {
    std::uint32_t at = entries_[storage].child;
    for (std::size_t hops = 0; at != kNoStream && hops <= entries_.size(); ++hops) {
        if (at >= entries_.size()) return std::nullopt;
        const int order = compare_names(name, entries_[at].name);
        if (order == 0) return at;
        at = order < 0 ? entries_[at].left : entries_[at].right;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CompoundFile::find(std::string_view path) const {
    if (!path.starts_with('/')) return std::nullopt;
    std::uint32_t at = 0;
    path.remove_prefix(1);
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto name = path.substr(0, slash);
        if (entries_[at].type != 1 && entries_[at].type != 5) return std::nullopt;
        const auto child = find_child(at, name);
        if (!child) return std::nullopt;
        at = *child;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return at;
}

bool CompoundFile::is_stream(std::string_view path) const {
    const auto at = find(path);
    return at && entries_[*at].type == 2;
}

CompoundResult<Bytes> CompoundFile::read_stream(std::string_view path, std::uint64_t cap) const {
    const auto at = find(path);
    if (!at || entries_[*at].type != 2) return fail("stream not found");
    const Entry& entry = entries_[*at];
    const std::uint64_t wanted = std::min<std::uint64_t>(entry.size, cap + 1);
    Bytes out;
    if (entry.size < mini_cutoff_) {
        auto sectors = chain(mini_fat_, entry.start, mini_stream_.size() / 64);
        if (!sectors) return std::unexpected(sectors.error());
        for (const std::uint32_t index : *sectors) {
            if (out.size() >= wanted) break;
            const std::size_t offset = std::size_t{index} * 64;
            out.insert(out.end(), mini_stream_.begin() + offset, mini_stream_.begin() + offset + 64);
        }
    } else {
        auto sectors = chain(fat_, entry.start, sector_count_);
        if (!sectors) return std::unexpected(sectors.error());
        for (const std::uint32_t index : *sectors) {
            if (out.size() >= wanted) break;
            const std::uint64_t offset = (std::uint64_t{index} + 1) * sector_size_;
            if (offset + sector_size_ > bytes_.size()) return fail("sector " + std::to_string(index) + " is truncated");
            out.insert(out.end(), bytes_.begin() + offset, bytes_.begin() + offset + sector_size_);
        }
    }
    if (out.size() < wanted) return fail("stream is shorter than its directory entry says");
    out.resize(static_cast<std::size_t>(wanted));
    return out;
}

}  // namespace kevrano::base
