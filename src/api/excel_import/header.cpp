/*
 * Turns cells into bounded text and finds the row whose titles name the needed columns.
 * find_header_row tries rows from the top and takes the first that match_header_row accepts. There
 * each text is reduced by header_key, looked up among the field titles and, failing that, read as
 * a lettered option column. Cell texts take one path through assign_cell_text, with take_cell_text
 * as a shortcut that gives the same text without copying.
 */
#include "api/excel_import/header.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "api/excel_import/inspection.hpp"
#include "base/codec/json_text.hpp"
#include "base/name_key.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

// The keys must be spelled as header_key leaves them, in lower case without white space, "-", ":"
// or "_": a cell "Question Type" is found as "questiontype", and a key written with the space
// would never match.
struct FieldTitles {
    ExcelField field;
    std::vector<std::string_view> keys;
};

const std::array<FieldTitles, kExcelFieldCount>& field_titles() {
    static const std::array<FieldTitles, kExcelFieldCount> titles{{
        {ExcelField::QuestionType, {"题型", "类型", "type", "questiontype"}},
        {ExcelField::Subject, {"学科", "科目", "subject"}},
        {ExcelField::Chapter, {"章", "章节", "chapter"}},
        {ExcelField::Stem,
         {"题干", "题目", "问题", "stem", "question", "题干内容", "题目内容", "试题内容", "questioncontent"}},
        {ExcelField::Options, {"选项", "options", "choices"}},
        {ExcelField::Answer, {"答案", "answer", "正确答案", "参考答案", "标准答案", "correctanswer"}},
        {ExcelField::Explanation, {"解析", "analysis", "explanation", "答案解析", "题目解析", "解题解析", "参考解析"}},
        {ExcelField::Tags, {"标签", "tag", "tags", "标签名称"}},
    }};
    return titles;
}

std::optional<ExcelField> field_of_key(std::string_view key) {
    for (const auto& titles : field_titles())
        if (std::ranges::find(titles.keys, key) != titles.keys.end()) return titles.field;
    return std::nullopt;
}

// Infinities and NaN have no decimal digits, so they take to_chars' words such as "inf", which fit
// the small buffer.
std::string number_text(double value) {
    if (std::isfinite(value)) return base::codec::plain_decimal_text(value);
    char buffer[16];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// The first n characters of a text, as a view of it.
std::string_view leading_chars(std::string_view text, std::size_t max_chars) {
    // A text of at most that many bytes has at most that many characters: no count needed.
    if (text.size() <= max_chars) return text;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // UTF-8 continuation bytes are not counted, so a cut falls just before a character's first
        // byte. With a limit of 1, "题型" (6 bytes) is cut at byte 3, where the second character
        // begins, and gives "题".
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (chars++ == max_chars) return text.substr(0, at);
    }
    return text;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t max_chars) {
    return std::string(leading_chars(text, max_chars));
}

void assign_cell_text(const base::xlsx::Cell& cell, std::string& out) {
    const auto bounded = [&](std::string_view text) {
        out.assign(leading_chars(base::trim_unicode_white_space(text), kCellTextMaxChars));
    };
    switch (cell.kind) {
        case base::xlsx::CellKind::Text:
        case base::xlsx::CellKind::Error:
            return bounded(cell.text);
        case base::xlsx::CellKind::Number:
            // The temporary string lives until bounded returns, by which time its text has been
            // copied into out.
            return bounded(number_text(cell.number));
        case base::xlsx::CellKind::Boolean:
            out.assign(cell.boolean ? "true" : "false");
            return;
        case base::xlsx::CellKind::Empty:
            break;
    }
    // Without this a reused out would still hold the text of the cell before.
    out.clear();
}

