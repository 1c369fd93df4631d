/*
 * Defines plain data records whose static codec() pairs wire names with member pointers, so one
 * list describes a record to the codec layer. Small records nest by value or in vectors inside the
 * two start records, which join an analysis with the draft made for it; a nested type must
 * therefore be defined above its user. A member may be renamed freely as long as its quoted wire
 * name stays, but a new member is not named to the codec until it is added to codec(). Numbers and
 * flags have initializers, so a default-constructed record holds no indeterminate values.
 */
#pragma once
// The records of Word analysis and of the Word and Excel batch import on the command channel.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/drafts/word_import_payload.hpp"
#include "api/records.hpp"

namespace kevrano::api {

// The path is carried as plain text; this type puts no condition on it, so an empty string is
// representable and has to be dealt with by the code that receives the request.
struct AnalyzeDocxRequestApi {
    std::string input_path;

    static constexpr auto codec() {
        using T = AnalyzeDocxRequestApi;
        return codec::record<T>("AnalyzeDocxRequestApi", codec::Strictness::lenient,
                                codec::field("inputPath", &T::input_path));
    }
};

// The one record here declared strict; the others are lenient. Keep that difference in mind when
// adding a field to this request.
struct ExcelImportRequestApi {
    std::string input_path;
    // nullopt says that no sheet was named, which stays distinct from an empty name.
    std::optional<std::string> sheet_name;

    static constexpr auto codec() {
        using T = ExcelImportRequestApi;
        // sheetName is the one field here with defaulted presence; the optional members of
        // DocxImageOccurrenceApi are listed without it.
        return codec::record<T>("ExcelImportRequestApi", codec::Strictness::strict,
                                codec::field("inputPath", &T::input_path),
                                codec::field("sheetName", &T::sheet_name, {.presence = codec::Presence::defaulted}));
    }
};

struct DocxParagraphApi {
    // The number travels with the paragraph, so a reader can match on it instead of relying on the
    // position in the list.
    std::uint32_t index = 0;
    std::string text;
    std::uint32_t formula_count = 0;

    static constexpr auto codec() {
        using T = DocxParagraphApi;
        return codec::record<T>("DocxParagraphApi", codec::Strictness::lenient, codec::field("index", &T::index),
                                codec::field("text", &T::text), codec::field("formulaCount", &T::formula_count));
    }
};

// The counts are stored values and nothing ties them to the vectors: code that adds to paragraphs
// must set paragraph_count itself. Sizes in bytes use 64 bits, while counts use 32 and so end at
// 4294967295.
struct DocxAnalysisApi {
    std::string source_path;
    std::uint64_t archive_bytes = 0;
    std::string package_kind;
    // Starts as false, so a record that was never filled in does not read as a valid document.
    bool is_valid = false;
    std::string visible_text;
    std::uint32_t paragraph_count = 0;
    std::uint32_t formula_count = 0;
    std::uint32_t part_count = 0;
    std::uint64_t total_uncompressed_bytes = 0;
    std::vector<DocxParagraphApi> paragraphs;
    std::vector<DocxDiagnosticApi> diagnostics;

    static constexpr auto codec() {
        using T = DocxAnalysisApi;
        return codec::record<T>(
            "DocxAnalysisApi", codec::Strictness::lenient, codec::field("sourcePath", &T::source_path),
            codec::field("archiveBytes", &T::archive_bytes), codec::field("packageKind", &T::package_kind),
            codec::field("isValid", &T::is_valid), codec::field("visibleText", &T::visible_text),
            codec::field("paragraphCount", &T::paragraph_count), codec::field("formulaCount", &T::formula_count),
            codec::field("partCount", &T::part_count),
            codec::field("totalUncompressedBytes", &T::total_uncompressed_bytes),
            codec::field("paragraphs", &T::paragraphs), codec::field("diagnostics", &T::diagnostics));
    }
};

// Places an image by paragraph index and text offset, the same pair of fields that
// DocxFormulaOccurrenceApi has. The record holds a resource id and measurements but no image
// bytes.
struct DocxImageOccurrenceApi {
    std::string node_id;
    std::string resource_id;
    std::uint32_t paragraph_index = 0;
    std::uint32_t text_char_offset = 0;
    // Optional because a name may be lacking; nullopt keeps that case apart from an empty name.
    std::optional<std::string> original_filename;
    std::string mime_type;
    std::uint64_t byte_size = 0;
    std::uint32_t width_px = 0;
    std::uint32_t height_px = 0;
    // The display sizes are optional while width_px and height_px are not: a missing display size
    // is nullopt, never a 0 that could be taken for a real measure.
    std::optional<std::uint32_t> display_width_px;
    std::optional<std::uint32_t> display_height_px;

