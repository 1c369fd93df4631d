#pragma once
// Checks the converter's promise on one output: a single well-formed m:oMath element, m:
// elements only but for Word's colour properties in runs and control properties, nested at
// most kMaxOmmlDepth deep. Answers the first broken rule, if any.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml/xml_reader.hpp"
#include "docx/paper/latex_omml.hpp"

namespace kevrano::test {

inline std::optional<std::string> omml_shape_fault(std::string_view omml) {
    if (!omml.starts_with("<m:oMath>")) return "does not start with <m:oMath>";
    // The caller declares the prefix; the check does the same.
    const std::string declared =
        "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
        std::string(omml.substr(9));
    base::xml::XmlReader reader(declared);
    std::size_t depth = 0, roots = 0;
    std::vector<std::string> open;  // the names of the open elements
    while (true) {
        auto event = reader.next();
        if (!event) return "not well-formed: " + event.error().message;
        using base::xml::EventKind;
        if (event->kind == EventKind::End) break;
        if (event->kind == EventKind::StartTag || event->kind == EventKind::EmptyTag) {
            const std::string name(event->name);
            const std::string parent = open.empty() ? "" : open.back();
            const bool word_properties = name == "w:rPr" && (parent == "m:r" || parent == "m:ctrlPr");
            const bool word_property = (name == "w:color" || name == "w:shd") && parent == "w:rPr";
            if (!name.starts_with("m:") && !word_properties && !word_property) return "element outside m: " + name;
            if (depth == 0 && ++roots > 1) return "more than one root";
            if (depth + 1 > docx::kMaxOmmlDepth) return "deeper than the limit";
            if (event->kind == EventKind::StartTag) {
                ++depth;
                open.push_back(name);
            }
        } else if (event->kind == EventKind::EndTag) {
            --depth;
            open.pop_back();
        } else if (depth == 0 && event->kind != EventKind::Text) {
            return "markup outside the root";
        } else if (depth == 0) {
            return "text outside the root";
        }
    }
    if (depth != 0) return "unclosed elements";
    return std::nullopt;
}

}  // namespace kevrano::test
