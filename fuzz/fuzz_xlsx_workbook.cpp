// A workbook's bytes: the sheet list and every sheet's cells.
#include <cstdint>

#include "base/xlsx/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kevrano::base::xlsx;
    auto workbook = Workbook::open(kevrano::base::ByteView(data, size));
    if (!workbook) return 0;
    std::uint64_t cells = 0;
    for (const auto& sheet : std::vector<SheetInfo>(workbook->sheets()))
        (void)workbook->read_cells(sheet.name, [&](const Cell&) { return ++cells < 100000; });
    return 0;
}