    static constexpr auto codec() {
        using T = DocxImageOccurrenceApi;
        return codec::record<T>(
            "DocxImageOccurrenceApi", codec::Strictness::lenient, codec::field("nodeId", &T::node_id),
            codec::field("resourceId", &T::resource_id), codec::field("paragraphIndex", &T::paragraph_index),
            codec::field("textCharOffset", &T::text_char_offset),
            codec::field("originalFilename", &T::original_filename), codec::field("mimeType", &T::mime_type),
            codec::field("byteSize", &T::byte_size), codec::field("widthPx", &T::width_px),
            codec::field("heightPx", &T::height_px), codec::field("displayWidthPx", &T::display_width_px),
            codec::field("displayHeightPx", &T::display_height_px));
    }
};

// The formula itself is carried as text in latex, and source_kind is a free string here, so the
// type does not limit which kinds can appear.
struct DocxFormulaOccurrenceApi {
    std::string node_id;
    std::uint32_t paragraph_index = 0;
    std::uint32_t text_char_offset = 0;
    std::string latex;
    std::string source_kind;
    // Both version numbers are single bytes, so a value above 255 does not fit and would need a
    // wider type.
    std::uint8_t product_version = 0;
    std::uint8_t product_subversion = 0;

    static constexpr auto codec() {
        using T = DocxFormulaOccurrenceApi;
        return codec::record<T>(
            "DocxFormulaOccurrenceApi", codec::Strictness::lenient, codec::field("nodeId", &T::node_id),
            codec::field("paragraphIndex", &T::paragraph_index), codec::field("textCharOffset", &T::text_char_offset),
            codec::field("latex", &T::latex), codec::field("sourceKind", &T::source_kind),
            codec::field("productVersion", &T::product_version),
            codec::field("productSubversion", &T::product_subversion));
    }
};

// A cell holds paragraph numbers and no text of its own. A cell with {4, 5} refers to paragraphs 4
// and 5, and an empty list is a cell that refers to none.
struct DocxTableCellApi {
    std::vector<std::uint32_t> paragraph_indices;

    static constexpr auto codec() {
        using T = DocxTableCellApi;
        return codec::record<T>("DocxTableCellApi", codec::Strictness::lenient,
                                codec::field("paragraphIndices", &T::paragraph_indices));
    }
};

struct DocxTableApi {
    std::uint32_t table_index = 0;
    // Indexed by row, then by cell. Rows are separate vectors and may differ in length, so check
    // the size of the row at hand before using a column number.
    std::vector<std::vector<DocxTableCellApi>> rows;

    static constexpr auto codec() {
        using T = DocxTableApi;
        return codec::record<T>("DocxTableApi", codec::Strictness::lenient, codec::field("tableIndex", &T::table_index),
                                codec::field("rows", &T::rows));
    }
};

// Images, formulas and tables stand beside the analysis rather than inside it, so DocxAnalysisApi
// can also be used without them. They are tied to its paragraphs by number, which means that
// renumbering paragraphs would require changing all three lists.
struct WordImportStartApi {
    DocxAnalysisApi analysis;
    WordImportDraftRecordApi draft;
    std::vector<DocxImageOccurrenceApi> images;
    std::vector<DocxFormulaOccurrenceApi> formulas;
    std::vector<DocxTableApi> tables;

    static constexpr auto codec() {
        using T = WordImportStartApi;
        return codec::record<T>("WordImportStartApi", codec::Strictness::lenient,
                                codec::field("analysis", &T::analysis), codec::field("draft", &T::draft),
                                codec::field("images", &T::images), codec::field("formulas", &T::formulas),
                                codec::field("tables", &T::tables));
    }
};

// Texts are plain strings, not optionals, so a blank value and an absent one both read as "".
// Options and tags are lists of any length, including none.
struct ExcelImportRowApi {
    // Excel numbers rows from 1, so the initial 0 matches no row of a sheet.
    std::uint32_t row_number = 0;
    std::string question_type;
    std::string subject_name;
    std::string chapter_name;
    std::string stem;
    std::vector<std::string> options;
    std::string answer;
    std::string explanation;
    std::vector<std::string> tag_names;

