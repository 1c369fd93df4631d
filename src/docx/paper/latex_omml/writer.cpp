#include "docx/paper/latex_omml/writer.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "docx/paper/runs.hpp"

namespace kevrano::docx::latex_omml {
namespace {

// What fills a visible slot that has nothing in it: readers draw an empty slot as a
// placeholder box or an error mark.
constexpr std::string_view kEmptySlot = "\u200B";

std::string_view style_properties(Sty sty) {
    switch (sty) {
        case Sty::Normal:
            return {};
        case Sty::Text:
            return "<m:nor/>";
        case Sty::Upright:
            return "<m:sty m:val=\"p\"/>";
        case Sty::Bold:
            return "<m:sty m:val=\"b\"/>";
        case Sty::Italic:
            return {};  // Word's default for mathematics
        case Sty::BoldItalic:
            return "<m:sty m:val=\"bi\"/>";
        case Sty::DoubleStruck:
            return "<m:scr m:val=\"double-struck\"/><m:sty m:val=\"p\"/>";
        case Sty::Script:
            return "<m:scr m:val=\"script\"/><m:sty m:val=\"p\"/>";
        case Sty::Fraktur:
            return "<m:scr m:val=\"fraktur\"/><m:sty m:val=\"p\"/>";
        case Sty::Sans:
            return "<m:scr m:val=\"sans-serif\"/><m:sty m:val=\"p\"/>";
        case Sty::Mono:
            return "<m:scr m:val=\"monospace\"/><m:sty m:val=\"p\"/>";
    }
    return {};
}

// Elements a construct puts around its arguments, plus the two of a text run inside them.
int structure_need(const Node& node) {
    switch (node.kind) {
        case Kind::Run:
        case Kind::Raw:
        case Kind::Group:
            return 0;
        case Kind::Matrix:
            return 6;
        default:
            return 4;
    }
}

constexpr std::string_view kSpaces[] = {"\u00A0", "\u2002", "\u2003", "\u2004", "\u2005",
                                        "\u2009", "\u200A", "\u200B", "\u205F", "\u3000"};

// Readers trim a text that does not ask to be kept, and the space characters with it.
bool needs_preserve(std::string_view text) {
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
        return true;
    return std::any_of(std::begin(kSpaces), std::end(kSpaces),
                       [&](std::string_view space) { return text.find(space) != std::string_view::npos; });
}

bool is_blank_text(std::string_view text) {
    while (!text.empty()) {
        if (text.front() == ' ') {
            text.remove_prefix(1);
            continue;
        }
        const auto* space = std::find_if(std::begin(kSpaces), std::end(kSpaces),
                                         [&](std::string_view s) { return text.starts_with(s); });
        if (space == std::end(kSpaces) || *space == kEmptySlot) return false;  // already filled
        text.remove_prefix(space->size());
    }
    return true;
}

// Nothing a reader would draw: no node, only spaces, or only phantoms (which not every reader
// draws).
bool is_blank(const Row& items) {
    return std::all_of(items.begin(), items.end(), [](const Node& n) {
        if (n.kind == Kind::Group) return is_blank(n.args[0]);
        if (n.kind == Kind::Func) return n.args[1].empty() && is_blank(n.args[0]);
        if (n.kind == Kind::Scripts) return n.args[0].empty() && n.args[1].empty() && n.args[2].empty();
        return n.kind == Kind::Phantom || (n.kind == Kind::Run && is_blank_text(n.text));
    });
}

// Upright only changes letters: digits, operators and brackets are upright already, and Word
// writes them without a style.
bool has_letter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
        if (c < 0x80) continue;
        // U+2000 to U+2BFF (punctuation, arrows, operators, shapes) start with E2 80 to E2 AF.
        if (c != 0xE2 || i + 1 >= text.size() || static_cast<unsigned char>(text[i + 1]) > 0xAF) return true;
        i += 2;
    }
    return false;
}

// An operator with nothing after it in its slot, such as the charge of SO₄²⁻: Word's literal
// run, so that no reader looks for the missing operand.
bool is_operator(std::string_view text) {
    static constexpr std::string_view kOperators[] = {"+", "-", "\u2212", "±", "∓", "=", "<", ">",
                                                      "≤", "≥", "≠",      "≈", "≡", "×", "÷", "⋅"};
    return std::find(std::begin(kOperators), std::end(kOperators), text) != std::end(kOperators);
}

