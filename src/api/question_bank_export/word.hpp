#pragma once
// The bank as one long Word paper through the built-in A4 template: every question with its
// options, answer, explanation and tags, one section per subject, chapter and type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "docx/paper/package_images.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

// Word's own reading limit for one part; a bank whose word/document.xml would pass it is refused.
inline constexpr std::uint64_t kBankDocumentPartLimit = 67108864;

struct QuestionBankDocxJob {
    std::vector<QuestionApi> questions;  // prepared with prepare_bank_word_question
    std::vector<docx::ExportImage> images;
    std::string output_path;
    std::uint64_t document_part_limit = kBankDocumentPartLimit;
};

// Bytes word/document.xml takes at least for these questions: one paragraph each for the stem,
// every option, the answer and the explanation, holding its number and the content's text
// (white space left out, as the writer may fold it). Counted from the stored texts alone.
std::uint64_t bank_document_floor(const std::vector<QuestionApi>& questions);
// QUESTION_BANK_DOCX_TOO_LARGE when the floor already passes the limit: before any work.
ApiResult<void> check_bank_document_size(const std::vector<QuestionApi>& questions, std::uint64_t limit);

// The committed file's size.
ApiResult<std::uint64_t> write_question_bank_docx(QuestionBankDocxJob job,
                                                  platform::FileOps& ops = platform::system_file_ops());

// "&", "<", ">", '"' and "'" as entities, the ampersand first.
std::string escape_html_text(std::string_view text);
void clear_source_ooxml(QuestionApi& question);
// The group label "{subject} / {chapter} / {type}" in both type fields, the tags (trimmed, blank
// ones left out, joined with "、") appended to the stem, and no raw Word fragments.
void prepare_bank_word_question(QuestionApi& question);

}  // namespace kevrano::api
