#include "docx/package/validation.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "base/compound_file.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/part_rules.hpp"
#include "platform/descriptor.hpp"
#include "platform/positional_io.hpp"
#include "base/saturating.hpp"

namespace kevrano::docx {
namespace {

using base::zip::ZipReader;

constexpr std::uint64_t kEndWindow = 65557;

std::string compression_text(std::uint16_t method) {
    if (method == base::zip::kMethodStored) return "Stored";
    if (method == base::zip::kMethodDeflated) return "Deflated";
    return "Unsupported(" + std::to_string(method) + ")";
}

bool escapes_root(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return true;
    long depth = 0;
    std::size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        const auto stop = name.find_first_of("/\\", start);
        const auto segment = name.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        const bool drive = first && segment.size() == 2 && segment[1] == ':';
        if (segment == "..") {
            if (--depth < 0) return true;
        } else if (!segment.empty() && segment != "." && !drive) {
            ++depth;
        }
        first = false;
        if (stop == std::string_view::npos) break;
        start = stop + 1;
    }
    return false;
}

std::optional<std::string_view> unsafe_name_reason(const base::zip::ZipEntry& entry) {
    const std::string_view name = entry.name;
    if (escapes_root(name)) return "part name is absolute, contains NUL, or escapes the package root";
    if (!base::is_valid_utf8(entry.raw_name)) return "part name is not UTF-8";
    if (name.empty() || name.front() == '/' || name.front() == '\\') return "part name is empty or absolute";
    if (name.find_first_of("\\:?#") != std::string_view::npos)
        return "part name contains a forbidden URI/path character";
    const std::string lower = ascii_lowercase_copy(name);
    if (lower.find("%00") != std::string::npos || lower.find("%2f") != std::string::npos ||
        lower.find("%5c") != std::string::npos)
        return "part name contains an encoded path separator or NUL";
    std::string_view trimmed = name;
    while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    if (trimmed.empty() || has_unsafe_segment(trimmed)) return "part name contains an empty, '.' or '..' segment";
    return std::nullopt;
}

DocxDiagnostic entry_error(std::string_view code, const std::string& name, std::string message) {
    return DocxDiagnostic::error(code, name, std::move(message));
}

// Whether two entries' stored bytes overlap or touch; sorted by start, one pass.
DocxResult<bool> entries_share_data(ZipReader& reader, ValidationProbe* probe) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
        const auto size = reader.entries()[i].compressed_size;
        if (size == 0) continue;
        auto start = reader.data_offset(i);
        if (!start) return std::unexpected(from_zip_error(start.error()));
        ranges.emplace_back(*start, *start + size);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        if (probe) ++probe->overlap_comparisons;
        if (ranges[i - 1].second >= ranges[i].first) return true;
        ranges[i].second = std::max(ranges[i].second, ranges[i - 1].second);
    }
    return false;
}

// Inflates every file entry once, stopping one byte past its declared size.
DocxResult<void> verify_sizes(ZipReader& reader, const DocxPackage& package, ValidationProbe* probe) {
    std::vector<std::uint8_t> buffer(8192);
    for (const auto& entry : package.entries) {
        if (entry.is_directory) continue;
        auto stream = reader.open_entry(entry.index);
        if (!stream) return std::unexpected(DocxPackageError::zip(stream.error().message));
        std::uint64_t count = 0;
        while (true) {
            const auto room =
                std::min<std::uint64_t>(buffer.size(), base::saturating_add(entry.uncompressed_size, 1) - count);
            auto got = stream->read(std::span(buffer).first(static_cast<std::size_t>(room)));
            if (!got) return std::unexpected(from_zip_error(got.error()));
            if (*got == 0) break;
            count += *got;
            if (probe) probe->inflated_bytes += *got;
            if (count > entry.uncompressed_size)
                return std::unexpected(DocxPackageError::zip(std::string(base::zip::kSizeMismatch)));
        }
    }
    return {};
}

