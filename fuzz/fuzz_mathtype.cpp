// MathType: the MTEF converter on raw bytes, the Equation Native reader on a compound file,
// the occurrence scan and the census of a Word import on XML; the first byte chooses.
#include <cstdint>
#include <string_view>

#include "docx/mathtype/equations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::docx;
    if (size == 0) return 0;
    const ByteView rest(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            (void)convert_mtef_equation(rest);
            break;
        case 1:
            (void)read_equation_native(rest);
            break;
        case 2: {
            DocxLimits limits = standard_docx_limits(true);
            limits.max_xml_depth = 64;
            (void)scan_mathtype_occurrences(kevrano::base::as_text(rest), limits);
            break;
        }
        default: {
            DocxLimits limits = standard_docx_limits(true);
            limits.max_xml_depth = 64;
            (void)take_ole_census(kevrano::base::as_text(rest), limits, ObjectPolicy::LeaveOthersOut);
        }
    }
    return 0;
}
