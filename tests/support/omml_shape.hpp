#pragma once
// Checks the converter's promise on one output: a single well-formed m:oMath element, m:
// elements only, nested at most kMaxOmmlDepth deep. Answers the first broken rule, if any.
#include <optional>
#include <string>
#include <string_view>

#include "base/xml/xml_reader.hpp"
#include "docx/paper/latex_omml.hpp"

namespace kevrano::test {

inline std::optional<std::string> omml_shape_fault(std::string_view omml) {
    if (!omml.starts_with("<m:oMath>")) return "does not start with <m:oMath>";
    // The caller declares the prefix; the check does the same.
    const std::string declared =
        "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" +
        std::string(omml.substr(9));
    base::xml::XmlReader reader(declared);
    std::size_t depth = 0, roots = 0;
    while (true) {
        auto event = reader.next();
        if (!event) return "not well-formed: " + event.error().message;
        using base::xml::EventKind;
        if (event->kind == EventKind::End) break;
        if (event->kind == EventKind::StartTag || event->kind == EventKind::EmptyTag) {
            if (!event->name.starts_with("m:")) return "element outside m: " + std::string(event->name);
            if (depth == 0 && ++roots > 1) return "more than one root";
            if (depth + 1 > docx::kMaxOmmlDepth) return "deeper than the limit";
            if (event->kind == EventKind::StartTag) ++depth;
        } else if (event->kind == EventKind::EndTag) {
            --depth;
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
