// The ZIP checks of a workbook and the part-name rule.
#include <cstdint>
#include <string_view>

#include "api/excel_import/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kevrano::api::check_xlsx_archive(kevrano::base::ByteView(data, size));
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    if (auto normal = kevrano::api::normalize_xlsx_entry_name(name)) {
        // A normal name never climbs out of the package.
        std::string_view rest = *normal;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            const std::string_view component = rest.substr(0, slash);
            if (component == ".." || component == "." || component.find('\\') != std::string_view::npos)
                __builtin_trap();
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    }
    return 0;
}
