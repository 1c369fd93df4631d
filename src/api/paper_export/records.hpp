#pragma once
// Records of the export commands.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "api/codec.hpp"
#include "api/records.hpp"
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

struct ExportPaperDocxRequestApi {
    std::string paper_id;
    std::int64_t expected_paper_row_version = 0;
    std::string template_id;
    std::string output_path;

    static constexpr auto codec() {
        using T = ExportPaperDocxRequestApi;
        return codec::record<T>("ExportPaperDocxRequestApi", codec::Strictness::strict,
                                codec::field("paperId", &T::paper_id),
                                codec::field("expectedPaperRowVersion", &T::expected_paper_row_version),
                                codec::field("templateId", &T::template_id), codec::field("outputPath", &T::output_path));
    }
};

struct PaperExportResultApi {
    bool exported = false;
    std::optional<std::string> export_run_id;
    std::string paper_id;
    std::int64_t paper_row_version = 0;
    std::string template_id;
    std::string template_name;
    std::string content_mode;
    std::string output_path;
    std::string output_filename;
    std::optional<std::uint64_t> output_bytes;
    std::vector<std::string> rewritten_parts;
    std::vector<DocxDiagnosticApi> diagnostics;

    static constexpr auto codec() {
        using T = PaperExportResultApi;
        return codec::record<T>(
            "PaperExportResultApi", codec::Strictness::strict, codec::field("exported", &T::exported),
            codec::field("exportRunId", &T::export_run_id), codec::field("paperId", &T::paper_id),
            codec::field("paperRowVersion", &T::paper_row_version), codec::field("templateId", &T::template_id),
            codec::field("templateName", &T::template_name), codec::field("contentMode", &T::content_mode),
            codec::field("outputPath", &T::output_path), codec::field("outputFilename", &T::output_filename),
            codec::field("outputBytes", &T::output_bytes), codec::field("rewrittenParts", &T::rewritten_parts),
            codec::field("diagnostics", &T::diagnostics));
    }
};

}  // namespace kevrano::api
