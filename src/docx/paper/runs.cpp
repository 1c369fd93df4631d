/*
 * Turns text into WordprocessingML runs and paragraphs. write_text_run joins two parts: the
 * properties, where the text's marks are merged into the role's sampled element, and the text,
 * decoded one UTF-8 sequence at a time and escaped. write_plain_paragraphs cuts its text at line
 * ends and writes the sampled properties unchanged, with no marks. The replacement count is only
 * added to, so one counter can serve a whole document.
 */
#include "docx/paper/runs.hpp"

#include "base/unicode_text.hpp"

namespace kevrano::docx {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Bytes of the UTF-8 sequence starting at `at`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    if (!base::is_valid_utf8(text.substr(at, length))) return 0;
    // The mask drops the length bits of the lead byte, leaving 0x1F, 0x0F or 0x07 for two, three
    // or four bytes. E4 B8 80 gives 4, then 0x138, then 0x4E00.
    code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return length;
}

bool is_xml_character(char32_t c) {
    if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
    return c >= 0x20 && c != 0xFFFE && c != 0xFFFF;
}

// Empty for null marks and for marks with nothing set, which run_properties takes as the sign to
// leave the sample as it is.
std::string marks_fragment(const RunStyle* marks) {
    std::string out;
    if (marks == nullptr) return out;
    if (marks->bold) out += "<qvn:b/>";
    if (marks->italic) out += "<qvn:i/>";
    if (marks->underline) out += "<qvn:u qvn:val=\"single\"/>";
    if (marks->strike) out += "<qvn:strike/>";
    if (marks->superscript) out += "<qvn:vertAlign qvn:val=\"superscript\"/>";
    if (marks->subscript) out += "<qvn:vertAlign qvn:val=\"subscript\"/>";
    return out;
}

// A self-closing sampled element "<X .../>" opens as "<X ...>", takes the marks and closes
// with its own name, so the run keeps a single properties element.
std::string open_self_closing(std::string_view sample, std::string_view marks) {
    std::size_t close = sample.rfind("/>");
    // Starts past the opening bracket. For a self-closing w:rPr with no attributes it stops at 6,
    // on the slash, and the five characters before it name the closing tag.
    std::size_t name_end = 1;
    while (name_end < sample.size() && sample[name_end] != ' ' && sample[name_end] != '/' && sample[name_end] != '>' &&
           sample[name_end] != '\t' && sample[name_end] != '\n' && sample[name_end] != '\r')
        ++name_end;
    if (close == std::string_view::npos || sample.empty() || sample.front() != '<')
        return std::string(sample) + "<qvn:rPr>" + std::string(marks) + "</qvn:rPr>";
    std::string out(sample.substr(0, close));
    out += '>';
    out += marks;
    out += "</";
    out += sample.substr(1, name_end - 1);
    out += '>';
    return out;
}

std::string run_properties(const ExportParagraphStyle* style, const RunStyle* marks) {
    const std::string m = marks_fragment(marks);
    const std::string_view sample = style != nullptr ? std::string_view(style->run_properties) : std::string_view{};
    if (sample.empty()) return m.empty() ? std::string() : "<qvn:rPr>" + m + "</qvn:rPr>";
    if (m.empty()) return std::string(sample);
    // The sample is a whole element, so its last closing tag is its own and the marks become its
    // last children. With no closing tag it is self-closing and has to be opened first.
    if (const auto last = find_last_closing_tag_start(sample)) {
        std::string out(sample);
        out.insert(*last, m);
        return out;
    }
    return open_self_closing(sample, m);
}

}  // namespace

std::string escape_xml_text(std::string_view text, std::uint64_t& replaced) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = sequence_length(text, at, c);
        if (length == 0) {
            out += kReplacement;
            ++replaced;
            // Moves one byte, not a whole sequence, so that reading resumes at the next good
            // character: E4 B8 followed by "A" gives two replacements and keeps the "A".
            ++at;
            continue;
        }
        // A well-formed character that XML refuses is replaced once, however many bytes it takes.
        if (!is_xml_character(c)) {
            out += kReplacement;
            ++replaced;
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string escape_xml_attribute(std::string_view text, std::uint64_t& replaced) {
    // Ampersands are escaped first, so those of the entities added below are not escaped again.
    // The loop can go by bytes because no byte of a multi-byte UTF-8 character equals a quotation
    // mark or apostrophe.
    const std::string escaped = escape_xml_text(text, replaced);
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&apos;";
        else
            out += c;
    }
    return out;
}

std::optional<std::size_t> find_last_closing_tag_start(std::string_view text) {
    const std::size_t at = text.rfind("</");
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

std::string write_text_run(std::string_view text, const RunStyle* marks, const ExportParagraphStyle* style,
                           std::uint64_t& replaced) {
    std::string out = "<qvn:r>";
    out += run_properties(style, marks);
    // Without xml:space, spaces at either end of the run could be lost when the document is read.
    out += "<qvn:t xml:space=\"preserve\">";
    out += escape_xml_text(text, replaced);
    out += "</qvn:t></qvn:r>";
    return out;
}

std::string write_plain_paragraphs(std::string_view namespace_uri, std::string_view prefix, std::string_view text,
                                   const ExportParagraphStyle* style, std::uint64_t& replaced) {
    std::string out;
    bool first = true;
    std::size_t at = 0;
    while (true) {
        std::size_t end = at;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        // The prefix joins the first line before escaping, so both share one run and the prefix is
        // escaped too.
        std::string line = first ? std::string(prefix) : std::string();
        line.append(text.substr(at, end - at));
        out += "<qvn:p xmlns:qvn=\"";
        out += namespace_uri;
        out += "\">";
        if (style != nullptr) out += style->paragraph_properties;
        out += "<qvn:r>";
        if (style != nullptr) out += style->run_properties;
        out += "<qvn:t xml:space=\"preserve\">";
        out += escape_xml_text(line, replaced);
        out += "</qvn:t></qvn:r></qvn:p>";
        first = false;
        // Tested after a paragraph is written, so empty text still gives one holding the prefix,
        // and text that ends in a line end gives a last empty one.
        if (end >= text.size()) break;
        // CR LF is stepped over as one line end: with "a", CR, LF, "b", end is 1 and at becomes 3.
        at = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        if (at > text.size()) break;
    }
    return out;
}

}  // namespace kevrano::docx
