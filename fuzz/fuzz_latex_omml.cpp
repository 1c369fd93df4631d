// The LaTeX converter: every output is one well-formed m:oMath of m: elements (and Word's colour
// properties) within the depth limit, and every width estimate a finite number, whatever the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "docx/paper/latex_omml.hpp"
#include "support/omml_shape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view latex(reinterpret_cast<const char*>(data), size);
    const std::string omml = kevrano::docx::latex_to_omml(latex);
    if (kevrano::test::omml_shape_fault(omml)) std::abort();
    const double width = kevrano::docx::latex_width_em(latex);
    if (!(width >= 0 && width < 1e12)) std::abort();
    return 0;
}