    static constexpr auto codec() {
        using T = ExcelImportRowApi;
        return codec::record<T>(
            "ExcelImportRowApi", codec::Strictness::lenient, codec::field("rowNumber", &T::row_number),
            codec::field("questionType", &T::question_type), codec::field("subjectName", &T::subject_name),
            codec::field("chapterName", &T::chapter_name), codec::field("stem", &T::stem),
            codec::field("options", &T::options), codec::field("answer", &T::answer),
            codec::field("explanation", &T::explanation), codec::field("tagNames", &T::tag_names));
    }
};

// The item and formula counts are kept apart from rows, and the type enforces no relation between
// them; whoever fills the record has to keep them consistent.
struct ExcelImportAnalysisApi {
    std::string source_path;
    std::string source_file_name;
    std::uint64_t source_file_size = 0;
    // A plain string, unlike the optional name in ExcelImportRequestApi: the result states a sheet
    // even where the request left it open.
    std::string selected_sheet_name;
    std::vector<std::string> sheet_names;
    std::uint32_t header_row_number = 0;
    std::uint32_t source_item_count = 0;
    std::uint32_t omitted_item_count = 0;
    std::uint32_t formula_cell_count = 0;
    std::vector<ExcelImportRowApi> rows;
    std::vector<std::string> warnings;

    static constexpr auto codec() {
        using T = ExcelImportAnalysisApi;
        return codec::record<T>(
            "ExcelImportAnalysisApi", codec::Strictness::lenient, codec::field("sourcePath", &T::source_path),
            codec::field("sourceFileName", &T::source_file_name), codec::field("sourceFileSize", &T::source_file_size),
            codec::field("selectedSheetName", &T::selected_sheet_name), codec::field("sheetNames", &T::sheet_names),
            codec::field("headerRowNumber", &T::header_row_number),
            codec::field("sourceItemCount", &T::source_item_count),
            codec::field("omittedItemCount", &T::omitted_item_count),
            codec::field("formulaCellCount", &T::formula_cell_count), codec::field("rows", &T::rows),
            codec::field("warnings", &T::warnings));
    }
};

// Uses the same draft type as WordImportStartApi, so a change to that record reaches both the Word
// and the Excel import.
struct ExcelImportStartApi {
    ExcelImportAnalysisApi analysis;
    WordImportDraftRecordApi draft;

    static constexpr auto codec() {
        using T = ExcelImportStartApi;
        return codec::record<T>("ExcelImportStartApi", codec::Strictness::lenient,
                                codec::field("analysis", &T::analysis), codec::field("draft", &T::draft));
    }
};

// Repeats the source fields and sheet list of ExcelImportAnalysisApi but has no rows and no draft.
// A name from sheet_names has the form that ExcelImportRequestApi takes as sheet_name.
struct ExcelWorkbookInspectionApi {
    std::string source_path;
    std::string source_file_name;
    std::uint64_t source_file_size = 0;
    std::vector<std::string> sheet_names;
    std::string default_sheet_name;

    static constexpr auto codec() {
        using T = ExcelWorkbookInspectionApi;
        return codec::record<T>(
            "ExcelWorkbookInspectionApi", codec::Strictness::lenient, codec::field("sourcePath", &T::source_path),
            codec::field("sourceFileName", &T::source_file_name), codec::field("sourceFileSize", &T::source_file_size),
            codec::field("sheetNames", &T::sheet_names), codec::field("defaultSheetName", &T::default_sheet_name));
    }
};

// The value returned by the template-writing functions. output_bytes has the same 64-bit type as
// kExcelTemplateMaxBytes, so the two compare without conversion.
struct ExcelTemplateResultApi {
    std::string output_path;
    std::string output_filename;
    std::uint64_t output_bytes = 0;

    static constexpr auto codec() {
        using T = ExcelTemplateResultApi;
        return codec::record<T>("ExcelTemplateResultApi", codec::Strictness::lenient,
                                codec::field("outputPath", &T::output_path),
                                codec::field("outputFilename", &T::output_filename),
                                codec::field("outputBytes", &T::output_bytes));
    }
};

}  // namespace kevrano::api