// After a swap the cell holds out's former contents, so its text must not be read again.
void take_cell_text(base::xlsx::Cell& cell, std::string& out) {
    const bool text = cell.kind == base::xlsx::CellKind::Text || cell.kind == base::xlsx::CellKind::Error;
    // The size in bytes is a quick bound on the characters. A text over it may still fit, and then
    // just takes the copying path to the same result.
    if (text && cell.text.size() <= kCellTextMaxChars &&
        base::trim_unicode_white_space(cell.text).size() == cell.text.size()) {
        out.swap(cell.text);
        return;
    }
    assign_cell_text(cell, out);
}

std::string cell_text(const base::xlsx::Cell& cell) {
    std::string out;
    assign_cell_text(cell, out);
    return out;
}

// Accepts the word before or after a single letter: "选项A", "A选项" and "optionb" give A, A and B.
// NFKC lets a full-width letter count too.
std::optional<char> option_letter_of_header(std::string_view key) {
    std::string k = base::trim_then_nfkc(key);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto letter = [](std::string_view rest) -> std::optional<char> {
        // Exactly one letter must remain, so "OPTIONAL" (rest "AL") and a bare "OPTION" name no
        // option.
        if (rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') return rest[0];
        return std::nullopt;
    };
    constexpr std::string_view kOption = "选项";
    std::string_view view = k;
    if (view.starts_with(kOption))
        if (auto found = letter(view.substr(kOption.size()))) return found;
    if (view.ends_with(kOption))
        if (auto found = letter(view.substr(0, view.size() - kOption.size()))) return found;
    if (view.starts_with("OPTION"))
        if (auto found = letter(view.substr(6))) return found;
    return std::nullopt;
}

std::optional<ExcelHeaderMap> match_header_row(const std::vector<std::string>& cell_texts) {
    ExcelHeaderMap map;
    const std::size_t cells = std::min(cell_texts.size(), kHeaderSearchCells);
    for (std::size_t column = 0; column < cells; ++column) {
        const std::string key = header_key(cell_texts[column]);
        if (key.empty()) continue;
        // Field titles go first, so a bare "选项" is the Options column and never reaches the letter
        // test.
        if (const auto field = field_of_key(key)) {
            auto& slot = map.columns[static_cast<std::size_t>(*field)];
            // The leftmost column wins: with "答案" in column 3 and "正确答案" in column 7, Answer stays
            // at 3.
            if (!slot) slot = static_cast<std::uint32_t>(column);
        } else if (const auto letter = option_letter_of_header(key)) {
            map.option_columns.emplace_back(*letter, static_cast<std::uint32_t>(column));
        }
    }
    // Stability keeps equal letters in column order, so unique leaves the leftmost: (B,5), (A,4),
    // (A,9) sort to (A,4), (A,9), (B,5) and end as (A,4), (B,5).
    std::ranges::stable_sort(map.option_columns, {}, &std::pair<char, std::uint32_t>::first);
    const auto [first, last] = std::ranges::unique(map.option_columns, {}, &std::pair<char, std::uint32_t>::first);
    map.option_columns.erase(first, last);
    // A row lacking one of these three is not a header, whatever else it names; the other fields
    // may stay unset.
    if (!map.column(ExcelField::QuestionType) || !map.column(ExcelField::Stem) || !map.column(ExcelField::Answer))
        return std::nullopt;
    return map;
}

ApiError header_not_found() {
    return api_error("XLSX_HEADER_NOT_FOUND",
                     "前 20 行中没有找到完整表头。至少需要“题型、题干（或题干内容）、答案（或正确答案）”三列。");
}

ApiResult<ExcelHeaderMap> find_header_row(const std::vector<std::vector<std::string>>& rows) {
    for (std::size_t row = 0; row < std::min(rows.size(), kHeaderSearchRows); ++row) {
        if (auto map = match_header_row(rows[row])) {
            // match_header_row sees one row and cannot know its place, so the index, counted from
            // 0, is filled in here.
            map->header_row = static_cast<std::uint32_t>(row);
            return std::move(*map);
        }
    }
    return std::unexpected(header_not_found());
}

}  // namespace kevrano::api
