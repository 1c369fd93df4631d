#pragma once
// Records of the export commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/codec.hpp"
#include "docx/paper/paper_document.hpp"

namespace kevrano::api {

using docx::ExportContentMode;

// "paper_only", "answers_only", "paper_and_answers", "paper_answers_explanations", exactly.
std::optional<ExportContentMode> parse_export_content_mode(std::string_view text);
std::string_view export_content_mode_text(ExportContentMode mode);

struct QuestionBankExportResultApi {
    std::string format;
    std::string output_path;
    std::string output_filename;
    std::uint64_t output_bytes = 0;
    std::uint32_t question_count = 0;

    static constexpr auto codec() {
        using T = QuestionBankExportResultApi;
        return codec::record<T>("QuestionBankExportResultApi", codec::Strictness::strict,
                                codec::field("format", &T::format), codec::field("outputPath", &T::output_path),
                                codec::field("outputFilename", &T::output_filename),
                                codec::field("outputBytes", &T::output_bytes),
                                codec::field("questionCount", &T::question_count));
    }
};

}  // namespace kevrano::api
