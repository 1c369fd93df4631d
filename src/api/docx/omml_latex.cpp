#include "api/docx/omml_latex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/unicode_text.hpp"
#include "base/xml/xml_reader.hpp"

namespace kevrano::api {
namespace {

namespace xml = base::xml;
using docx::DocxPackageError;
using docx::DocxResult;

// Far deeper than any real formula; keeps the recursive conversion off the stack's end.
constexpr std::size_t kMaxNesting = 256;

// ---- phase 1: the expression as a tree of local names ------------------------------------------

struct Node {
    std::string_view name;           // local name
    std::optional<std::string> val;  // the m:val attribute
    std::string text;                // a "t" element's collected text
    std::vector<std::size_t> kids;
};

struct Tree {
    std::vector<Node> nodes;  // nodes[0] is the root that holds the expression
    bool has_text = false;    // some "t" holds a character other than white space
};

DocxPackageError xml_error(std::uint64_t position, std::string message) {
    return DocxPackageError::xml(std::string(kOmmlPartName), position, std::move(message));
}

DocxResult<std::optional<std::string>> read_val(const xml::XmlReader& reader, const xml::Event& tag) {
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute) return std::unexpected(xml_error(attribute.error().position, attribute.error().message));
        if (!*attribute) return std::optional<std::string>{};
        if (xml::local_name((*attribute)->key) != "val") continue;
        auto value = xml::normalize_attribute_value((*attribute)->raw_value, reader.offset());
        if (!value) return std::unexpected(xml_error(value.error().position, value.error().message));
        return std::optional<std::string>(std::move(*value));
    }
}

DocxResult<Tree> read_tree(std::string_view source) {
    Tree tree;
    tree.nodes.push_back(Node{"", {}, {}, {}});
    std::vector<std::size_t> open{0};
    std::vector<std::size_t> text_elements;  // open "t" elements; text goes to the outermost
    xml::XmlReader reader(source);
    auto add_text = [&](std::string piece) {
        if (text_elements.empty()) return;
        if (!base::trim_unicode_white_space(piece).empty()) tree.has_text = true;
        tree.nodes[text_elements.front()].text += piece;
    };
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(xml_error(event.error().position, event.error().message));
        switch (event->kind) {
            case xml::EventKind::End:
                return tree;
            case xml::EventKind::Doctype:
                return std::unexpected(xml_error(reader.offset(), "DOCTYPE declarations are not allowed"));
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag: {
                ASSIGN_OR_RETURN(auto val, read_val(reader, *event));
                const std::size_t index = tree.nodes.size();
                tree.nodes.push_back(Node{xml::local_name(event->name), std::move(val), {}, {}});
                tree.nodes[open.back()].kids.push_back(index);
                if (event->kind == xml::EventKind::EmptyTag) break;
                if (open.size() > kMaxNesting)
                    return std::unexpected(xml_error(event->start, "the OMML formula is nested too deeply"));
                open.push_back(index);
                if (tree.nodes[index].name == "t") text_elements.push_back(index);
                break;
            }
            case xml::EventKind::EndTag:
                if (open.size() > 1) {
                    if (!text_elements.empty() && text_elements.back() == open.back()) text_elements.pop_back();
                    open.pop_back();
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData: {
                if (text_elements.empty()) break;
                auto text = xml::decode_text(event->content, reader.offset());
                if (!text) return std::unexpected(xml_error(text.error().position, text.error().message));
                add_text(std::move(*text));
                break;
            }
            case xml::EventKind::Reference: {
                if (text_elements.empty()) break;
                auto character = xml::decode_reference(event->name, reader.offset());
                if (!character) return std::unexpected(xml_error(character.error().position, character.error().message));
                add_text(std::move(*character));
                break;
            }
            default:
                break;
        }
    }
}

// ---- phase 2: a stretch of text, character by character ----------------------------------------

char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    at = std::min(text.size(), at + length);
    return value;
}

