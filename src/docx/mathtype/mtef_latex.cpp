#include <algorithm>
#include <array>
#include <utility>

#include "base/unicode_text.hpp"
#include "docx/mathtype/mtef.hpp"

namespace kevrano::docx {
namespace {

constexpr std::pair<std::uint16_t, std::string_view> kCharacters[] = {
    {0x0009, "\\quad "},
    {0x0020, " "},
    {0x00A0, "\\ "},
    {0x00B0, "^{\\circ}"},
    {0x00B1, "\\pm "},
    {0x00B7, "\\cdot "},
    {0x00D7, "\\times "},
    {0x00F7, "\\div "},
    {0x0192, "\\mathit{f}"},
    {0x02C6, "\\hat{}"},
    {0x0302, "\\hat{}"},
    {0x0393, "\\Gamma "},
    {0x0394, "\\Delta "},
    {0x0398, "\\Theta "},
    {0x039B, "\\Lambda "},
    {0x03A0, "\\Pi "},
    {0x03A3, "\\Sigma "},
    {0x03A6, "\\Phi "},
    {0x03A9, "\\Omega "},
    {0x03B1, "\\alpha "},
    {0x03B2, "\\beta "},
    {0x03B3, "\\gamma "},
    {0x03B4, "\\delta "},
    {0x03B5, "\\varepsilon "},
    {0x03B6, "\\zeta "},
    {0x03B7, "\\eta "},
    {0x03B8, "\\theta "},
    {0x03BB, "\\lambda "},
    {0x03BC, "\\mu "},
    {0x03C0, "\\pi "},
    {0x03C1, "\\rho "},
    {0x03C3, "\\sigma "},
    {0x03C6, "\\varphi "},
    {0x03C9, "\\omega "},
    {0x2013, "-"},
    {0x2022, "\\bullet "},
    {0x2026, "\\ldots "},
    {0x2032, "'"},
    {0x2033, "''"},
    {0x2190, "\\leftarrow "},
    {0x2192, "\\rightarrow "},
    {0x2194, "\\leftrightarrow "},
    {0x21D2, "\\Rightarrow "},
    {0x21D4, "\\Leftrightarrow "},
    {0x2200, "\\forall "},
    {0x2202, "\\partial "},
    {0x2203, "\\exists "},
    {0x2205, "\\varnothing "},
    {0x2206, "\\Delta "},
    {0x2207, "\\nabla "},
    {0x2208, "\\in "},
    {0x2209, "\\notin "},
    {0x220B, "\\ni "},
    {0x220F, "\\prod "},
    {0x2211, "\\sum "},
    {0x2212, "-"},
    {0x221A, "\\sqrt{}"},
    {0x221D, "\\propto "},
    {0x221E, "\\infty "},
    {0x2220, "\\angle "},
    {0x2223, "\\mid "},
    {0x2225, "\\parallel "},
    {0x222B, "\\int "},
    {0x2234, "\\therefore "},
    {0x2235, "\\because "},
    {0x223C, "\\sim "},
    {0x2248, "\\approx "},
    {0x2260, "\\ne "},
    {0x2261, "\\equiv "},
    {0x2264, "\\le "},
    {0x2265, "\\ge "},
    {0x2282, "\\subset "},
    {0x2283, "\\supset "},
    {0x2286, "\\subseteq "},
    {0x2287, "\\supseteq "},
    {0x2295, "\\oplus "},
    {0x22A5, "\\perp "},
    {0x22C5, "\\cdot "},
};

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with_control_word(std::string_view text) {
    std::size_t i = text.size();
    while (i > 0 && ascii_letter(text[i - 1])) --i;
    return i < text.size() && i > 0 && text[i - 1] == '\\';
}

class Converter {
public:
    std::vector<std::string> unsupported;
    bool too_large = false;

    void record(std::string text) {
        if (std::find(unsupported.begin(), unsupported.end(), text) == unsupported.end())
            unsupported.push_back(std::move(text));
    }

    // Appends with the joining rule: a blank between a control word and a following letter.
    void append(std::string& out, std::string_view piece) {
        if (too_large) return;
        if (!piece.empty() && ascii_letter(piece.front()) && ends_with_control_word(out)) out.push_back(' ');
        out.append(piece);
        if (out.size() > kMaxMathTypeLatexBytes) too_large = true;
    }
    std::string join(std::initializer_list<std::string_view> pieces) {
        std::string out;
        for (auto p : pieces) append(out, p);
        return out;
    }