DocxResult<void> check_opc_parts(ZipReader& reader, DocxPackage& package, const DocxLimits& limits) {
    auto& diagnostics = package.diagnostics;
    ASSIGN_OR_RETURN(const Bytes types, read_docx_part(reader, "[Content_Types].xml", limits.max_xml_part_bytes));
    if (auto kind = check_content_types(base::as_text(types), limits)) {
        package.kind = *kind;
    } else {
        diagnostics.push_back(
            DocxDiagnostic::error("DOCX_CONTENT_TYPES_INVALID", "[Content_Types].xml", kind.error().display()));
    }
    for (const auto& entry : package.entries) {
        if (!is_relationships_entry(entry)) continue;
        ASSIGN_OR_RETURN(const Bytes rels, read_docx_part(reader, entry.name, limits.max_xml_part_bytes));
        if (auto checked = check_relationships(base::as_text(rels), entry.name, limits, diagnostics); !checked)
            diagnostics.push_back(
                DocxDiagnostic::error("DOCX_RELATIONSHIPS_INVALID", entry.name, checked.error().display()));
    }
    ASSIGN_OR_RETURN(const Bytes document, read_docx_part(reader, "word/document.xml", limits.max_xml_part_bytes));
    if (auto checked = check_no_alt_chunk(base::as_text(document), limits, diagnostics); !checked)
        diagnostics.push_back(
            DocxDiagnostic::error("DOCX_DOCUMENT_XML_INVALID", "word/document.xml", checked.error().display()));
    return {};
}

}  // namespace

DocxDiagnostic archive_too_large(std::uint64_t size, std::uint64_t limit) {
    return DocxDiagnostic::error(
        "DOCX_ARCHIVE_TOO_LARGE", std::nullopt,
        "package is " + std::to_string(size) + " bytes; the configured limit is " + std::to_string(limit) + " bytes");
}