constexpr std::array<std::pair<char32_t, std::string_view>, 46> kCharacterTable{{
    {U'#', "\\#"},           {U'$', "\\$"},         {U'%', "\\%"},          {U'&', "\\&"},
    {U'\\', "\\backslash "}, {U'^', "\\hat{}"},     {U'_', "\\_"},          {U'{', "\\{"},
    {U'}', "\\}"},           {U'~', "\\sim "},      {U'\u00B1', "\\pm "},   {U'\u00B7', "\\cdot "},
    {U'\u22C5', "\\cdot "},  {U'\u00D7', "\\times "}, {U'\u00F7', "\\div "}, {U'\u2013', "-"},
    {U'\u2212', "-"},        {U'\u2208', "\\in "},  {U'\u2209', "\\notin "}, {U'\u221E', "\\infty "},
    {U'\u2220', "\\angle "}, {U'\u22BF', "\\triangle "}, {U'\u25B3', "\\triangle "}, {U'\u0393', "\\Gamma "},
    {U'\u0394', "\\Delta "}, {U'\u0398', "\\Theta "}, {U'\u039B', "\\Lambda "}, {U'\u03A0', "\\Pi "},
    {U'\u03A3', "\\Sigma "}, {U'\u03A6', "\\Phi "}, {U'\u03A9', "\\Omega "}, {U'\u03B1', "\\alpha "},
    {U'\u03B2', "\\beta "},  {U'\u03B3', "\\gamma "}, {U'\u03B4', "\\delta "}, {U'\u03B8', "\\theta "},
    {U'\u03BB', "\\lambda "}, {U'\u03BC', "\\mu "}, {U'\u03C0', "\\pi "},   {U'\u03C1', "\\rho "},
    {U'\u03C3', "\\sigma "}, {U'\u03C6', "\\varphi "}, {U'\u03C9', "\\omega "}, {U'\u2260', "\\ne "},
    {U'\u2264', "\\le "},    {U'\u2265', "\\ge "},
}};

constexpr std::array<std::string_view, 8> kStretchFunctions{"arcsin", "arccos", "arctan", "sin",
                                                             "cos",    "tan",    "log",    "ln"};

bool starts_run(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r' || c == U' '; }

void rewrite_stretch(std::string_view text, std::string& out) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        bool matched = false;
        for (const auto name : kStretchFunctions) {
            if (rest.starts_with(name)) {
                out += '\\';
                out += name;
                out += ' ';
                at += name.size();
                matched = true;
                break;
            }
        }
        if (matched) continue;
        std::size_t next = at;
        const char32_t c = next_code_point(text, next);
        if (starts_run(c)) {
            std::size_t run = 1;
            std::size_t after = next;
            while (after < text.size()) {
                std::size_t probe = after;
                if (!base::is_unicode_white_space(next_code_point(text, probe))) break;
                after = probe;
                ++run;
            }
            if (run >= 2)
                out += "\\quad ";
            else if (!out.ends_with(' '))
                out += ' ';
            at = after;
            continue;
        }
        std::string_view replacement;
        for (const auto& [character, latex] : kCharacterTable)
            if (character == c) replacement = latex;
        if (!replacement.empty())
            out += replacement;
        else
            out.append(text.substr(at, next - at));
        at = next;
    }
}

// ---- the structures ----------------------------------------------------------------------------

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool ends_with_control_word(std::string_view text) {
    std::size_t letters = text.size();
    while (letters > 0 && is_ascii_letter(text[letters - 1])) --letters;
    if (letters == text.size() || letters == 0 || text[letters - 1] != '\\') return false;
    std::size_t slashes = 0;
    for (std::size_t i = letters; i > 0 && text[i - 1] == '\\'; --i) ++slashes;
    return slashes % 2 == 1;
}

constexpr std::array<std::string_view, 27> kNameFunctions{
    "arcsin", "arccos", "arctan", "sin", "cos", "tan", "cot", "sec", "csc", "sinh", "cosh", "tanh", "log", "ln",
    "lg",     "exp",    "lim",    "max", "min", "sup", "inf", "det", "gcd", "arg",  "deg",  "dim",  "ker"};

bool is_name_function(std::string_view text) { return std::ranges::find(kNameFunctions, text) != kNameFunctions.end(); }

