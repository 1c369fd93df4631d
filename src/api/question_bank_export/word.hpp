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

struct QuestionBankDocxJob {
    std::vector<QuestionApi> questions;  // prepared with prepare_bank_word_question
    std::vector<docx::ExportImage> images;
    std::string output_path;
};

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