// Minus in mathematics is U+2212, the asterisk the operator U+2217 and the quotes curly, as the
// page draws them; a hyphen stays a hyphen only in text.
std::string math_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '-')
            out += "\u2212";
        else if (c == '*')
            out += "\u2217";
        else if (c == '"')
            out += "\u201D";
        else if (c == '`')
            out += "\u2018";
        else
            out += c;
    }
    return out;
}

class Writer {
public:
    Writer(std::string_view source, std::size_t max_depth) : source_(source), max_depth_(max_depth) {}
    std::string& out() { return out_; }

    // One run per node; inside a function name the name's letters stay one word.
    void row(const Row& items, std::size_t depth, bool merge = false) {
        for (std::size_t i = 0; i < items.size();) {
            const Node& first = items[i];
            if (first.kind != Kind::Run) {
                node(first, depth);
                ++i;
                continue;
            }
            std::string text = first.text;
            std::size_t j = i + 1;
            for (; merge && j < items.size() && items[j].kind == Kind::Run && items[j].sty == first.sty &&
                   items[j].paint == first.paint;
                 ++j)
                text += items[j].text;
            text_run(text, first.sty, depth, j == items.size() && first.sty != Sty::Text && is_operator(text),
                     first.paint);
            i = j;
        }
    }

private:
    std::string_view source_;
    std::size_t max_depth_;
    std::string out_;
    std::uint64_t replaced_ = 0;

    void text_run(std::string_view text, Sty sty, std::size_t depth, bool literal = false, const Paint& paint = {}) {
        if (text.empty()) return;
        const std::string written = sty == Sty::Text ? std::string(text) : math_text(text);
        out_ += "<m:r>";
        const std::string_view properties = sty == Sty::Upright && !has_letter(text) ? "" : style_properties(sty);
        if ((literal || !properties.empty()) && depth + 3 <= max_depth_) {
            out_ += "<m:rPr>";
            if (literal) out_ += "<m:lit/>";
            out_ += properties;
            out_ += "</m:rPr>";
        }
        word_properties(paint, depth + 1);
        out_ += needs_preserve(written) ? "<m:t xml:space=\"preserve\">" : "<m:t>";
        out_ += escape_xml_text(written, replaced_);
        out_ += "</m:t></m:r>";
    }

    // Word's own run properties for a colour and a background; `depth` is that of the element
    // holding them.
    void word_properties(const Paint& paint, std::size_t depth) {
        if (paint.empty() || depth + 2 > max_depth_) return;
        out_ += "<w:rPr>";
        if (!paint.color.empty()) out_ += "<w:color w:val=\"" + paint.color + "\"/>";
        if (!paint.fill.empty()) out_ += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + paint.fill + "\"/>";
        out_ += "</w:rPr>";
    }

    // A construct's properties element: what it says, then the colour of the characters the
    // construct draws itself (brackets, bars, signs), which Word keeps in its control properties.
    void properties(std::string_view element, std::string_view says, const Paint& paint, std::size_t depth) {
        const bool control = !paint.empty() && depth + 4 <= max_depth_;
        if (says.empty() && !control) return;
        open(element);
        out_ += says;
        if (control) {
            open("ctrlPr");
            word_properties(paint, depth + 2);
            close("ctrlPr");
        }
        close(element);
    }

    std::string value(std::string_view element, std::string_view val) {
        return "<m:" + std::string(element) + " m:val=\"" + escape_xml_attribute(val, replaced_) + "\"/>";
    }

    void open(std::string_view element) {
        out_ += "<m:";
        out_ += element;
        out_ += '>';
    }

    void close(std::string_view element) {
        out_ += "</m:";
        out_ += element;
        out_ += '>';
    }

    // A visible slot; one left empty is filled so that no reader draws a placeholder.
    void argument(std::string_view element, const Row& items, std::size_t depth, bool hidden = false) {
        if (items.empty() && hidden) {
            out_ += "<m:" + std::string(element) + "/>";
            return;
        }
        open(element);
        row(items, depth + 1, element == "fName");
        if (is_blank(items)) text_run(kEmptySlot, Sty::Normal, depth + 1);
        close(element);
    }

