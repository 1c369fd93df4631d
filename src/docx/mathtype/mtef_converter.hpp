#pragma once
// The conversion of MTEF nodes to LaTeX: lines, piles, matrices and characters with their
// embellishments (mtef_converter.cpp), and templates (mtef_templates.cpp).
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docx/mathtype/mtef.hpp"

namespace kevrano::docx::mtef_latex {

// Collects what it cannot draw in `unsupported`; past kMaxMathTypeLatexBytes it sets `too_large`
// and writes nothing more.
class Converter {
public:
    std::vector<std::string> unsupported;
    bool too_large = false;

    void record(std::string text);

    // Appends with the joining rule: a blank between a control word and a following letter.
    void append(std::string& out, std::string_view piece);
    std::string join(std::initializer_list<std::string_view> pieces);

    // Appends a piece that may begin with scripts; where they would repeat a script of the last
    // base, an empty base goes first.
    void append_after(std::string& out, std::string_view piece);

    // The same rule node by node, keeping the scripts of the last base as the line grows.
    std::string line(std::span<const MtefNode> nodes);

    // A pile's lines as aligned rows; `beside` goes at the end of row `row_beside`.
    std::string pile(const MtefNode& n, std::size_t row_beside = 0, std::span<const MtefNode> beside = {});

    // A brace open on the left around a pile (MathType's cases) with what follows it on its line,
    // which MathType sets on the line of the pile's baseline: a row's condition typed after the
    // brace stands in that row.
    std::string cases_with_condition(const MtefNode& brace, std::span<const MtefNode> beside);

    std::string node(const MtefNode& n);
    std::string character(const MtefNode& n);
    std::string primed(const std::string& t, std::string_view primes);
    std::string embellish(std::uint8_t code, const std::string& t);

    // MTEF keeps a big operator's body first, then its lower and its upper limit (each slot present
    // whether or not the variation shows it), then the operator's own characters.
    std::string big_operator(std::string_view op, std::uint16_t v, const std::vector<std::string>& slots);

    static std::string_view integral_symbol(std::uint16_t v);

    // An integral- or sum-style operator draws the characters after its three slots.
    std::string operator_template(std::uint8_t selector, std::uint16_t v, const std::vector<std::string>& slots);

    std::string arrow(std::uint16_t v, std::string_view top, std::string_view bottom);
    std::string limit(std::uint16_t v, std::string_view base, std::string_view lower, std::string_view upper);
    std::string scripts(std::uint16_t v, std::string_view sub, std::string_view sup);
    std::string template_text(std::uint8_t selector, std::uint16_t v, const std::vector<std::string>& slots);
};

}  // namespace kevrano::docx::mtef_latex
