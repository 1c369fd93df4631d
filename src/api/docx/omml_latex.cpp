#include "api/docx/omml_latex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "api/docx/omml_characters.hpp"
#include "api/docx/omml_rows.hpp"
#include "api/docx/omml_runs.hpp"
#include "api/docx/omml_tree.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {
namespace {

using docx::DocxPackageError;
using docx::DocxResult;
using omml::Node;
using omml::read_tree;
using omml::Tree;
using omml::xml_error;

// ---- the structures ----------------------------------------------------------------------------

using omml::as_lines;
using omml::ends_with_control_word;
using omml::kLineBreak;
using omml::numbered_row;
using omml::rows_of;
using omml::is_ascii_letter;
using omml::is_name_function;
using omml::next_code_point;
using omml::RunStyle;
using omml::trimmed;

// Operators whose limits KaTeX sets below and above, as Word does.
constexpr std::array<std::string_view, 8> kLimitOperators{"\\lim", "\\max", "\\min", "\\sup",
                                                          "\\inf", "\\det", "\\gcd", "\\Pr"};

// Whether a script placed after `base` would clash with one of its own: a top-level mark of
// the given kinds, outside braces and \left…\right.
bool has_top_level_script(std::string_view base, std::string_view marks) {
    int depth = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const char c = base[i];
        if (c == '\\') {
            std::size_t end = i + 1;
            while (end < base.size() && is_ascii_letter(base[end])) ++end;
            const std::string_view word = base.substr(i + 1, end - i - 1);
            if (word == "left") ++depth;
            if (word == "right") --depth;
            i = word.empty() ? i + 1 : end - 1;
            continue;
        }
        if (c == '{') ++depth;
        if (c == '}') --depth;
        if (depth == 0 && marks.find(c) != std::string_view::npos) return true;
    }
    return false;
}

struct Flag {
    bool present = false;
    std::optional<std::string> val;
};

// What the surrounding structure asks of an argument.
struct Context {
    bool function_name = false;  // inside m:fName
    bool alignment = false;      // a row of an equation array
    bool lines = false;          // the displayed equation itself, whose breaks start its lines
};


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
    void add_stretch(std::string_view stretch, const RunStyle& style, Context context) {
        if (context.function_name && !style.normal_text && is_name_function(stretch)) {
            const bool bold = style.sty == "b" || style.sty == "bi";
            add(bold ? "\\boldsymbol{\\" + std::string(stretch) + "}" : "\\" + std::string(stretch));
            return;
        }
        const std::size_t mark = text_.size();
        const bool joins = ends_with_control_word(text_);
        if (style.normal_text)
            omml::rewrite_text_run(stretch, style, text_);
        else
            omml::rewrite_math_run(stretch, style, {.alignment = context.alignment}, text_);
        if (joins && text_.size() > mark && is_ascii_letter(text_[mark])) text_.insert(mark, 1, ' ');
    }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Runs of one style joined, so that a name split over runs is still one name.
struct Stretch {
    std::string text;
    RunStyle style;
    std::size_t run_start = 0;  // where the last run's text begins
};

class Converter {
public:
    explicit Converter(const Tree& tree) : tree_(tree) {}

    std::string argument(std::size_t index, Context context) const {
        Output out;
        Stretch stretch;
        content(index, context, out, stretch);
        flush(out, stretch, context);
        return trimmed(out.take());
    }

private:
    const Node& node(std::size_t index) const { return tree_.nodes[index]; }

    static bool is_argument(std::string_view name) {
        return name == "oMath" || name == "e" || name == "num" || name == "den" || name == "sub" || name == "sup" ||
               name == "deg" || name == "lim" || name == "fName";
    }

    static void flush(Output& out, Stretch& stretch, Context context) {
        if (!stretch.text.empty()) out.add_stretch(stretch.text, stretch.style, context);
        stretch.text.clear();
        stretch.run_start = 0;
    }

