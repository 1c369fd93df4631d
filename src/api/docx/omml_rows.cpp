#include "api/docx/omml_rows.hpp"

#include "api/docx/omml_runs.hpp"

namespace kevrano::api::omml {

std::string rows_of(std::string_view environment, const std::vector<std::string>& rows, std::string_view columns) {
    std::string out = "\\begin{" + std::string(environment) + "}";
    if (!columns.empty()) out += "{" + std::string(columns) + "}";
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i > 0 ? " \\\\ " : "") + rows[i];
    return out + "\\end{" + std::string(environment) + "}";
}

std::string numbered_row(std::string row) {
    const std::size_t at = row.find(kNumberMark);
    if (at == std::string::npos) return row;
    std::string number = row.substr(at + kNumberMark.size());
    row.erase(at);
    for (std::size_t more = number.find(kNumberMark); more != std::string::npos; more = number.find(kNumberMark, more))
        number.replace(more, kNumberMark.size(), "\\#");  // a second mark is the character itself
    number = trimmed(number);
    row = trimmed(row);
    if (number.empty()) return row;
    return row + (row.empty() ? "" : "\\qquad ") + number;
}

std::string as_lines(const std::string& latex) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= latex.size();) {
        const std::size_t end = std::min(latex.find(kLineBreak, start), latex.size());
        if (std::string line = trimmed(latex.substr(start, end - start)); !line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() < 2) return lines.empty() ? std::string() : lines.front();
    return rows_of("gathered", lines);
}

}  // namespace kevrano::api::omml
