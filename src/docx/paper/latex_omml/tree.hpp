#pragma once
// The formula as the parser leaves it for the writer: rows of nodes, each one Office Math
// construct or one run of characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kevrano::docx::latex_omml {

enum class Sty : std::uint8_t {
    Normal,
    Upright,
    Bold,
    Italic,
    BoldItalic,
    DoubleStruck,
    Script,
    Fraktur,
    Sans,
    Mono,
    Text,  // \text: Word's normal text, not mathematics
};

// What a character may do as a bracket: open a fence, close one, or either (| and ‖).
enum class Fence : std::uint8_t { None, Open, Close, Either };

enum class Kind : std::uint8_t {
    Run,
    Group,
    Frac,
    Rad,
    Scripts,
    PreScripts,
    Nary,
    Delim,
    Matrix,
    EqArr,
    Acc,
    Bar,
    GroupChr,
    LimUpp,
    LimLow,
    Func,
    BorderBox,
    Phantom,
    Raw,
};

// The colours of \color and its kin as Word's hexadecimal RRGGBB; empty: none given.
struct Paint {
    std::string color;
    std::string fill;  // the background of \colorbox
    bool empty() const { return color.empty() && fill.empty(); }
    bool operator==(const Paint&) const = default;
};

struct Node;
using Row = std::vector<Node>;

struct Node {
    Kind kind = Kind::Run;
    std::size_t begin = 0;  // source span, written as text when the structure cannot be
    std::size_t end = 0;
    std::string text;   // Run: its characters; Acc, GroupChr, Nary: the character; Delim: the opening one;
                        // Matrix: the column alignments ("l", "c", "r" per column); BorderBox, Phantom: the command
    std::string close;  // Delim: the closing character
    std::string sep;    // Delim: separator
    Sty sty = Sty::Normal;
    Paint paint;
    Fence fence = Fence::None;
    bool flag = false;     // Frac: no bar; Rad: has a degree; Bar, GroupChr: on top; Nary: limits under and over;
                           // EqArr: its cells are joined by alignment points
    bool limits = false;   // GroupChr: its scripts go over and under it
    bool has_sub = false;  // Scripts, PreScripts, Nary
    bool has_sup = false;
    std::vector<Row> args;
    std::vector<std::vector<Row>> grid;  // Matrix, EqArr: rows of cells
};

}  // namespace kevrano::docx::latex_omml
