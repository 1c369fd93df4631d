// The stored-text readers of papers: generation settings, a paper as the command channel carries
// it and the page size of a layout. Whatever reads must write and read again to the same text.
// Links against the record units only (fuzz/CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/papers/records.hpp"
#include "api/papers/validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace kevrano::api;
    if (const auto config = parse_generation_config(text); config && *config) {
        const std::string written = codec::to_json_text(**config);
        const auto again = parse_generation_config(written);
        if (!again || !*again || codec::to_json_text(**again) != written) std::abort();
    }
    if (const auto paper = codec::read_json_text<PaperApi>(text)) {
        const std::string written = codec::to_json_text(*paper);
        const auto again = codec::read_json_text<PaperApi>(written);
        if (!again || codec::to_json_text(*again) != written) std::abort();
        (void)validate_paper(*again);
    }
    (void)codec::read_json_text<StoredPaperLayout>(text);
    return 0;
}
