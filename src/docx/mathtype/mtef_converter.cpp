/*
 * Walks the MTEF node tree and writes it as LaTeX text. Converter::line turns each node or run of
 * letters into a piece, and node goes back into lines, piles, matrices and template slots, so the
 * text grows from the leaves up. The whole walk shares two members: `unsupported` for what could
 * not be drawn, and `too_large`, which stops the loops once a string passes the limit. Pieces are
 * joined with append or append_after, as plain concatenation could fuse a command with a letter or
 * repeat a script.
 */
#include "docx/mathtype/mtef_converter.hpp"

#include <algorithm>
#include <utility>

#include "docx/mathtype/mtef_characters.hpp"
#include "docx/mathtype/mtef_latex_text.hpp"

namespace kevrano::docx::mtef_latex {

void Converter::record(std::string text) {
    if (std::find(unsupported.begin(), unsupported.end(), text) == unsupported.end())
        unsupported.push_back(std::move(text));
}

void Converter::append(std::string& out, std::string_view piece) {
    // The flag is not reset, so after one overlong string all later appends do nothing and the
    // caller has to discard the text.
    if (too_large) return;
    // `\square` followed by `x` becomes `\square x`; joined directly it would name another
    // command.
    if (!piece.empty() && ascii_letter(piece.front()) && ends_with_control_word(out)) out.push_back(' ');
    out.append(piece);
    if (out.size() > kMaxMathTypeLatexBytes) too_large = true;
}

std::string Converter::join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto p : pieces) append(out, p);
    return out;
}

void Converter::append_after(std::string& out, std::string_view piece) {
    // Replays the text so far from an empty state to learn which scripts its last base carries:
    // `x^{2}` with a prime gives `x^{2}{}'`, while `x'` with `^{2}` gives `x'^{2}`.
    Scripts state;
    apply_scripts(out, state);
    if (!apply_scripts(piece, state)) append(out, "{}");
    append(out, piece);
}

namespace {

// The pile of a brace template open on the left only, when that pile is all its slot holds.
const MtefNode* cases_pile(const MtefNode& n) {
    if (n.kind != MtefNode::Kind::Template || n.selector != 2 || (n.variation & 0x0003) != 0x0001) return nullptr;
    if (n.children.empty() || n.children[0].kind != MtefNode::Kind::Line || n.children[0].children.size() != 1)
        return nullptr;
    const MtefNode& pile = n.children[0].children[0];
    // The pointer leads into `n` and lives no longer than it. A pile of one line is refused, so
    // what follows the brace stays beside it.
    return pile.kind == MtefNode::Kind::Pile && pile.children.size() >= 2 ? &pile : nullptr;
}

// The line a pile's baseline is on: the first when aligned at the top (0), the last at the
// bottom (2), else the middle one, the upper of two.
std::size_t baseline_row(const MtefNode& pile) {
    const std::size_t rows = pile.children.size();
    if (pile.vertical_alignment == 0) return 0;
    if (pile.vertical_alignment == 2) return rows - 1;
    // With 4 lines this is index 1, with 5 it is index 2. cases_pile lets through no pile under
    // two lines, so the subtraction cannot wrap.
    return (rows - 1) / 2;
}

}  // namespace

std::string Converter::pile(const MtefNode& n, std::size_t row_beside, std::span<const MtefNode> beside) {
    std::string out = "\\begin{aligned}";
    for (std::size_t i = 0; i < n.children.size() && !too_large; ++i) {
        if (i > 0) append(out, " \\\\ ");
        std::string row = node(n.children[i]);
        if (i == row_beside && !beside.empty()) append_after(row, line(beside));
        append(out, row);
    }
    append(out, "\\end{aligned}");
    return out;
}

std::string Converter::cases_with_condition(const MtefNode& brace, std::span<const MtefNode> beside) {
    // The caller must have found a pile with cases_pile, because the pointer is used without a
    // test.
    const MtefNode& rows = *cases_pile(brace);
    std::vector<std::string> slots;
    // Slot 0 is the one cases_pile looked into; it is built as a pile directly so that `beside`
    // can enter a row.
    for (std::size_t i = 0; i < brace.children.size(); ++i)
        slots.push_back(i == 0 ? pile(rows, baseline_row(rows), beside) : node(brace.children[i]));
    return template_text(brace.selector, brace.variation, slots);
}

