// Text inside a formula (\text and its fonts, nested ones keeping theirs), circled characters,
// and what the formula defines for itself (\def, \newcommand) or nobody here knows.
#include "docx/paper/latex_omml/parser_state.hpp"
#include "docx/paper/latex_omml/symbols.hpp"

namespace kevrano::docx::latex_omml {
namespace {

// The colour the page draws a formula's errors in.
constexpr std::string_view kUnknownColour = "B91C1C";

// A text font inside another: bold and italic add up, plain text keeps the outer font, any
// other font replaces it.
Sty nested_font(Sty outer, Sty inner) {
    if ((outer == Sty::Bold && inner == Sty::Italic) || (outer == Sty::Italic && inner == Sty::Bold))
        return Sty::BoldItalic;
    return inner == Sty::Text ? outer : inner;
}

std::string text_of(const Row& row) {
    std::string out;
    for (const Node& node : row)
        if (node.kind == Kind::Run) out += node.text;
    return out;
}

}  // namespace

Row Parser::read_text(Sty sty, int depth) {
    skip_spaces();
    Row out;
    if (pos_ >= s_.size()) return out;
    if (s_[pos_] != '{') {
        const std::size_t begin = pos_;
        pos_ += utf8_length(s_, pos_);
        out.push_back(run(std::string(s_.substr(begin, pos_ - begin)), begin, sty));
        return out;
    }
    ++pos_;
    read_text_group(out, sty, depth);
    return out;
}

void Parser::read_text_group(Row& out, Sty sty, int depth) {
    std::string piece;
    std::size_t piece_begin = pos_;
    auto flush = [&] {
        // Text in a font of mathematics is written as its letters, one run each, as Word does.
        for (std::size_t at = 0; at < piece.size() && sty != Sty::Text;) {
            const std::size_t length = utf8_length(piece, at);
            out.push_back(run(piece.substr(at, length), piece_begin, sty));
            at += length;
        }
        if (!piece.empty() && sty == Sty::Text) out.push_back(run(std::move(piece), piece_begin, sty));
        piece.clear();
        piece_begin = pos_;
    };
    int open = 1;
    while (pos_ < s_.size()) {
        const char c = s_[pos_];
        if (c == '\\' && pos_ + 1 < s_.size()) {
            const std::size_t begin = pos_;
            const std::string_view name = peek_command(pos_ + 1);
            pos_ += 1 + name.size();
            if (name.size() == 1 && !is_letter(name[0]) && name != "," && name != ";" && name != ":" && name != "!" &&
                name != "\\") {
                piece.append(name == " " ? " " : name);
            } else if (auto found = space(name)) {
                piece.append(*found);
            } else if (auto found = symbol(name)) {
                piece.append(*found);
            } else if (takes_width(name)) {
                piece.append(read_space());
            } else if (depth >= kMaxParseDepth || is_silent(name) || name == "\\" || !is_letter(name[0])) {
                // nothing of its own: what follows stays text
            } else if (auto font = text_font(name)) {
                flush();
                for (Node& node : read_text(nested_font(sty, *font), depth + 1)) out.push_back(std::move(node));
                piece_begin = pos_;
            } else if (name == "textcircled" || name == "circled") {
                flush();
                if (auto node = circled(depth + 1, begin)) out.push_back(std::move(*node));
                piece_begin = pos_;
            } else if (const int dropped = dropped_arguments(name); dropped > 0) {
                for (int i = 0; i < dropped; ++i) (void)braced_text();
            } else {
                flush();
                out.push_back(unknown(begin));
                piece_begin = pos_;
            }
            continue;
        }
        ++pos_;
        if (c == '{') {
            ++open;
            continue;
        }
        if (c == '}' && --open == 0) break;
        if (c == '}' || c == '$') continue;
        if (c == '~')
            piece += "\u00A0";  // a space the line does not break at
        else
            piece += is_space(c) ? ' ' : c;
    }
    flush();
}

std::optional<Node> Parser::circled(int depth, std::size_t begin) {
    const std::size_t start = pos_;
    Row text = read_text(Sty::Text, depth);
    // What text cannot hold (\mathrm{x}, \frac…) is circled as the mathematics it is.
    if (std::ranges::any_of(text, [](const Node& n) { return n.paint.color == kUnknownColour; })) {
        pos_ = start;
        text = parse_argument(Context{}, depth);
        while (text.size() == 1 && text[0].kind == Kind::Group && text[0].args.size() == 1) {
            Row inner = std::move(text[0].args[0]);
            text = std::move(inner);
        }
    }
    if (text.size() == 1 && text[0].kind == Kind::Run) {  // the space after \small is no content
        std::string& t = text[0].text;
        t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
        t.erase(t.find_last_not_of(' ') + 1);
    }
    if (auto character = circled_character(text_of(text))) return run(std::move(*character), begin);
    // One character Unicode has no circled form of takes the enclosing circle; Office Math can
    // draw no circle round more than one, so longer content stays in a box.
    if (text.size() == 1 && text[0].kind == Kind::Run && !text[0].text.empty() &&
        utf8_length(text[0].text, 0) == text[0].text.size()) {
        text[0].text += "\u20DD";
        return finish(std::move(text[0]), begin);
    }
    Node box = make(Kind::BorderBox, begin, begin);
    box.text = "boxed";
    box.args.push_back(std::move(text));
    return finish(std::move(box), begin);
}

void Parser::define(std::string_view command) {
    skip_spaces();
    if (at('*')) ++pos_;
    skip_spaces();
    const bool braced = at('{');
    if (braced) {
        ++pos_;
        skip_spaces();
    }
    std::string name;
    if (at('\\')) {
        name = std::string(peek_command(pos_ + 1));
        pos_ += 1 + name.size();
    }
    if (braced) {
        skip_spaces();
        if (at('}')) ++pos_;
    }
    Definition definition;
    if (command == "def" || command == "gdef") {
        for (; pos_ < s_.size() && s_[pos_] != '{'; ++pos_)  // the parameter text: #1#2…
            if (s_[pos_] == '#') definition.parameters = std::min(definition.parameters + 1, 9);
    } else {
        skip_spaces();
        if (at('[')) {
            ++pos_;
            for (; pos_ < s_.size() && s_[pos_] != ']'; ++pos_)
                if (is_digit(s_[pos_])) definition.parameters = std::min(definition.parameters * 10 + (s_[pos_] - '0'), 9);
            if (at(']')) ++pos_;
        }
        skip_optional_argument();  // a default for the first parameter
    }
    definition.body = braced_text();
    if (name.empty()) return;
    if (command == "providecommand" && definitions_->commands.contains(name)) return;
    definitions_->commands[name] = std::move(definition);
}

std::optional<Node> Parser::expand_definition(const Definition& definition, int depth, std::size_t begin) {
    std::vector<std::string> arguments;
    for (int i = 0; i < definition.parameters; ++i) {
        skip_spaces();
        const std::size_t start = pos_;
        if (at('{')) {
            arguments.push_back(braced_text());
            continue;
        }
        if (at('\\'))
            pos_ += 1 + peek_command(pos_ + 1).size();
        else if (pos_ < s_.size())
            pos_ += utf8_length(s_, pos_);
        arguments.emplace_back(s_.substr(start, pos_ - start));
    }
    std::string text;
    for (std::size_t i = 0; i < definition.body.size(); ++i) {
        const char c = definition.body[i];
        if (c == '#' && i + 1 < definition.body.size() && is_digit(definition.body[i + 1])) {
            const auto k = static_cast<std::size_t>(definition.body[++i] - '1');
            if (k < arguments.size()) text += arguments[k];
            continue;
        }
        text += c;
    }
    if (text.size() > definitions_->budget) {  // a definition that expands without end: shown, in the error colour
        if (std::exchange(definitions_->exhausted, true)) return std::nullopt;
        Node node = run(std::string(s_.substr(begin, pos_ - begin)), begin, Sty::Text);
        node.paint.color = kUnknownColour;
        return node;
    }
    definitions_->budget -= text.size();
    return expand(text, depth, begin);
}

Node Parser::unknown(std::size_t begin) {
    while (true) {  // its arguments, which nobody can tell from what follows them
        const std::size_t mark = pos_;
        skip_spaces();
        if (at('{')) {
            skip_raw_group();
        } else if (at('[') && mark == pos_) {
            skip_optional_argument();
        } else {
            pos_ = mark;
            break;
        }
    }
    Node node = run(std::string(s_.substr(begin, pos_ - begin)), begin, Sty::Text);
    node.paint.color = kUnknownColour;
    return node;
}

}  // namespace kevrano::docx::latex_omml