    void content(std::size_t index, Context context, Output& out, Stretch& stretch) const {
        bool after_math = false;  // an m:oMath of this m:oMathPara came before: Word starts a line
        for (const std::size_t kid : node(index).kids) {
            const Node& child = node(kid);
            if (child.name == "t") {
                stretch.text += child.text;
                continue;
            }
            if (child.name == "br" && context.lines) {  // <m:r><w:br/></m:r>: the next line
                flush(out, stretch, context);
                out.add(std::string_view(&kLineBreak, 1));
                continue;
            }
            if (child.name == "r") {
                const RunStyle style = run_style(kid);
                // A run that ends with a function name ends that word: LibreOffice writes "sin" and "x"
                // as two runs of one style.
                if (style != stretch.style ||
                    omml::ends_with_stretch_function(std::string_view(stretch.text).substr(stretch.run_start))) {
                    flush(out, stretch, context);
                    stretch.style = style;
                }
                stretch.run_start = stretch.text.size();
                content(kid, context, out, stretch);
                continue;
            }
            if (child.name.ends_with("Pr") || deleted(kid)) continue;
            const bool argument_kid = is_argument(child.name);
            std::optional<std::string> structure;
            if (!argument_kid) structure = convert_structure(kid, {.function_name = context.function_name});
            if (!argument_kid && !structure) {
                content(kid, context, out, stretch);  // boxes and unknown elements
                continue;
            }
            flush(out, stretch, context);
            const bool math = child.name == "oMath" && context.lines;
            if (math && std::exchange(after_math, true)) out.add(std::string_view(&kLineBreak, 1));
            out.add(argument_kid ? argument(kid, {.function_name = context.function_name || child.name == "fName",
                                                  .lines = math})
                                 : *structure);
        }
    }

    // Tracked deletions: runs inside w:del or w:moveFrom, and a structure whose control character
    // is marked deleted. Word leaves them struck through until the change is accepted.
    bool deleted(std::size_t index) const {
        const std::string_view name = node(index).name;
        if (name == "del" || name == "moveFrom") return true;
        for (const std::size_t properties : node(index).kids) {
            if (!node(properties).name.ends_with("Pr")) continue;
            const auto control = child(properties, "ctrlPr");
            if (control && (child(*control, "del") || child(*control, "moveFrom"))) return true;
        }
        return false;
    }

    // The run's m:rPr (Word's own w:rPr beside it holds none of these names).
    RunStyle run_style(std::size_t run) const {
        RunStyle style;
        bool sty_given = false;
        for (const std::size_t kid : node(run).kids) {
            if (node(kid).name != "rPr") continue;
            for (const std::size_t property : node(kid).kids) {
                const Node& p = node(property);
                if (p.name == "nor") style.normal_text = !p.val || (*p.val != "0" && *p.val != "off" && *p.val != "false");
                if (p.name == "sty" && p.val) {
                    style.sty = *p.val;
                    sty_given = true;
                }
                if (p.name == "scr" && p.val) style.scr = *p.val;
            }
        }
        if (style.normal_text && !sty_given) style.sty = "p";
        return style;
    }