    std::string line(const std::vector<MtefNode>& nodes) {
        std::string out;
        for (const auto& n : nodes) {
            if (too_large) break;
            append(out, node(n));
        }
        return out;
    }

    std::string node(const MtefNode& n) {
        if (too_large) return {};
        switch (n.kind) {
            case MtefNode::Kind::Line:
                return line(n.children);
            case MtefNode::Kind::Pile: {
                std::string out = "\\begin{aligned}";
                for (std::size_t i = 0; i < n.children.size() && !too_large; ++i) {
                    if (i > 0) append(out, " \\\\ ");
                    append(out, node(n.children[i]));
                }
                append(out, "\\end{aligned}");
                return out;
            }
            case MtefNode::Kind::Matrix: {
                std::string out = "\\begin{matrix}";
                const std::size_t cells = std::size_t{n.rows} * n.columns;
                for (std::size_t i = 0; i < cells && !too_large; ++i) {
                    if (i > 0) append(out, i % n.columns != 0 ? " & " : " \\\\ ");
                    if (i < n.children.size()) append(out, node(n.children[i]));
                }
                append(out, "\\end{matrix}");
                return out;
            }
            case MtefNode::Kind::Template: {
                std::vector<std::string> slots;
                for (const auto& child : n.children) slots.push_back(node(child));
                return template_text(n.selector, n.variation, slots);
            }
            case MtefNode::Kind::Character:
                return character(n);
        }
        return {};
    }

    std::string character(const MtefNode& n) {
        std::string text;
        const auto listed = n.mtcode ? std::find_if(std::begin(kCharacters), std::end(kCharacters),
                                                    [&](const auto& row) { return row.first == *n.mtcode; })
                                     : std::end(kCharacters);
        auto usable = [](std::uint32_t c) {
            return !(c >= 0xD800 && c <= 0xDFFF) && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
        };
        if (listed != std::end(kCharacters)) {
            text = listed->second;
        } else if (n.mtcode && usable(*n.mtcode)) {
            text = escape_latex_char(*n.mtcode);
        } else {
            auto some = [](const std::optional<std::uint16_t>& v) {
                return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
            };
            record("character mt=" + some(n.mtcode) + " font=" + some(n.font_position));
            text = n.font_position && !(*n.font_position >= 0xD800 && *n.font_position <= 0xDFFF)
                       ? escape_latex_char(*n.font_position)
                       : "\\square";
        }
        for (const std::uint8_t code : n.embellishments) text = embellish(code, text);
        return text;
    }

    std::string embellish(std::uint8_t code, const std::string& t) {
        auto wrap = [&](std::string_view head) { return join({head, t, "}"}); };
        switch (code) {
            case 2:
                return wrap("\\dot{");
            case 3:
                return wrap("\\ddot{");
            case 4:
                return wrap("\\overset{...}{");
            case 5:
                return join({t, "'"});
            case 6:
                return join({t, "''"});
            case 7:
                return join({"'", t});
            case 8:
                return wrap("\\tilde{");
            case 9:
                return wrap("\\hat{");
            case 10:
                return wrap("\\not{");
            case 11:
            case 14:
                return wrap("\\overrightarrow{");
            case 12:
            case 15:
                return wrap("\\overleftarrow{");
            case 13:
                return wrap("\\overleftrightarrow{");
            case 16:
            case 17:
                return wrap("\\bar{");
            case 18:
                return join({t, "'''"});
            case 19:
                return wrap("\\overset{\\frown}{");
            case 20:
                return wrap("\\overset{\\smile}{");
            case 25:
                return wrap("\\underset{.}{");
            case 26:
                return wrap("\\underset{..}{");
            case 29:
                return wrap("\\underline{");
            case 30:
                return wrap("\\underset{\\sim}{");
            case 33:
            case 36:
                return wrap("\\underset{\\longrightarrow}{");
            case 34:
            case 37:
                return wrap("\\underset{\\longleftarrow}{");
            case 35:
                return wrap("\\underset{\\longleftrightarrow}{");
            default:
                record("embellishment " + std::to_string(code));
                return t;
        }
    }

