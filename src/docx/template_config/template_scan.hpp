#pragma once
// One forward pass of the pull reader over part bytes with the refusals every template scan
// shares: a read failure and a DOCTYPE are XML failures of the part, nesting deeper than the
// limit is a limit failure naming `depth_what`.
#include <cstdint>
#include <string>
#include <string_view>

#include "docx/package/records.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {

// `on_event(reader, event, depth)` sees every event with the depth before it (a start tag,
// and with `limit_empty_tags` an empty-element tag, has already been counted against the
// limit) and answers true to go on, false to stop.
template <class OnEvent>
DocxResult<void> scan_template_xml(std::string_view xml, std::string_view part, std::uint64_t max_depth,
                                   std::string_view depth_what, OnEvent&& on_event, bool limit_empty_tags = false) {
    XmlReader reader(xml);
    std::uint64_t depth = 0;
    for (;;) {
        auto event = reader.next();
        if (!event)
            return std::unexpected(DocxPackageError::xml(std::string(part), reader.error_position(),
                                                         std::move(event.error().message)));
        if (event->kind == EventKind::End) return {};
        if (event->kind == EventKind::Doctype)
            return std::unexpected(
                DocxPackageError::xml(std::string(part), event->start, "DOCTYPE declarations are not allowed"));
        const bool counted =
            event->kind == EventKind::StartTag || (limit_empty_tags && event->kind == EventKind::EmptyTag);
        if (counted && depth + 1 > max_depth)
            return std::unexpected(DocxPackageError::limit(std::string(depth_what), max_depth, depth + 1));
        DocxResult<bool> go_on = on_event(reader, *event, depth);
        if (!go_on) return std::unexpected(std::move(go_on.error()));
        if (!*go_on) return {};
        if (event->kind == EventKind::StartTag) {
            ++depth;
        } else if (event->kind == EventKind::EndTag && depth > 0) {
            --depth;
        }
    }
}

}  // namespace kevrano::docx
