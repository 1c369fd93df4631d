#include "docx/paper/latex_omml.hpp"

#include "docx/paper/latex_omml/fences.hpp"
#include "docx/paper/latex_omml/parser.hpp"
#include "docx/paper/latex_omml/writer.hpp"

namespace kevrano::docx {

std::string latex_to_omml(std::string_view latex) {
    latex_omml::Row root = latex_omml::parse_latex(latex);
    latex_omml::pair_fences(root);
    return latex_omml::write_omml(root, latex, kMaxOmmlDepth);
}

}  // namespace kevrano::docx