    std::string big_operator(std::string_view op, std::uint16_t v, const std::vector<std::string>& slots,
                             std::size_t first) {
        std::size_t next = first;
        auto take = [&]() -> std::string_view {
            return next < slots.size() ? std::string_view(slots[next++]) : std::string_view();
        };
        std::string out;
        append(out, op);
        if (v & 0x0040) append(out, "\\limits");
        std::string_view lower, upper;
        const bool has_lower = v & 0x0010, has_upper = v & 0x0020;
        if (has_lower) lower = take();
        if (has_upper) upper = take();
        const std::string_view body = take();
        if (has_lower) {
            append(out, "_{");
            append(out, lower);
            append(out, "}");
        }
        if (has_upper) {
            append(out, "^{");
            append(out, upper);
            append(out, "}");
        }
        append(out, body);
        return out;
    }

    std::string scripts(std::uint16_t v, std::string_view sub, std::string_view sup) {
        std::string out = (v & 0x0001) ? "{}" : "";
        if (!sub.empty()) out = join({out, "_{", sub, "}"});
        if (!sup.empty()) out = join({out, "^{", sup, "}"});
        return out.empty() ? "{}" : out;
    }

    std::string template_text(std::uint8_t selector, std::uint16_t v, const std::vector<std::string>& slots) {
        auto s = [&](std::size_t i) -> std::string_view {
            return i < slots.size() ? std::string_view(slots[i]) : std::string_view();
        };
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kFences{
            {{"\\langle", "\\rangle"},
             {"(", ")"},
             {"\\{", "\\}"},
             {"[", "]"},
             {"|", "|"},
             {"\\|", "\\|"},
             {"\\lfloor", "\\rfloor"},
             {"\\lceil", "\\rceil"},
             {"\\llbracket", "\\rrbracket"}}};
        if (selector <= 8) {
            const auto& [left, right] = kFences[selector];
            return join({"\\left", (v & 0x0001) ? left : ".", s(0), "\\right", (v & 0x0002) ? right : "."});
        }
        switch (selector) {
            case 9: {
                const unsigned l = v & 0x000F, r = v & 0x00F0;
                const std::string_view left = l == 1 ? ")" : l == 2 ? "[" : l == 3 ? "]" : "(";
                const std::string_view right = r == 0x10 ? ")" : r == 0x20 ? "[" : r == 0x30 ? "]" : "(";
                return join({"\\left", left, s(0), "\\right", right});
            }
            case 10:
                return (v & 0x0001) ? join({"\\sqrt[", s(1), "]{", s(0), "}"}) : join({"\\sqrt{", s(0), "}"});
            case 11:
                return (v & 0x0002) ? join({"{", s(0), "}/{", s(1), "}"}) : join({"\\frac{", s(0), "}{", s(1), "}"});
            case 12:
                return join({"\\underline{", s(0), "}"});
            case 13:
                return join({"\\overline{", s(0), "}"});
            case 14: {
                const std::string_view arrow = (v & 0x0001)   ? "\\Longleftrightarrow"
                                               : (v & 0x0010) ? "\\longleftarrow"
                                                              : "\\longrightarrow";
                const bool over = v & 0x0004, under = v & 0x0008;
                if (over && under) return join({"\\mathop{", arrow, "}\\limits^{", s(0), "}_{", s(1), "}"});
                if (over) return join({"\\mathop{", arrow, "}\\limits^{", s(0), "}"});
                if (under) return join({"\\mathop{", arrow, "}\\limits_{", s(0), "}"});
                return std::string(arrow);
            }
            case 15: {
                const unsigned k = v & 0x000F;
                const std::string_view symbol = k == 2    ? "\\iint"
                                                : k == 3  ? "\\iiint"
                                                : k == 4  ? "\\oint"
                                                : k == 8  ? "\\varointclockwise"
                                                : k == 12 ? "\\ointctrclockwise"
                                                          : "\\int";
                return big_operator(symbol, v, slots, 0);
            }
            case 16:
                return big_operator("\\sum", v, slots, 0);
            case 17:
                return big_operator("\\prod", v, slots, 0);
            case 18:
                return big_operator("\\coprod", v, slots, 0);
            case 19:
                return big_operator("\\bigcup", v, slots, 0);
            case 20:
                return big_operator("\\bigcap", v, slots, 0);
            case 21:
            case 22:
                return big_operator(slots.empty() ? std::string_view("\\mathop{}") : s(0), v, slots, 1);
            case 23:
                return (v & 0x0001) ? join({"\\mathop{", s(0), "}\\limits^{", s(1), "}"})
                                    : join({"\\mathop{", s(0), "}\\limits_{", s(1), "}"});
            case 24:
                return (v & 0x0001) ? join({"\\overbrace{", s(0), "}^{", s(1), "}"})
                                    : join({"\\underbrace{", s(0), "}_{", s(1), "}"});
            case 25:
                return (v & 0x0001) ? join({"\\overline{", s(0), "}^{", s(1), "}"})
                                    : join({"\\underline{", s(0), "}_{", s(1), "}"});
            case 26:
                record("long division template");
                return join({"\\overline{", s(0), "}\\mathbin{\\backslash}", s(1)});
            case 27:
                return scripts(v, s(0), "");
            case 28: {
                std::string_view sup = s(1);
                if (sup.size() > 2 && sup.starts_with("^{") && sup.ends_with("}")) sup = sup.substr(2, sup.size() - 3);
                return scripts(v, "", sup);
            }
            case 29:
                return scripts(v, s(0), s(1));
            case 30:
                return join({"\\left\\langle ", s(0), "\\middle|", s(1), "\\right\\rangle"});
            case 31:
                if (v & 0x0004) return join({"\\underset{\\longrightarrow}{", s(0), "}"});
                if (v & 0x0001) return join({"\\overleftarrow{", s(0), "}"});
                return join({"\\overrightarrow{", s(0), "}"});
            case 32:
                return join({"\\widetilde{", s(0), "}"});
            case 33:
                return join({"\\widehat{", s(0), "}"});
            case 34:
                return join({"\\overset{\\frown}{", s(0), "}"});
            case 35:
                record("joint-status template");
                return join({"\\widehat{", s(0), "}"});
            case 36:
                record("strike template");
                return join({"\\cancel{", s(0), "}"});
            case 37:
                return join({"\\boxed{", s(0), "}"});
            default: {
                record("template selector " + std::to_string(selector));
                std::string out;
                for (const auto& slot : slots) append(out, slot);
                return out;
            }
        }
    }
};

}  // namespace

std::string escape_latex_char(std::uint32_t c) {
    switch (c) {
        case '#':
        case '$':
        case '%':
        case '&':
        case '_':
        case '{':
        case '}':
            return std::string("\\") + static_cast<char>(c);
        case '\\':
            return "\\backslash ";
        case '^':
            return "\\hat{}";
        case '~':
            return "\\sim ";
        default:
            break;
    }
    std::string out;
    base::append_utf8(out, c);
    return out;
}

DocxResult<MtefEquation> convert_mtef_equation(ByteView bytes) {
    MtefReader reader{bytes};
    auto end = [] { return std::unexpected(mathtype_error("unexpected end of MTEF data")); };
    if (bytes.empty()) return end();
    if (bytes[0] != 5)
        return std::unexpected(mathtype_error("unsupported MathType MTEF version " + std::to_string(bytes[0]) +
                                              "; version 5 is required"));
    if (bytes.size() < 5) return end();
    MtefEquation equation;
    equation.product_version = bytes[3];
    equation.product_subversion = bytes[4];
    reader.position = 5;
    bool terminated = false;
    for (std::uint64_t i = 0; i < 4097 && reader.position < bytes.size(); ++i) {
        if (bytes[reader.position++] == 0) {
            terminated = true;
            break;
        }
    }
    if (!terminated) return std::unexpected(mathtype_error("unterminated or oversized MTEF string"));
    if (reader.position >= bytes.size()) return end();
    ++reader.position;  // equation options
    ASSIGN_OR_RETURN(const auto nodes, read_mtef_records(reader, 0));
    if (reader.position < bytes.size()) {
        const auto rest = bytes.subspan(static_cast<std::size_t>(reader.position));
        if (std::any_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }))
            return std::unexpected(
                mathtype_error(std::to_string(rest.size()) + " unexpected bytes follow the MTEF equation"));
    }
    Converter converter;
    const std::string text = converter.line(nodes);
    if (converter.too_large)
        return std::unexpected(mathtype_error("MathType LaTeX is larger than the " +
                                              std::to_string(kMaxMathTypeLatexBytes) + " byte safety limit"));
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    if (trimmed.empty())
        return std::unexpected(
            mathtype_error("MathType equation was decoded but did not contain editable mathematical content"));
    equation.latex = std::string(trimmed);
    equation.unsupported_constructs = std::move(converter.unsupported);
    return equation;
}

}  // namespace kevrano::docx
