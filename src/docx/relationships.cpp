/*
 * Turns relationship targets into package part names and walks the Relationship elements of the
 * part that holds them. The walk checks the whole part first and then reads it again from the
 * start, so a visitor sees no element of a part that fails the check. Target resolution works on
 * the string alone and answers with a place instead of an error, which leaves the reaction to the
 * caller.
 */
#include "docx/relationships.hpp"

#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {

bool plain_text(std::string_view text, std::size_t max_bytes, std::size_t max_chars) {
    return !text.empty() && text.size() <= max_bytes && base::code_point_count(text) <= max_chars &&
           !base::has_control_character(text) && base::trim_unicode_white_space(text).size() == text.size();
}

ResolvedTarget resolve_relationship_target(std::string_view target, std::string_view folder) {
    const bool absolute = target.starts_with('/');
    const std::string_view name = absolute ? target.substr(1) : target;
    // Only one leading slash was removed, so a slash still in front means the target began with
    // "//".
    if (!plain_text(target, 4096, 1024) || name.find_first_of("#%:?\\") != std::string_view::npos ||
        name.starts_with('/'))
        return {TargetPlace::unsafe, {}};
    const auto segments = split_segments(name);
    // With folder "media", "media/image1.png" becomes "word/media/image1.png", while "image1.png"
    // has a single segment and is outside.
    if (segments.size() < 2 || find_dot_segment(segments)) return {TargetPlace::outside, {}};
    if (absolute) {
        if (segments[segments.size() - 2] != folder) return {TargetPlace::outside, {}};
        return {TargetPlace::inside, std::string(name)};
    }
    if (segments[0] != folder) return {TargetPlace::outside, {}};
    return {TargetPlace::inside, "word/" + std::string(name)};
}

DocxResult<void> for_each_relationship(std::string_view bytes, const DocxLimits& limits,
                                       const std::function<DocxResult<void>(const RelationshipAttribute&)>& visit) {
    RETURN_IF_ERROR(check_xml_part(bytes, kDocumentRelationshipsPart, limits));
    XmlReader reader(bytes);
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(reader_error(event.error(), kDocumentRelationshipsPart));
        if (event->kind == EventKind::End) return {};
        if ((event->kind != EventKind::StartTag && event->kind != EventKind::EmptyTag) ||
            !is_element(reader, *event, XmlNamespace::PackageRelationships, "Relationship"))
            continue;
        // The lambda borrows the reader and the current event, so a visitor may call it only
        // during its own visit.
        const RelationshipAttribute attribute = [&](std::string_view name) {
            return find_attribute(reader, *event, name, XmlNamespace::Any, kDocumentRelationshipsPart);
        };
        RETURN_IF_ERROR(visit(attribute));
    }
}

}  // namespace kevrano::docx