std::string Converter::line(std::span<const MtefNode> nodes) {
    std::string out;
    Scripts scripts;
    for (std::size_t i = 0; i < nodes.size() && !too_large;) {
        std::string piece;
        // A brace that ends its line has nothing to take in and goes through node like other
        // templates.
        if (cases_pile(nodes[i]) && i + 1 < nodes.size()) {
            piece = cases_with_condition(nodes[i], nodes.subspan(i + 1));
            i = nodes.size();
        } else if (plain_letter(nodes[i])) {
            const MtefNode& first = nodes[i];
            // The run starts on a letter, so the walk back over spaces stops there at the latest.
            // Text nodes `i`, `f`, blank give `\text{if}` and then a separate blank.
            std::size_t end = i;
            while (end < nodes.size() && continues_letters(first, nodes[end])) ++end;
            while (!plain_letter(nodes[end - 1])) --end;  // spaces after a text go on as spaces
            std::string letters;
            for (; i < end; ++i) letters.push_back(static_cast<char>(*nodes[i].mtcode));
            piece = styled_letters(first, letters);
        } else {
            piece = node(nodes[i++]);
        }
        // Tried on a copy, since a refused piece may have changed the state halfway. After
        // `x^{2}`, a piece `^{3}` is refused, gets `{}` as a new base and is counted again from an
        // empty state.
        Scripts after = scripts;
        if (!apply_scripts(piece, after)) {
            append(out, "{}");
            after = {};
            apply_scripts(piece, after);
        }
        scripts = after;
        append(out, piece);
    }
    return out;
}

std::string Converter::node(const MtefNode& n) {
    if (too_large) return {};
    switch (n.kind) {
        case MtefNode::Kind::Line:
            return line(n.children);
        case MtefNode::Kind::Pile:
            return pile(n);
        case MtefNode::Kind::Matrix: {
            std::string out = "\\begin{matrix}";
            // The reader refuses zero rows or columns, so the remainder below is defined. Missing
            // children leave blank cells and surplus ones are not drawn.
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

std::string Converter::character(const MtefNode& n) {
    std::string text;
    const auto listed = n.mtcode ? listed_character(*n.mtcode) : std::nullopt;
    auto usable = [](std::uint32_t c) {
        return !(c >= 0xD800 && c <= 0xDFFF) && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
    };
    // The table is asked first, so a tab (0x0009), which `usable` refuses, is still drawn as
    // `\quad`.
    if (listed) {
        text = *listed;
    } else if (n.mtcode && usable(*n.mtcode)) {
        text = plain_character(*n.mtcode);
    } else {
        auto some = [](const std::optional<std::uint16_t>& v) {
            return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
        };
        // Reported even when the font position yields a character: no MTCode and position 65
        // reports `font=Some(65)` and draws `A`.
        record("character mt=" + some(n.mtcode) + " font=" + some(n.font_position));
        text = n.font_position && !(*n.font_position >= 0xD800 && *n.font_position <= 0xDFFF)
                   ? plain_character(*n.font_position)
                   : "\\square";
    }
    for (const std::uint8_t code : n.embellishments) text = embellish(code, text);
    return text;
}

std::string Converter::primed(const std::string& t, std::string_view primes) {
    std::string out = t;
    append_after(out, primes);
    return out;
}

std::string Converter::embellish(std::uint8_t code, const std::string& t) {
    auto wrap = [&](std::string_view head) { return join({head, t, "}"}); };
    switch (code) {
        case 2:
            return wrap("\\dot{");
        case 3:
            return wrap("\\ddot{");
        case 4:
            return wrap("\\dddot{");
        case 5:
            return primed(t, "'");
        case 6:
            return primed(t, "''");
        case 7:
            // The mark hangs on an empty base in front, as it stands left of the character.
            return join({"{}^{\\backprime}{", t, "}"});
        case 8:
            return wrap("\\tilde{");
        case 9:
            return wrap("\\hat{");
        case 10:
            return wrap("\\not{");
        case 11:
            return wrap("\\overrightarrow{");
        case 12:
            return wrap("\\overleftarrow{");
        case 13:
            return wrap("\\overleftrightarrow{");
        case 14:
            return wrap("\\overrightharpoon{");
        case 15:
            return wrap("\\overleftharpoon{");
        case 16:
            return wrap("\\sout{");
        case 17:
            return wrap("\\bar{");
        case 18:
            return primed(t, "'''");
        case 19:
            return wrap("\\overset{\\frown}{");
        case 20:
            return wrap("\\overset{\\smile}{");
        case 21:
            return wrap("\\xcancel{");
        case 22:
            return wrap("\\cancel{");
        case 23:
            return wrap("\\bcancel{");
        case 24:
            return wrap("\\ddddot{");
        case 25:
            return wrap("\\underset{.}{");
        case 26:
            return wrap("\\underset{..}{");
        case 27:
            return wrap("\\underset{...}{");
        case 28:
            return wrap("\\underset{....}{");
        case 29:
            return wrap("\\underline{");
        case 30:
            return wrap("\\underset{\\sim}{");
        case 31:
            return wrap("\\underset{\\frown}{");
        case 32:
            return wrap("\\underset{\\smile}{");
        case 33:
            return wrap("\\underset{\\longrightarrow}{");
        case 34:
            return wrap("\\underset{\\longleftarrow}{");
        case 35:
            return wrap("\\underset{\\longleftrightarrow}{");
        case 36:
            return wrap("\\underset{\\rightharpoondown}{");
        case 37:
            return wrap("\\underset{\\leftharpoondown}{");
        default:
            // The character is kept without the mark.
            record("embellishment " + std::to_string(code));
            return t;
    }
}

}  // namespace kevrano::docx::mtef_latex
