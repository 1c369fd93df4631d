#pragma once
// A Word document's bytes as the analysis the page shows: whether the package passed its checks,
// its size figures and its visible text paragraph by paragraph. Problems are diagnostics of an
// invalid analysis, never errors.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/commands.hpp"
#include "api/docx/source.hpp"
#include "api/import_records.hpp"
#include "docx/document.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kMaxVisibleParagraphs = 50000;
inline constexpr std::uint64_t kMaxVisibleTextBytes = 10485760;

std::uint32_t saturate_u32(std::uint64_t value);

DocxAnalysisApi rejected_docx_analysis(std::string source_path, std::uint64_t archive_bytes, std::string package_kind,
                                       std::uint64_t part_count, std::uint64_t total_uncompressed_bytes,
                                       std::vector<DocxDiagnosticApi> diagnostics);
// Moves a main part named otherwise into place in `bytes`; a package whose main part cannot be
// moved comes back as its refused analysis.
std::optional<DocxAnalysisApi> move_main_part_home(const CheckedWordSource& source, base::Bytes& bytes,
                                                   const docx::DocxLimits& limits);
DocxAnalysisApi extract_visible_content(const CheckedWordSource& source, base::ByteView bytes,
                                        const docx::DocxLimits& limits);
// The warning of what text boxes held, which the import leaves out.
DocxDiagnosticApi text_boxes_left_out(const docx::TextBoxContent& content);
// The byte where the character (Unicode scalar value) with the given index starts; the end when
// there are fewer.
std::size_t byte_of_character(std::string_view text, std::uint64_t index);
// The paragraphs' texts joined with one line feed between two.
std::string join_visible_text(const std::vector<DocxParagraphApi>& paragraphs);

ApiResult<DocxAnalysisApi> analyze_word_source(const AnalyzeDocxRequestApi& request);
ApiResult<DocxAnalysisApi> analyze_docx(const CommandEnv& env, AnalyzeDocxRequestApi request);

}  // namespace kevrano::api