std::string trimmed(const std::string& text) { return std::string(base::trim_unicode_white_space(text)); }

class Converter;

// The output of one argument or template: pieces joined with one space only where a control
// word would otherwise run into a following letter.
class Output {
public:
    Output& add(std::string_view piece) {
        if (piece.empty()) return *this;
        if (is_ascii_letter(piece.front()) && ends_with_control_word(text_)) text_ += ' ';
        text_ += piece;
        return *this;
    }
    // A stretch continues the output, so its white-space rule sees what came before.
    void add_stretch(std::string_view stretch, bool in_function_name) {
        if (in_function_name && is_name_function(stretch)) {
            add("\\" + std::string(stretch));
            return;
        }
        const std::size_t mark = text_.size();
        const bool joins = ends_with_control_word(text_);
        rewrite_stretch(stretch, text_);
        if (joins && text_.size() > mark && is_ascii_letter(text_[mark])) text_.insert(mark, 1, ' ');
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

struct Flag {
    bool present = false;
    std::optional<std::string> val;
};

class Converter {
public:
    explicit Converter(const Tree& tree) : tree_(tree) {}

    std::string argument(std::size_t index, bool in_function_name) const {
        Output out;
        std::string stretch;
        content(index, in_function_name, out, stretch);
        if (!stretch.empty()) out.add_stretch(stretch, in_function_name);
        return trimmed(out.take());
    }

private:
    const Node& node(std::size_t index) const { return tree_.nodes[index]; }

    static bool is_argument(std::string_view name) {
        return name == "oMath" || name == "e" || name == "num" || name == "den" || name == "sub" || name == "sup" ||
               name == "deg" || name == "lim" || name == "fName";
    }

    void content(std::size_t index, bool fn, Output& out, std::string& stretch) const {
        for (const std::size_t kid : node(index).kids) {
            const Node& child = node(kid);
            if (child.name == "t") {
                stretch += child.text;
                continue;
            }
            if (child.name.ends_with("Pr")) continue;
            const bool argument_kid = is_argument(child.name);
            std::optional<std::string> structure;
            if (!argument_kid) structure = convert_structure(kid, fn);
            if (!argument_kid && !structure) {
                content(kid, fn, out, stretch);  // runs, boxes, phantoms and unknown elements
                continue;
            }
            if (!stretch.empty()) out.add_stretch(stretch, fn);
            stretch.clear();
            out.add(argument_kid ? argument(kid, fn || child.name == "fName") : *structure);
        }
    }

    std::optional<std::size_t> child(std::size_t index, std::string_view name) const {
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == name) return kid;
        return std::nullopt;
    }

    std::string arg(std::size_t index, std::string_view name, bool fn) const {
        const auto kid = child(index, name);
        return kid ? argument(*kid, fn || name == "fName") : std::string();
    }

    // A property of the element's "*Pr" child: whether it is there, and its m:val.
    Flag property(std::size_t index, std::string_view properties, std::string_view name) const {
        const auto holder = child(index, properties);
        if (!holder) return {};
        const auto kid = child(*holder, name);
        if (!kid) return {};
        return {true, node(*kid).val};
    }

    bool flag_on(std::size_t index, std::string_view properties, std::string_view name) const {
        const Flag f = property(index, properties, name);
        if (!f.present) return false;
        return !f.val || *f.val == "1" || *f.val == "on" || *f.val == "true";
    }

    std::string value_or(std::size_t index, std::string_view properties, std::string_view name,
                         std::string_view fallback) const {
        const Flag f = property(index, properties, name);
        return f.present && f.val ? *f.val : std::string(fallback);
    }

    static std::string braced(std::string_view command, std::string_view body) {
        return Output().add(command).add("{").add(body).add("}").take();
    }

    std::optional<std::string> convert_structure(std::size_t index, bool fn) const {
        const std::string_view name = node(index).name;
        if (name == "f") return fraction(index, fn);
        if (name == "rad") return radical(index, fn);
        if (name == "sSub") return Output().add(arg(index, "e", fn)).add("_{").add(arg(index, "sub", fn)).add("}").take();
        if (name == "sSup") return Output().add(arg(index, "e", fn)).add("^{").add(arg(index, "sup", fn)).add("}").take();
        if (name == "sSubSup")
            return Output().add(arg(index, "e", fn)).add("_{").add(arg(index, "sub", fn)).add("}^{")
                .add(arg(index, "sup", fn)).add("}").take();
        if (name == "sPre")
            return Output().add("{}_{").add(arg(index, "sub", fn)).add("}^{").add(arg(index, "sup", fn)).add("}")
                .add(arg(index, "e", fn)).take();
        if (name == "nary") return nary(index, fn);
        if (name == "d") return delimiters(index, fn);
        if (name == "m") return matrix(index, fn);
        if (name == "eqArr") return rows_of("aligned", {cells(index, fn, " \\\\ ")});
        if (name == "acc") return accent(index, fn);
        if (name == "bar")
            return braced(value_or(index, "barPr", "pos", "bot") == "top" ? "\\overline" : "\\underline",
                          arg(index, "e", fn));
        if (name == "groupChr") return group_character(index, fn);
        if (name == "limLow" || name == "limUpp") return limit(index, fn, name == "limLow");
        if (name == "func") return Output().add(arg(index, "fName", fn)).add(arg(index, "e", fn)).take();
        if (name == "borderBox") return braced("\\boxed", arg(index, "e", fn));
        return std::nullopt;
    }

    std::string fraction(std::size_t index, bool fn) const {
        const std::string type = value_or(index, "fPr", "type", "bar");
        const std::string n = arg(index, "num", fn);
        const std::string d = arg(index, "den", fn);
        if (type == "lin" || type == "skw") return Output().add("{").add(n).add("}/{").add(d).add("}").take();
        if (type == "noBar") return Output().add("\\genfrac{}{}{0pt}{}{").add(n).add("}{").add(d).add("}").take();
        return Output().add("\\frac{").add(n).add("}{").add(d).add("}").take();
    }

    std::string radical(std::size_t index, bool fn) const {
        const std::string degree = flag_on(index, "radPr", "degHide") ? std::string() : arg(index, "deg", fn);
        if (degree.empty()) return braced("\\sqrt", arg(index, "e", fn));
        return Output().add("\\sqrt[").add(degree).add("]{").add(arg(index, "e", fn)).add("}").take();
    }

    std::string nary(std::size_t index, bool fn) const {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kOperators{{
            {"\u2211", "\\sum"}, {"\u220F", "\\prod"}, {"\u2210", "\\coprod"}, {"\u222B", "\\int"},
            {"\u222C", "\\iint"}, {"\u222D", "\\iiint"}, {"\u222E", "\\oint"}, {"\u22C3", "\\bigcup"},
            {"\u22C2", "\\bigcap"},
        }};
        const Flag chr = property(index, "naryPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string("\u222B");
        std::string op;
        for (const auto& [c, latex] : kOperators)
            if (c == character) op = latex;
        if (op.empty()) op = "\\mathop{" + character + "}";
        const bool integral = op == "\\int" || op == "\\iint" || op == "\\iiint" || op == "\\oint";
        const std::string location = value_or(index, "naryPr", "limLoc", integral ? "subSup" : "undOvr");
        const std::string sub = flag_on(index, "naryPr", "subHide") ? std::string() : arg(index, "sub", fn);
        const std::string sup = flag_on(index, "naryPr", "supHide") ? std::string() : arg(index, "sup", fn);
        Output out;
        out.add(op);
        if (location == "undOvr" && (!sub.empty() || !sup.empty())) out.add("\\limits");
        if (!sub.empty()) out.add("_{").add(sub).add("}");
        if (!sup.empty()) out.add("^{").add(sup).add("}");
        return out.add(arg(index, "e", fn)).take();
    }

    static std::string delimiter(std::string_view c, bool separator) {
        if (c.empty()) return separator ? "" : ".";
        if (c == "{") return "\\{";
        if (c == "}") return "\\}";
        if (c == "\u2016") return "\\|";
        if (c == "\u27E8" || c == "\u2329") return "\\langle";
        if (c == "\u27E9" || c == "\u232A") return "\\rangle";
        if (c == "\u230A") return "\\lfloor";
        if (c == "\u230B") return "\\rfloor";
        if (c == "\u2308") return "\\lceil";
        if (c == "\u2309") return "\\rceil";
        return std::string(c);
    }

    std::string delimiters(std::size_t index, bool fn) const {
        const std::string separator = delimiter(value_or(index, "dPr", "sepChr", "|"), true);
        Output out;
        out.add("\\left").add(delimiter(value_or(index, "dPr", "begChr", "("), false));
        out.add(cells(index, fn, separator));
        return out.add("\\right").add(delimiter(value_or(index, "dPr", "endChr", ")"), false)).take();
    }

    // The element's "e" children as arguments, joined.
    std::string cells(std::size_t index, bool fn, std::string_view separator) const {
        Output out;
        bool first = true;
        for (const std::size_t kid : node(index).kids) {
            if (node(kid).name != "e") continue;
            if (!first) out.add(separator);
            first = false;
            out.add(argument(kid, fn));
        }
        return out.take();
    }

    static std::string rows_of(std::string_view environment, const std::vector<std::string>& rows) {
        Output out;
        out.add("\\begin{").add(environment).add("}");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) out.add(" \\\\ ");
            out.add(rows[i]);
        }
        return out.add("\\end{").add(environment).add("}").take();
    }