    std::optional<std::size_t> child(std::size_t index, std::string_view name) const {
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == name) return kid;
        return std::nullopt;
    }

    std::string arg(std::size_t index, std::string_view name, Context context) const {
        const auto kid = child(index, name);
        return kid ? argument(*kid, {.function_name = context.function_name || name == "fName"}) : std::string();
    }

    // A property of the element's "*Pr" child: whether it is there, and its m:val.
    Flag property(std::size_t index, std::string_view properties, std::string_view name) const {
        const auto holder = child(index, properties);
        if (!holder) return {};
        const auto kid = child(*holder, name);
        if (!kid) return {};
        return {true, node(*kid).val};
    }

    static bool on(const Flag& f) { return f.present && (!f.val || *f.val == "1" || *f.val == "on" || *f.val == "true"); }
    static bool off(const Flag& f) { return f.present && f.val && (*f.val == "0" || *f.val == "off" || *f.val == "false"); }

    bool flag_on(std::size_t index, std::string_view properties, std::string_view name) const {
        return on(property(index, properties, name));
    }

    std::string value_or(std::size_t index, std::string_view properties, std::string_view name,
                         std::string_view fallback) const {
        const Flag f = property(index, properties, name);
        return f.present && f.val ? *f.val : std::string(fallback);
    }

    static std::string braced(std::string_view command, std::string_view body) {
        return Output().add(command).add("{").add(body).add("}").take();
    }

    // One character of a property (an operator, a delimiter KaTeX lacks) as math.
    static std::string math_character(std::string_view character) {
        std::string out;
        omml::rewrite_stretch(character, out, {.function_names = false});
        return trimmed(out);
    }

    std::optional<std::string> convert_structure(std::size_t index, Context context) const {
        const std::string_view name = node(index).name;
        if (name == "f") return fraction(index, context);
        if (name == "rad") return radical(index, context);
        if (name == "sSub" || name == "sSup" || name == "sSubSup") return scripts(index, context);
        if (name == "sPre")
            return Output().add("{}_{").add(arg(index, "sub", context)).add("}^{").add(arg(index, "sup", context))
                .add("}").add(arg(index, "e", context)).take();
        if (name == "nary") return nary(index, context);
        if (name == "d") return delimiters(index, context);
        if (name == "m") return matrix(index, context);
        if (name == "eqArr") return equation_array(index, context, "aligned");
        if (name == "acc") return accent(index, context);
        if (name == "bar")
            return braced(value_or(index, "barPr", "pos", "bot") == "top" ? "\\overline" : "\\underline",
                          arg(index, "e", context));
        if (name == "groupChr") return group_character(index, context);
        if (name == "limLow" || name == "limUpp") return limit(index, context, name == "limLow");
        if (name == "func") return Output().add(arg(index, "fName", context)).add(arg(index, "e", context)).take();
        if (name == "borderBox") return border_box(index, context);
        if (name == "phant") return phantom(index, context);
        return std::nullopt;
    }

    std::string fraction(std::size_t index, Context context) const {
        const std::string type = value_or(index, "fPr", "type", "bar");
        const std::string n = arg(index, "num", context);
        const std::string d = arg(index, "den", context);
        if (type == "lin" || type == "skw") return Output().add("{").add(n).add("}/{").add(d).add("}").take();
        if (type == "noBar") return Output().add("\\genfrac{}{}{0pt}{}{").add(n).add("}{").add(d).add("}").take();
        return Output().add("\\frac{").add(n).add("}{").add(d).add("}").take();
    }

    std::string radical(std::size_t index, Context context) const {
        const std::string degree = flag_on(index, "radPr", "degHide") ? std::string() : arg(index, "deg", context);
        if (degree.empty()) return braced("\\sqrt", arg(index, "e", context));
        return Output().add("\\sqrt[").add(degree).add("]{").add(arg(index, "e", context)).add("}").take();
    }

    // Sub- and superscripts; the primes a superscript begins with join the base's primes, and a
    // base that already carries a script of the same kind is grouped so the two do not clash.
    std::string scripts(std::size_t index, Context context) const {
        const std::string_view name = node(index).name;
        std::string base = arg(index, "e", context);
        const std::string sub = name == "sSup" ? std::string() : arg(index, "sub", context);
        std::string sup = name == "sSub" ? std::string() : arg(index, "sup", context);
        const std::size_t primes = std::min(sup.find_first_not_of('\''), sup.size());  // runs write primes as '
        sup.erase(0, primes);
        std::string marks = name == "sSub" ? "_" : primes > 0 ? "^" : "^'";
        if (name == "sSubSup") marks += "_";
        if (base.empty() || has_top_level_script(base, marks)) base = "{" + base + "}";
        Output out;
        out.add(base).add(std::string(primes, '\''));
        // After primes KaTeX takes a further superscript only before the subscript.
        const bool sup_first = primes > 0;
        const bool has_sup = name != "sSub" && !(primes > 0 && sup.empty());
        if (sup_first && has_sup) out.add("^{").add(sup).add("}");
        if (name != "sSup") out.add("_{").add(sub).add("}");
        if (!sup_first && has_sup) out.add("^{").add(sup).add("}");
        return out.take();
    }

    std::string nary(std::size_t index, Context context) const {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kOperators{{
            {"\u2211", "\\sum"},    {"\u220F", "\\prod"},      {"\u2210", "\\coprod"},  {"\u222B", "\\int"},
            {"\u222C", "\\iint"},   {"\u222D", "\\iiint"},     {"\u222E", "\\oint"},    {"\u222F", "\\oiint"},
            {"\u2230", "\\oiiint"}, {"\u22C3", "\\bigcup"},    {"\u22C2", "\\bigcap"},  {"\u2A01", "\\bigoplus"},
            {"\u2A02", "\\bigotimes"}, {"\u2A00", "\\bigodot"}, {"\u2A04", "\\biguplus"}, {"\u22C1", "\\bigvee"},
            {"\u22C0", "\\bigwedge"},
        }};
        const Flag chr = property(index, "naryPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string("\u222B");
        std::string op;
        for (const auto& [c, latex] : kOperators)
            if (c == character) op = latex;
        const bool integral = op.ends_with("int") || character == "\u2232" || character == "\u2233";
        if (op.empty()) op = "\\mathop{" + math_character(character) + "}";
        const std::string location = value_or(index, "naryPr", "limLoc", integral ? "subSup" : "undOvr");
        const std::string sub = flag_on(index, "naryPr", "subHide") ? std::string() : arg(index, "sub", context);
        const std::string sup = flag_on(index, "naryPr", "supHide") ? std::string() : arg(index, "sup", context);
        Output out;
        out.add(op);
        if (location == "undOvr" && (!sub.empty() || !sup.empty())) out.add("\\limits");
        if (!sub.empty()) out.add("_{").add(sub).add("}");
        if (!sup.empty()) out.add("^{").add(sup).add("}");
        return out.add(arg(index, "e", context)).take();
    }

    std::string delimiters(std::size_t index, Context context) const {
        const std::string begin = value_or(index, "dPr", "begChr", "(");
        const std::string end = value_or(index, "dPr", "endChr", ")");
        if (begin == "{" && end.empty()) {
            if (const auto rows = only_child(index, "eqArr")) return equation_array(*rows, context, "cases");
        }
        // A matrix of left-justified columns in a one-sided brace: the cases the export writes.
        if ((begin == "{" && end.empty()) || (begin.empty() && end == "}")) {
            const auto grid = only_child(index, "m");
            const std::string column_letters = grid ? columns_justified(*grid) : std::string();
            if (!column_letters.empty() && std::ranges::all_of(column_letters, [](char c) { return c == 'l'; }))
                return rows_of(begin.empty() ? "rcases" : "cases", matrix_rows(*grid, context));
        }
        const std::string separator = value_or(index, "dPr", "sepChr", "|");
        const auto open = omml::delimiter_command(begin);
        const auto close = omml::delimiter_command(end);
        const auto middle = omml::delimiter_command(separator);
        Output out;
        out.add("\\left").add(open ? *open : ".");
        if (!open) out.add(math_character(begin));
        out.add(cells(index, context, separator.empty() ? "" : middle ? "\\middle" + *middle : math_character(separator)));
        if (!close) out.add(math_character(end));
        return out.add("\\right").add(close ? *close : ".").take();
    }

    // The one element, properties aside, that the element holds, when it has the given name.
    std::optional<std::size_t> sole(std::size_t index, std::string_view name) const {
        std::optional<std::size_t> found;
        for (const std::size_t kid : node(index).kids) {
            if (node(kid).name.ends_with("Pr") || deleted(kid)) continue;
            if (node(kid).name != name || found) return std::nullopt;
            found = kid;
        }
        return found;
    }

    // The one structure of the given name that is all an m:d holds (Word's brace of cases holds
    // an m:eqArr).
    std::optional<std::size_t> only_child(std::size_t index, std::string_view name) const {
        return sole(index, "e").and_then([&](std::size_t e) { return sole(e, name); });
    }

    // Each "e" of the array is a row whose & are its alignment points.
    std::string equation_array(std::size_t index, Context context, std::string_view environment) const {
        std::vector<std::string> rows;
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == "e")
                rows.push_back(numbered_row(argument(kid, {.function_name = context.function_name, .alignment = true})));
        return rows_of(environment, rows);
    }


    // The element's "e" children as arguments, joined.
    std::string cells(std::size_t index, Context context, std::string_view separator) const {
        Output out;
        bool first = true;
        for (const std::size_t kid : node(index).kids) {
            if (node(kid).name != "e") continue;
            if (!first) out.add(separator);
            first = false;
            out.add(argument(kid, {.function_name = context.function_name}));
        }
        return out.take();
    }


    std::vector<std::string> matrix_rows(std::size_t index, Context context) const {
        std::vector<std::string> rows;
        for (const std::size_t kid : node(index).kids)
            if (node(kid).name == "mr") rows.push_back(cells(kid, context, " & "));
        return rows;
    }

    // One of l, c, r per column of an m:m, from the column groups of its m:mcs (centred where
    // they say nothing).
    std::string columns_justified(std::size_t index) const {
        std::size_t columns = 0;
        for (const std::size_t row : node(index).kids) {
            if (node(row).name != "mr") continue;
            columns = std::max<std::size_t>(
                columns, std::ranges::count_if(node(row).kids, [&](std::size_t kid) { return node(kid).name == "e"; }));
        }
        std::string column_letters;
        const auto groups = child(index, "mPr").and_then([&](std::size_t p) { return child(p, "mcs"); });
        for (const std::size_t group : groups ? node(*groups).kids : std::vector<std::size_t>{}) {
            if (node(group).name != "mc" || column_letters.size() >= columns) continue;
            const std::string justification = value_or(group, "mcPr", "mcJc", "center");
            const char c = justification == "left" ? 'l' : justification == "right" ? 'r' : 'c';
            std::size_t count = 0;  // capped at the columns there are
            for (const char digit : value_or(group, "mcPr", "count", "1"))
                if (digit >= '0' && digit <= '9') count = std::min(columns, count * 10 + (digit - '0'));
            column_letters.append(std::min(std::max<std::size_t>(count, 1), columns - column_letters.size()), c);
        }
        column_letters.resize(columns, 'c');
        return column_letters;
    }

    // Columns justified otherwise than centred keep their alignment as an array's.
    std::string matrix(std::size_t index, Context context) const {
        const std::string column_letters = columns_justified(index);
        if (std::ranges::all_of(column_letters, [](char c) { return c == 'c'; }))
            return rows_of("matrix", matrix_rows(index, context));
        return rows_of("array", matrix_rows(index, context), column_letters);
    }

    std::string accent(std::size_t index, Context context) const {
        const Flag chr = property(index, "accPr", "chr");
        const std::string character = chr.present && chr.val ? *chr.val : std::string();
        const std::string body = arg(index, "e", context);
        if (const auto command = omml::accent_command(character)) return braced(wide_accent(*command, body), body);
        if (const auto command = omml::group_command(character, true)) return braced(*command, body);
        if (character == "\u0311") return Output().add("\\overset{\\frown}{").add(body).add("}").take();
        if (character == "\u033F") {  // the double overline: a bar over a bar
            const std::string_view bar = wide_accent("\\bar", body);
            return braced(bar, braced(bar, body));
        }
        std::size_t at = 0;
        if (character.empty() || omml::is_combining_mark(next_code_point(character, at))) return body;
        return Output().add("\\overset{").add(math_character(character)).add("}{").add(body).add("}").take();
    }

    // Word stretches an accent over its whole base; KaTeX's narrow accents sit over one letter.
    static std::string_view wide_accent(std::string_view command, std::string_view body) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWide{{
            {"\\hat", "\\widehat"}, {"\\tilde", "\\widetilde"}, {"\\bar", "\\overline"},
            {"\\check", "\\widecheck"}, {"\\vec", "\\overrightarrow"},
        }};
        std::size_t at = 0;
        if (!body.empty()) next_code_point(body, at);
        const bool one_character = at == body.size();
        const bool one_command = body.starts_with('\\') &&
                                 std::ranges::all_of(body.substr(1), [](char c) { return is_ascii_letter(c); });
        if (one_character || one_command) return command;
        for (const auto& [narrow, wide] : kWide)
            if (narrow == command) return wide;
        return command;
    }

    std::string group_character(std::size_t index, Context context) const {
        const std::string character = value_or(index, "groupChrPr", "chr", "\u23DF");
        const std::string body = arg(index, "e", context);
        const bool top = value_or(index, "groupChrPr", "pos", "bot") == "top";
        if (const auto command = omml::group_command(character, top)) return braced(*command, body);
        return Output().add(top ? "\\overset{" : "\\underset{").add(math_character(character)).add("}{").add(body)
            .add("}").take();
    }

    std::string limit(std::size_t index, Context context, bool lower) const {
        if (auto arrow = arrow_with_text(index, lower, context)) return *std::move(arrow);
        const std::string body = arg(index, "e", context);
        if (const auto command = limit_mark(index, lower, body)) return braced(*command, body);
        const std::string bound = arg(index, "lim", context);
        std::string_view name = body;  // a bold name (\boldsymbol{\lim}) still takes limits
        if (name.starts_with("\\boldsymbol{") && name.ends_with('}')) name = name.substr(12, name.size() - 13);
        const bool scripted = std::ranges::find(kLimitOperators, name) != kLimitOperators.end() ||
                              body.starts_with("\\underbrace{") || body.starts_with("\\overbrace{");
        if (scripted) return Output().add(body).add(lower ? "_{" : "^{").add(bound).add("}").take();
        return Output().add(lower ? "\\underset{" : "\\overset{").add(bound).add("}{").add(body).add("}").take();
    }

    // An arrow under its upper text, over its lower one, or both (one limit holding the other):
    // the arrow with text that the export writes for \xrightarrow[under]{over}. Each text is
    // converted once, and only when the shape is this one.
    std::optional<std::string> arrow_with_text(std::size_t index, bool lower, Context context) const {
        const auto base = child(index, "e");
        if (!base) return std::nullopt;
        std::optional<std::size_t> inner;  // the other limit, around the arrow
        auto command = arrow_command(*base);
        if (!command) {
            inner = sole(*base, lower ? "limUpp" : "limLow");
            const auto arrow = inner.and_then([&](std::size_t l) { return child(l, "e"); });
            if (!arrow || !(command = arrow_command(*arrow))) return std::nullopt;
        }
        const auto low = lower ? std::optional(index) : inner;
        const auto up = lower ? inner : std::optional(index);
        const std::string under = low ? arg(*low, "lim", context) : std::string();
        Output out;
        out.add(*command);
        if (!under.empty())
            out.add(under.find_first_of("[]") == std::string::npos ? "[" + under + "]" : "[{" + under + "}]");
        return out.add("{").add(up ? arg(*up, "lim", context) : std::string()).add("}").take();
    }

    std::optional<std::string_view> arrow_command(std::size_t argument) const {
        return omml::extensible_arrow(trimmed(plain_text(argument)));
    }

    // A limit that is only an accent, a line or a brace character is that mark over or under the
    // base, as Word draws it.
    std::optional<std::string_view> limit_mark(std::size_t index, bool lower, std::string_view body) const {
        const auto bound = child(index, "lim");
        if (!bound) return std::nullopt;
        const std::string character = trimmed(plain_text(*bound));
        std::size_t at = 0;
        if (character.empty() || (next_code_point(character, at), at != character.size())) return std::nullopt;
        if (lower && (character == "\u0332" || character == "_")) return "\\underline";
        if (const auto command = omml::group_command(character, !lower)) return command;
        if (lower) return std::nullopt;
        if (const auto command = omml::accent_command(character)) return wide_accent(*command, body);
        return std::nullopt;
    }

    // The text of an argument that holds runs only; empty when it holds any structure.
    std::string plain_text(std::size_t index) const {
        std::string text;
        for (const std::size_t kid : node(index).kids) {
            const Node& child = node(kid);
            if (child.name == "t") text += child.text;
            else if (child.name == "r") text += plain_text(kid);
            else if (!child.name.ends_with("Pr") && !deleted(kid))
                return std::string();
        }
        return text;
    }

    // A box with every side hidden is only there for its strikes: Word's cancel marks.
    std::string border_box(std::size_t index, Context context) const {
        const std::string body = arg(index, "e", context);
        const auto has = [&](std::string_view name) { return flag_on(index, "borderBoxPr", name); };
        if (!(has("hideTop") && has("hideBot") && has("hideLeft") && has("hideRight"))) return braced("\\boxed", body);
        if (has("strikeBLTR") && has("strikeTLBR")) return braced("\\xcancel", body);
        if (has("strikeBLTR")) return braced("\\cancel", body);
        if (has("strikeTLBR")) return braced("\\bcancel", body);
        if (has("strikeH")) return braced("\\sout", body);
        return body;
    }

    // A hidden phantom keeps only the room it takes, in the directions it takes it.
    std::string phantom(std::size_t index, Context context) const {
        const std::string body = arg(index, "e", context);
        if (!off(property(index, "phantPr", "show"))) return body;
        const bool no_width = flag_on(index, "phantPr", "zeroWid");
        const bool no_height = flag_on(index, "phantPr", "zeroAsc") && flag_on(index, "phantPr", "zeroDesc");
        if (no_width && no_height) return std::string();
        return braced(no_width ? "\\vphantom" : no_height ? "\\hphantom" : "\\phantom", body);
    }

    const Tree& tree_;
};


}  // namespace

DocxPackageError omml_conversion_error(std::string message) { return xml_error(0, std::move(message)); }

DocxResult<std::string> omml_to_latex(std::string_view source) {
    ASSIGN_OR_RETURN(const Tree tree, read_tree(source));
    if (!tree.has_text) return std::unexpected(omml_conversion_error(std::string(kOmmlEmptyFormula)));
    const std::string latex = as_lines(Converter(tree).argument(0, {.lines = true}));
    if (latex.empty()) return std::unexpected(omml_conversion_error(std::string(kOmmlEmptyFormula)));
    return latex;
}

}  // namespace kevrano::api