    void node(const Node& n, std::size_t depth) {
        if (n.kind == Kind::Group) return row(n.args[0], depth);
        if (n.kind == Kind::Raw || depth + static_cast<std::size_t>(structure_need(n)) > max_depth_)
            return text_run(source_.substr(n.begin, n.end - n.begin), Sty::Normal, depth, false, n.paint);
        const std::size_t inner = depth + 1;
        switch (n.kind) {
            case Kind::Frac:
                open("f");
                properties("fPr", n.flag ? "<m:type m:val=\"noBar\"/>" : "", n.paint, inner);
                argument("num", n.args[0], inner);
                argument("den", n.args[1], inner);
                close("f");
                return;
            case Kind::Rad:
                open("rad");
                properties("radPr", n.flag ? "" : "<m:degHide m:val=\"1\"/>", n.paint, inner);
                argument("deg", n.flag ? n.args[1] : Row{}, inner, !n.flag);
                argument("e", n.args[0], inner);
                close("rad");
                return;
            case Kind::Scripts:
                return scripts(n, inner);
            case Kind::PreScripts:
                open("sPre");
                argument("sub", n.args[1], inner);
                argument("sup", n.args[2], inner);
                argument("e", n.args[0], inner);
                close("sPre");
                return;
            case Kind::Nary:
                open("nary");
                properties("naryPr",
                           value("chr", n.text) + value("limLoc", n.flag ? "undOvr" : "subSup") +
                               (n.has_sub ? "" : "<m:subHide m:val=\"1\"/>") +
                               (n.has_sup ? "" : "<m:supHide m:val=\"1\"/>"),
                           n.paint, inner);
                argument("sub", n.args[0], inner, !n.has_sub);
                argument("sup", n.args[1], inner, !n.has_sup);
                argument("e", n.args[2], inner);
                close("nary");
                return;
            case Kind::Delim:
                open("d");
                properties(
                    "dPr",
                    value("begChr", n.text) + (n.sep.empty() ? "" : value("sepChr", n.sep)) + value("endChr", n.close),
                    n.paint, inner);
                for (const Row& item : n.args) argument("e", item, inner);
                close("d");
                return;
            case Kind::Matrix:
                return matrix(n, depth);
            case Kind::EqArr:
                return equation_array(n, depth);
            case Kind::Acc:
                open("acc");
                properties("accPr", value("chr", n.text), n.paint, inner);
                argument("e", n.args[0], inner);
                close("acc");
                return;
            case Kind::Bar:
                open("bar");
                properties("barPr", value("pos", n.flag ? "top" : "bot"), n.paint, inner);
                argument("e", n.args[0], inner);
                close("bar");
                return;
            case Kind::GroupChr:
                open("groupChr");
                properties("groupChrPr",
                           value("chr", n.text) + value("pos", n.flag ? "top" : "bot") +
                               value("vertJc", n.flag ? "bot" : "top"),
                           n.paint, inner);
                argument("e", n.args[0], inner);
                close("groupChr");
                return;
            case Kind::LimUpp:
            case Kind::LimLow: {
                const std::string_view tag = n.kind == Kind::LimUpp ? "limUpp" : "limLow";
                open(tag);
                argument("e", n.args[0], inner);
                argument("lim", n.args[1], inner);
                close(tag);
                return;
            }
            case Kind::Func:
                if (n.args[1].empty()) return row(n.args[0], depth, true);  // no argument: the name alone
                open("func");
                argument("fName", n.args[0], inner);
                argument("e", n.args[1], inner);
                close("func");
                return;
            case Kind::BorderBox:
                return border_box(n, inner);
            case Kind::Phantom:
                out_ += "<m:phant><m:phantPr>";
                if (n.text != "smash") out_ += "<m:show m:val=\"0\"/>";
                if (n.text == "vphantom") out_ += "<m:zeroWid m:val=\"1\"/>";
                if (n.text == "hphantom" || n.text == "smash")
                    out_ += "<m:zeroAsc m:val=\"1\"/><m:zeroDesc m:val=\"1\"/>";
                out_ += "</m:phantPr>";
                argument("e", n.args[0], inner);
                close("phant");
                return;
            default:
                return;
        }
    }

