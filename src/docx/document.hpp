#pragma once
// The body of word/document.xml as one flat model: paragraphs numbered body-wide with their
// visible text and byte spans, Office Math expressions, and top-level tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docx/package/records.hpp"
#include "platform/descriptor.hpp"

namespace kevrano::docx {

struct DocxParagraph {
    std::string text;
    std::vector<std::uint64_t> formula_indices;
    std::uint64_t index = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

struct OmmlExpression {
    std::optional<std::uint64_t> paragraph_index;
    std::optional<std::uint64_t> text_char_offset;
    std::string xml;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool display = false;
};

struct DocxTable {
    std::vector<std::vector<std::vector<std::uint64_t>>> rows;  // rows -> cells -> paragraph indices
    std::uint64_t index = 0;
    std::uint64_t start = 0;  // the w:tbl element's bytes
    std::uint64_t end = 0;
};

// What the model leaves out of text boxes, counted once where Word stores a box twice (a drawing
// and its VML fallback).
struct TextBoxContent {
    std::uint64_t formulas = 0;  // outermost Office Math elements
    bool text = false;           // any text that is not white space

    bool empty() const { return formulas == 0 && !text; }
};

struct DocxDocument {
    std::vector<DocxParagraph> paragraphs;
    std::vector<OmmlExpression> formulas;
    std::vector<DocxTable> tables;
    std::vector<DocxDiagnostic> diagnostics;
    TextBoxContent text_boxes;
};

inline constexpr std::string_view kDocumentPart = "word/document.xml";

DocxResult<DocxDocument> parse_document_xml(std::string_view bytes, const DocxLimits& limits);
// Validates the package (no declared count), reads word/document.xml and parses it. The file
// form takes the descriptor over, reads the package in place and closes it before returning.
DocxResult<DocxDocument> read_docx_document(ByteView package_bytes, const DocxLimits& limits);
DocxResult<DocxDocument> read_docx_document(platform::Descriptor file, const DocxLimits& limits);

// Unicode scalar values of UTF-8 text.
std::uint64_t scalar_count(std::string_view text);

}  // namespace kevrano::docx
