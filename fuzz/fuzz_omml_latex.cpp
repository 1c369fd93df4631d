// One Office Math expression's XML text to LaTeX.
#include <cstdint>
#include <string_view>

#include "api/docx/omml_latex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto latex = kevrano::api::omml_to_latex(std::string_view(reinterpret_cast<const char*>(data), size));
    if (latex && latex->empty()) __builtin_trap();  // a conversion never succeeds with nothing
    return 0;
}