    void scripts(const Node& n, std::size_t inner) {
        if (n.args[0].empty() && n.args[1].empty() && n.args[2].empty()) return;  // a stray ^ or _ draws nothing
        const std::string_view tag = n.has_sub && n.has_sup ? "sSubSup" : n.has_sub ? "sSub" : "sSup";
        open(tag);
        argument("e", n.args[0], inner);
        if (n.has_sub) argument("sub", n.args[1], inner);
        if (n.has_sup) argument("sup", n.args[2], inner);
        close(tag);
    }

    // \boxed is a box; \cancel and its kin are Word's crossed-out box without borders.
    void border_box(const Node& n, std::size_t inner) {
        open("borderBox");
        std::string says;
        if (n.text != "boxed") {
            says =
                "<m:hideTop m:val=\"1\"/><m:hideBot m:val=\"1\"/><m:hideLeft m:val=\"1\"/>"
                "<m:hideRight m:val=\"1\"/>";
            if (n.text == "sout") says += "<m:strikeH m:val=\"1\"/>";
            if (n.text == "cancel" || n.text == "xcancel") says += "<m:strikeBLTR m:val=\"1\"/>";
            if (n.text == "bcancel" || n.text == "xcancel") says += "<m:strikeTLBR m:val=\"1\"/>";
        }
        properties("borderBoxPr", says, n.paint, inner);
        argument("e", n.args[0], inner);
        close("borderBox");
    }

    static std::string_view justification(char c) { return c == 'l' ? "left" : c == 'r' ? "right" : "center"; }

    void matrix(const Node& n, std::size_t depth) {
        std::size_t columns = 1, cells = 0;
        for (const auto& r : n.grid) {
            columns = std::max(columns, r.size());
            cells += r.size();
        }
        // Padding short rows must not multiply a few separators into a huge grid.
        if (n.grid.size() * columns > 2 * cells + 64)
            return text_run(source_.substr(n.begin, n.end - n.begin), Sty::Normal, depth);
        out_ += "<m:m><m:mPr><m:mcs>";
        for (std::size_t c = 0; c < columns;) {
            const char align = c < n.text.size() ? n.text[c] : 'c';
            std::size_t same = c + 1;
            while (same < columns && (same < n.text.size() ? n.text[same] : 'c') == align) ++same;
            out_ += "<m:mc><m:mcPr>";
            out_ += value("count", std::to_string(same - c));
            out_ += value("mcJc", justification(align));
            out_ += "</m:mcPr></m:mc>";
            c = same;
        }
        out_ += "</m:mcs></m:mPr>";
        for (const auto& r : n.grid) {
            open("mr");
            for (std::size_t c = 0; c < columns; ++c) argument("e", c < r.size() ? r[c] : Row{}, depth + 2);
            close("mr");
        }
        close("m");
    }

    // Word marks an alignment point in an equation array with "&" in the text.
    void equation_array(const Node& n, std::size_t depth) {
        open("eqArr");
        for (const auto& r : n.grid) {
            open("e");
            bool any = false;
            for (std::size_t c = 0; c < r.size(); ++c) {
                if (c > 0 && n.flag) {
                    text_run("&", Sty::Normal, depth + 2);
                    any = true;
                }
                row(r[c], depth + 2);
                any = any || !r[c].empty();
            }
            if (!any || std::all_of(r.begin(), r.end(), is_blank)) text_run(kEmptySlot, Sty::Normal, depth + 2);
            close("e");
        }
        close("eqArr");
    }
};

}  // namespace

std::string write_omml(const Row& root, std::string_view source, std::size_t max_depth) {
    Writer writer(source, max_depth);
    writer.out() = "<m:oMath>";
    writer.row(root, 1);
    // A formula that draws nothing still holds a character: readers refuse one without text.
    if (!source.empty() && is_blank(root)) writer.out() += "<m:r><m:t xml:space=\"preserve\">\u200B</m:t></m:r>";
    writer.out() += "</m:oMath>";
    return std::move(writer.out());
}

}  // namespace kevrano::docx::latex_omml
