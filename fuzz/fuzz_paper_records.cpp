// The stored-text readers of papers: generation settings, a paper as the command channel carries
// it, the page size of a layout and a layout carried to a copy of its paper. Whatever reads must
// write and read again to the same text. Links against the record units only (fuzz/CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/papers/layout_carry.hpp"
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
    const SignedPaper from{.title = "卷",
                           .export_content_mode = "paper_only",
                           .preferred_template_id = {},
                           .items = {{"a", 1, 1}, {"b", 2, 2}}};
    SignedPaper to = from;
    to.title = "卷（副本）";
    to.items[0].id = "copy-c";
    to.items[1].id = "copy-d";
    // Carried to the copy and back, a layout is what it was, unless it already named the copy.
    if (const std::string carried = carried_layout_json(text, from, to); carried != text) {
        const auto original = codec::parse_json(text);
        const auto back = codec::parse_json(carried_layout_json(carried, to, from));
        if (!original || !back) std::abort();
        const std::string plain = codec::json_value_text(*original);
        const bool names_copy =
            plain.find("copy-") != std::string::npos || plain.find(paper_layout_signature(to)) != std::string::npos;
        if (!names_copy && *back != *original) std::abort();
    }
    return 0;
}
