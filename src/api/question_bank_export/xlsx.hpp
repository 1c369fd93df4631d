#pragma once
// The bank as one workbook: eight hand-written SpreadsheetML parts streamed through the ZIP
// writer into a new temporary file beside the target, read back, and moved in without ever
// replacing a file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kMaxBankXlsxBytes = 536'870'912;

// The committed file's size.
ApiResult<std::uint64_t> write_question_bank_xlsx(const std::filesystem::path& target,
                                                  const std::vector<QuestionApi>& questions,
                                                  platform::FileOps& ops = platform::system_file_ops());

// A slot's cell text: its plain text, or, where it holds formulas or pictures, its text with each
// formula as "$LaTeX$" and each picture as "[图片]" where they stand; trimmed.
std::string xlsx_content_text(const RichContentApi& content);
// "A".."Z" for 0..25, then the decimal index + 1.
std::string xlsx_option_label(std::size_t index);
// "YYYY-MM-DD hh:mm:ss UTC", seconds floored.
std::string format_bank_timestamp(std::int64_t unix_ms);
// Control characters dropped; above 32,767 UTF-16 units cut to at most 32,759 (never inside a
// pair) followed by "…（内容已截断）".
std::string xlsx_cell_text(std::string_view text);
void write_xlsx_cell(std::string& row, std::uint32_t column, std::uint64_t row_number, std::string_view text,
                     int style);

// The seven fixed parts, name and text, in package order.
struct XlsxFixedPart {
    std::string_view name;
    std::string_view text;
};
const std::vector<XlsxFixedPart>& xlsx_fixed_parts();

}  // namespace kevrano::api