DocxResult<DocxPackage> validate_docx_package(ZipReader& reader, std::optional<std::uint64_t> archive_size,
                                              std::optional<std::uint64_t> declared_entry_count,
                                              const DocxLimits& limits, ValidationProbe* probe) {
    DocxPackage package;
    package.archive_size = archive_size;
    auto& diagnostics = package.diagnostics;
    auto report = [&](std::string_view code, std::string message) {
        diagnostics.push_back(DocxDiagnostic::error(code, std::nullopt, std::move(message)));
    };

    if (archive_size && *archive_size > limits.max_archive_bytes)
        diagnostics.push_back(archive_too_large(*archive_size, limits.max_archive_bytes));
    // Without a declared count the directory's own record count stands in, so names that the
    // reader collapsed are still seen as duplicates.
    const std::uint64_t declared = declared_entry_count.value_or(reader.record_count());
    if (declared > limits.max_zip_entries)
        report("DOCX_TOO_MANY_PARTS", "package contains " + std::to_string(declared) +
                                          " ZIP entries; the configured limit is " +
                                          std::to_string(limits.max_zip_entries));
    const std::uint64_t unique = reader.entries().size();
    if (unique < declared)
        report("DOCX_DUPLICATE_PART", "the central directory declares " + std::to_string(declared) +
                                          " entries, but only " + std::to_string(unique) +
                                          " unique part names remain; duplicate part names are not allowed");
    if (reader.prepended_bytes() > 0)
        report("DOCX_PREPENDED_DATA",
               std::to_string(reader.prepended_bytes()) + " byte(s) occur before the ZIP package");
    ASSIGN_OR_RETURN(const bool shared, entries_share_data(reader, probe));
    if (shared) report("DOCX_OVERLAPPING_ZIP_ENTRIES", "two or more ZIP entries share compressed data");

    std::set<std::string, std::less<>> names;
    std::set<std::string, std::less<>> lower_names;
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
        const auto& zip_entry = reader.entries()[i];
        if (auto located = reader.data_offset(i); !located) return std::unexpected(from_zip_error(located.error()));
        DocxPackageEntry entry{zip_entry.name,
                               compression_text(zip_entry.method),
                               i,
                               zip_entry.compressed_size,
                               zip_entry.uncompressed_size,
                               zip_entry.crc32,
                               zip_entry.name.ends_with('/') || zip_entry.name.ends_with('\\')};
        package.total_compressed_bytes = base::saturating_add(package.total_compressed_bytes, entry.compressed_size);
        package.total_uncompressed_bytes = base::saturating_add(package.total_uncompressed_bytes, entry.uncompressed_size);
        const std::string& name = entry.name;
        if (auto reason = unsafe_name_reason(zip_entry))
            diagnostics.push_back(entry_error("DOCX_UNSAFE_PART_NAME", name, std::string(*reason)));
        if (zip_entry.encrypted())
            diagnostics.push_back(entry_error("DOCX_ENCRYPTED_PART", name, "encrypted ZIP entries are not supported"));
        const std::uint32_t mode = zip_entry.unix_mode();
        if (mode != 0 && (mode & 0120000) == 0120000)
            diagnostics.push_back(
                entry_error("DOCX_SYMLINK_PART", name, "symbolic links are not valid DOCX package parts"));
        if (!names.insert(name).second) {
            diagnostics.push_back(
                entry_error("DOCX_DUPLICATE_PART", name, "the package contains the same part name more than once"));
        } else if (!lower_names.insert(ascii_lowercase_copy(name)).second) {
            diagnostics.push_back(
                entry_error("DOCX_AMBIGUOUS_PART_CASE", name, "two part names differ only by ASCII letter case"));
        }
        const std::uint64_t limit = part_size_limit(limits, name);
        if (entry.uncompressed_size > limit)
            diagnostics.push_back(entry_error("DOCX_PART_TOO_LARGE", name,
                                              "part expands to " + std::to_string(entry.uncompressed_size) +
                                                  " bytes; its limit is " + std::to_string(limit) + " bytes"));
        if (entry.compressed_size != 0 && entry.uncompressed_size >= 1048576) {
            const std::uint64_t ratio = entry.uncompressed_size / entry.compressed_size;
            if (ratio > limits.max_compression_ratio)
                diagnostics.push_back(DocxDiagnostic{
                    DocxSeverity::Warning, "DOCX_SUSPICIOUS_COMPRESSION_RATIO", name,
                    "declared compression ratio is approximately " + std::to_string(ratio) + ":1", std::nullopt});
        }
        if (auto reason = active_content_reason(name, limits))
            diagnostics.push_back(entry_error("DOCX_ACTIVE_CONTENT_PART", name, std::string(*reason)));
        package.entries.push_back(std::move(entry));
    }

    if (package.total_uncompressed_bytes > limits.max_total_uncompressed_bytes)
        report("DOCX_TOTAL_UNCOMPRESSED_TOO_LARGE", "parts expand to " +
                                                        std::to_string(package.total_uncompressed_bytes) +
                                                        " bytes in total; the configured limit is " +
                                                        std::to_string(limits.max_total_uncompressed_bytes) + " bytes");
    for (std::string_view required : {"[Content_Types].xml", "_rels/.rels", "word/document.xml"}) {
        if (!names.contains(required))
            diagnostics.push_back(DocxDiagnostic::error("DOCX_REQUIRED_PART_MISSING", std::string(required),
                                                        "required OPC/DOCX part is missing"));
    }
    if (has_error(diagnostics)) return package;

    RETURN_IF_ERROR(verify_sizes(reader, package, probe));
    RETURN_IF_ERROR(check_opc_parts(reader, package, limits));
    return package;
}

std::optional<std::uint64_t> declared_entry_count(ByteView tail) {
    if (tail.size() < 22) return std::nullopt;
    for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
        const std::uint8_t* p = tail.data() + i;
        if (p[0] != 0x50 || p[1] != 0x4b || p[2] != 0x05 || p[3] != 0x06) continue;
        const std::size_t comment = p[20] | (p[21] << 8);
        if (comment == tail.size() - i - 22) return std::uint64_t{static_cast<std::uint64_t>(p[10] | (p[11] << 8))};
    }
    return std::nullopt;
}

namespace {

DocxPackage oversized(std::uint64_t size, const DocxLimits& limits) {
    DocxPackage package;
    package.archive_size = size;
    package.diagnostics.push_back(archive_too_large(size, limits.max_archive_bytes));
    return package;
}

}  // namespace