    std::string matrix(std::size_t index, bool fn) const {
        std::vector<std::string> rows;
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == "mr") rows.push_back(cells(kid, fn, " & "));
        return rows_of("matrix", rows);
    }

    std::string accent(std::size_t index, bool fn) const {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kAccents{{
            {"\u0302", "\\hat"}, {"\u0303", "\\tilde"}, {"\u0307", "\\dot"}, {"\u0308", "\\ddot"},
            {"\u0304", "\\bar"}, {"\u0305", "\\bar"}, {"\u00AF", "\\bar"}, {"\u20D7", "\\vec"},
            {"\u030C", "\\check"}, {"\u0306", "\\breve"}, {"", "\\hat"},
        }};
        const Flag chr = property(index, "accPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string();
        const std::string body = arg(index, "e", fn);
        for (const auto& [c, command] : kAccents)
            if (c == character) return braced(command, body);
        return Output().add("\\overset{").add(character).add("}{").add(body).add("}").take();
    }

    std::string group_character(std::size_t index, bool fn) const {
        const std::string character = value_or(index, "groupChrPr", "chr", "\u23DF");
        const std::string body = arg(index, "e", fn);
        if (character == "\u23DF") return braced("\\underbrace", body);
        if (character == "\u23DE") return braced("\\overbrace", body);
        const bool top = value_or(index, "groupChrPr", "pos", "bot") == "top";
        return Output().add(top ? "\\overset{" : "\\underset{").add(character).add("}{").add(body).add("}").take();
    }

    std::string limit(std::size_t index, bool fn, bool lower) const {
        const std::string body = arg(index, "e", fn);
        const std::string bound = arg(index, "lim", fn);
        const bool scripted = body == "\\lim" || body == "\\max" || body == "\\min" || body == "\\sup" ||
                              body == "\\inf" || body.starts_with("\\underbrace{") || body.starts_with("\\overbrace{");
        if (scripted) return Output().add(body).add(lower ? "_{" : "^{").add(bound).add("}").take();
        return Output().add(lower ? "\\underset{" : "\\overset{").add(bound).add("}{").add(body).add("}").take();
    }

    const Tree& tree_;
};

}  // namespace

DocxPackageError omml_conversion_error(std::string message) { return xml_error(0, std::move(message)); }

DocxResult<std::string> omml_to_latex(std::string_view source) {
    ASSIGN_OR_RETURN(const Tree tree, read_tree(source));
    if (!tree.has_text) return std::unexpected(omml_conversion_error("the OMML formula did not contain editable mathematical text"));
    std::string latex = Converter(tree).argument(0, false);
    if (latex.empty()) return std::unexpected(omml_conversion_error("the OMML formula did not contain editable mathematical text"));
    return latex;
}

}  // namespace kevrano::api
