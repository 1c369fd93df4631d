#pragma once
// The bank export's format and target: the target's folder must be a real folder and the target
// itself must not exist yet.
#include <filesystem>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api {

enum class QuestionBankFormat { Word, Excel };

std::string_view bank_format_text(QuestionBankFormat format);  // "docx" or "xlsx"
ApiResult<QuestionBankFormat> parse_bank_export_format(std::string_view text);
// The canonical folder joined with the chosen file name unchanged.
ApiResult<std::filesystem::path> validate_bank_export_path(std::string_view path_text, QuestionBankFormat format);

}  // namespace kevrano::api
