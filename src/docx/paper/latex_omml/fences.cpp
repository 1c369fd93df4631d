#include "docx/paper/latex_omml/fences.hpp"

#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace kevrano::docx::latex_omml {
namespace {

struct Role {
    Fence fence = Fence::None;
    std::string character;
    bool scripted = false;  // the bracket is the base of scripts: (x-a)^2
};

Role role_of(const Node& node) {
    if (node.kind == Kind::Run && node.sty != Sty::Text) return {node.fence, node.text, false};
    if (node.kind == Kind::Scripts && node.args[0].size() == 1 && node.args[0][0].kind == Kind::Run &&
        node.args[0][0].sty != Sty::Text) {
        const Node& base = node.args[0][0];
        if (base.fence == Fence::Close || base.fence == Fence::Either) return {base.fence, base.text, true};
    }
    return {};
}

// Which closing bracket ends which opening one: round and square ones pair freely, for the
// half-open intervals of school mathematics ([0,1), (0,1]).
bool pairs(std::string_view open, std::string_view close) {
    const bool round_or_square_open = open == "(" || open == "[";
    const bool round_or_square_close = close == ")" || close == "]";
    if (round_or_square_open || round_or_square_close) return round_or_square_open && round_or_square_close;
    if (open == "{") return close == "}";
    if (open == "⟨") return close == "⟩";
    if (open == "⌊") return close == "⌋";
    if (open == "⌈") return close == "⌉";
    if (open == "⟦") return close == "⟧";
    return open == close;
}

struct Opener {
    std::size_t index;  // in the output row
    std::string character;
    Fence fence;
};

// The fence is drawn in the colour of the bracket that opens it (or of the lone closing one).
Node delim(std::string open, std::string close, Row content, std::size_t begin, std::size_t end, Paint paint) {
    Node node;
    node.paint = std::move(paint);
    node.kind = Kind::Delim;
    node.begin = begin;
    node.end = end;
    node.text = std::move(open);
    node.close = std::move(close);
    node.args.push_back(std::move(content));
    return node;
}

// Everything after out[from] becomes the content of a fence that out[from] opens.
Node take_fenced(Row& out, std::size_t from, std::string close, std::size_t end) {
    Row content(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(from) + 1),
                std::make_move_iterator(out.end()));
    const std::size_t begin = out[from].begin;
    std::string open = std::move(out[from].text);
    Paint paint = std::move(out[from].paint);
    out.resize(from);
    return delim(std::move(open), std::move(close), std::move(content), begin, end, std::move(paint));
}

// A | that closes nothing is the divides sign of P(A|B) and {x|x>1}.
void as_divides(Node& node) {
    if (node.kind == Kind::Run && node.text == "|") node.text = "∣";
}

// Whether out[from…] already begins with a fence that a lone closing bracket made, which a
// further one leaves alone instead of nesting.
bool starts_unmatched(const Row& out, std::size_t from) {
    return from < out.size() && out[from].kind == Kind::Delim && out[from].text.empty() && !out[from].close.empty();
}

void pair_row(Row& row) {
    if (row.size() < 2) return;  // a lone bracket (a script's base, a group) waits for its row
    Row out;
    std::vector<Opener> open;
    for (Node& node : row) {
        const Role role = role_of(node);
        std::optional<std::size_t> match;
        if (role.fence == Fence::Close || role.fence == Fence::Either) {
            for (std::size_t k = open.size(); k-- > 0;) {
                if (pairs(open[k].character, role.character)) {
                    match = k;
                    break;
                }
                if (open[k].fence != Fence::Either) break;  // an unclosed | inside stays a character
            }
        }
        const std::size_t from = open.empty() ? 0 : open.back().index + 1;
        if (!match && role.fence == Fence::Close && !role.scripted && !starts_unmatched(out, from)) {
            // A closing bracket without its opening one fences what came before it, once.
            Row content(std::make_move_iterator(out.begin() + static_cast<std::ptrdiff_t>(from)),
                        std::make_move_iterator(out.end()));
            out.resize(from);
            const std::size_t begin = content.empty() ? node.begin : content.front().begin;
            out.push_back(delim("", std::move(node.text), std::move(content), begin, node.end, std::move(node.paint)));
            continue;
        }
        if (!match) {
            if (role.fence == Fence::Open || role.fence == Fence::Either) {
                if (!role.scripted) open.push_back({out.size(), role.character, role.fence});
            }
            out.push_back(std::move(node));
            continue;
        }
        const std::size_t start = open[*match].index;
        for (std::size_t k = *match + 1; k < open.size(); ++k) as_divides(out[open[k].index]);
        open.resize(*match);
        if (role.scripted) {
            Node fence = take_fenced(out, start, std::move(node.args[0][0].text), node.args[0][0].end);
            node.begin = fence.begin;
            node.args[0] = Row{std::move(fence)};
            out.push_back(std::move(node));
        } else {
            out.push_back(take_fenced(out, start, std::move(node.text), node.end));
        }
    }
    // Openers left: | stays a character, the divides sign of P(A|B); the first bracket fences
    // the rest of the row, the ones inside it stay characters.
    std::optional<std::size_t> first;
    for (const Opener& opener : open) {
        if (opener.fence == Fence::Either)
            as_divides(out[opener.index]);
        else if (!first)
            first = opener.index;
    }
    if (first) {
        const std::size_t end = out.back().end;
        out.push_back(take_fenced(out, *first, "", end));
    }
    row = std::move(out);
}

}  // namespace

void pair_fences(Row& row) {
    for (Node& node : row) {
        for (Row& arg : node.args) pair_fences(arg);
        for (auto& grid_row : node.grid)
            for (Row& cell : grid_row) pair_fences(cell);
    }
    pair_row(row);
}

}  // namespace kevrano::docx::latex_omml
