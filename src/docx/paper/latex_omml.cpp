/*
 * Parses LaTeX into a tree, pairs its fences, and then either writes Office Math or estimates a
 * width; both results start from the same tree, and the source text goes along with it.
 */
#include "docx/paper/latex_omml.hpp"

#include "docx/paper/latex_omml/fences.hpp"
#include "docx/paper/latex_omml/measure.hpp"
#include "docx/paper/latex_omml/parser.hpp"
#include "docx/paper/latex_omml/writer.hpp"

namespace kevrano::docx {

namespace {

latex_omml::Row formula_tree(std::string_view latex) {
    latex_omml::Row root = latex_omml::parse_latex(latex);
    latex_omml::pair_fences(root);
    return root;
}

}  // namespace

std::string latex_to_omml(std::string_view latex) {
    return latex_omml::write_omml(formula_tree(latex), latex, kMaxOmmlDepth);
}

double latex_width_em(std::string_view latex) { return latex_omml::estimated_width_em(formula_tree(latex), latex); }

}  // namespace kevrano::docx