DocxPackageError not_a_zip_archive(ByteView bytes, std::string zip_message) {
    const auto file = base::CompoundFile::open(bytes, std::numeric_limits<std::size_t>::max());
    if (!file) return DocxPackageError::zip(std::move(zip_message));
    const auto refused = [](std::string_view code, std::string message) {
        return DocxPackageError::rejected({DocxDiagnostic::error(code, std::nullopt, std::move(message))});
    };
    if (file->is_stream("/EncryptedPackage"))
        return refused("DOCX_ENCRYPTED_PACKAGE", "the file is an OLE compound file holding an encrypted package");
    if (file->is_stream("/WordDocument"))
        return refused("DOCX_OLD_WORD_DOCUMENT", "the file is a Word 97-2003 document, not an OOXML package");
    return DocxPackageError::zip(std::move(zip_message) + " (the file is an OLE compound file)");
}

DocxResult<DocxPackage> open_docx_package(ByteView bytes, const DocxLimits& limits) {
    if (bytes.size() > limits.max_archive_bytes) return oversized(bytes.size(), limits);
    const auto count = declared_entry_count(bytes.last(std::min<std::size_t>(bytes.size(), kEndWindow)));
    auto reader = ZipReader::open(base::zip::span_source(bytes));
    if (!reader) return std::unexpected(not_a_zip_archive(bytes, reader.error().message));
    return validate_docx_package(*reader, bytes.size(), count, limits);
}

DocxResult<DocxPackage> open_docx_package_file(platform::Descriptor owned, const DocxLimits& limits) {
    auto size = platform::descriptor_size(owned.get());
    if (!size) return std::unexpected(DocxPackageError::io(platform::os_error_text(size.error())));
    if (*size > limits.max_archive_bytes) return oversized(*size, limits);
    Bytes tail(static_cast<std::size_t>(std::min(*size, kEndWindow)));
    auto got = platform::read_at(owned.get(), *size - tail.size(), tail);
    if (!got) return std::unexpected(DocxPackageError::io(platform::os_error_text(got.error())));
    if (*got != tail.size()) return std::unexpected(DocxPackageError::io("failed to fill whole buffer"));
    const auto count = declared_entry_count(tail);
    auto source = base::zip::descriptor_source(std::move(owned));
    if (!source) return std::unexpected(from_zip_error(source.error()));
    auto reader = ZipReader::open(std::move(*source));
    if (!reader) return std::unexpected(from_zip_error(reader.error()));
    return validate_docx_package(*reader, *size, count, limits);
}

DocxResult<Bytes> read_package_file(const platform::Descriptor& file, const DocxLimits& limits) {
    Bytes bytes;
    std::uint8_t buffer[1 << 16];
    const std::uint64_t most = limits.max_archive_bytes + 1;
    while (bytes.size() < most) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, most - bytes.size()));
        auto got = platform::read_at(file.get(), bytes.size(), std::span(buffer, want));
        if (!got) return std::unexpected(DocxPackageError::io(platform::os_error_text(got.error())));
        if (*got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + *got);
    }
    return bytes;
}

DocxResult<ValidatedArchive> open_validated_archive(std::unique_ptr<base::zip::ZipSource> source,
                                                    const DocxLimits& limits) {
    const std::uint64_t size = source->size();
    auto reader = ZipReader::open(std::move(source));
    if (!reader) return std::unexpected(from_zip_error(reader.error()));
    ASSIGN_OR_RETURN(DocxPackage package, validate_docx_package(*reader, size, std::nullopt, limits));
    if (!package.accepted()) return std::unexpected(DocxPackageError::rejected(std::move(package.diagnostics)));
    return ValidatedArchive{std::move(*reader), std::move(package)};
}

DocxResult<std::unique_ptr<base::zip::ZipSource>> package_file_source(platform::Descriptor file) {
    auto source = base::zip::descriptor_source(std::move(file));
    if (!source) return std::unexpected(from_zip_error(source.error()));
    return std::move(*source);
}

}  // namespace kevrano::docx
