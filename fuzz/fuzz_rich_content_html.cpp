// The HTML of a content slot: the fragment parse, the export walk and the managed-image matcher
// over arbitrary text. Links against src/api/rich_content/{html_fragment,export_blocks}.cpp,
// src/base/unicode_text.cpp and gumbo.
#include <cstdint>
#include <string_view>

#include "api/rich_content/export_blocks.hpp"
#include "api/rich_content/html_fragment.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t half = size / 2;
    (void)kevrano::api::rich_content_to_blocks(text.substr(0, half), text.substr(half));
    const auto fragment = kevrano::api::HtmlFragment::parse(text);
    kevrano::api::HtmlPreorder walk(fragment.root());
    std::size_t images = 0;
    while (const auto node = walk.next()) {
        if (kevrano::api::is_managed_image_element(*node)) ++images;
        (void)node->attribute("data-latex");
        (void)node->text();
    }
    return images > fragment.node_count() ? 1 : 0;
}
