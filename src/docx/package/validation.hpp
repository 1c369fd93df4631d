#pragma once
// The one validation every Word package passes before any part is interpreted.
#include <cstdint>
#include <memory>
#include <optional>

#include "base/zip/zip_reader.hpp"
#include "docx/package/records.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::docx {

// Counters a test or benchmark can watch.
struct ValidationProbe {
    std::uint64_t overlap_comparisons = 0;
    std::uint64_t inflated_bytes = 0;
};

DocxResult<DocxPackage> validate_docx_package(base::zip::ZipReader& reader, std::optional<std::uint64_t> archive_size,
                                              std::optional<std::uint64_t> declared_entry_count,
                                              const DocxLimits& limits, ValidationProbe* probe = nullptr);

// The entry count of the last end record in the final 65557 bytes whose comment fills the
// rest exactly; nothing when there is none.
std::optional<std::uint64_t> declared_entry_count(ByteView tail);

DocxResult<DocxPackage> open_docx_package(ByteView bytes, const DocxLimits& limits);
// Takes the descriptor over and closes it before returning.
DocxResult<DocxPackage> open_docx_package_file(platform::Descriptor file, const DocxLimits& limits);

// Why bytes that are no ZIP archive cannot be read as a package: an OLE compound file holding a
// password-protected package (DOCX_ENCRYPTED_PACKAGE) or a Word 97-2003 document
// (DOCX_OLD_WORD_DOCUMENT) is named as such; anything else is the ZIP form with `zip_message`.
DocxPackageError not_a_zip_archive(ByteView bytes, std::string zip_message);

// The DOCX_ARCHIVE_TOO_LARGE finding.
DocxDiagnostic archive_too_large(std::uint64_t size, std::uint64_t limit);

// Opens a reader over a package and validates it without a declared count, refusing a package
// with an error finding. The readers of the body, pictures and equations start here, over bytes
// in memory or over an open file read in place (memory stays flat whatever the file's size).
struct ValidatedArchive {
    base::zip::ZipReader reader;
    DocxPackage package;
};
DocxResult<ValidatedArchive> open_validated_archive(std::unique_ptr<base::zip::ZipSource> source,
                                                    const DocxLimits& limits);
// A package file as a source of those readers; its length comes from the file (I/O form on failure).
DocxResult<std::unique_ptr<base::zip::ZipSource>> package_file_source(platform::Descriptor file);

// A package file read whole, never more than `max_archive_bytes` + 1 bytes, so the byte forms
// of the readers can refuse an oversized file by its length.
DocxResult<Bytes> read_package_file(const platform::Descriptor& file, const DocxLimits& limits);

}  // namespace kevrano::docx
