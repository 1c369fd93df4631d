#include "docx/template_config/floating_objects.hpp"

#include <utility>
#include <vector>

#include "docx/template_config/template_scan.hpp"

namespace kevrano::docx {

namespace {

constexpr std::string_view kPart = "word/document.xml";

}  // namespace

bool is_floating_object_name(std::string_view local_name) {
    return local_name == "pict" || local_name == "object" || local_name == "drawing" ||
           local_name == "AlternateContent";
}

DocxResult<std::optional<std::string>> extract_paragraph_xml(std::string_view paragraph_xml,
                                                             std::string_view word_namespace,
                                                             std::uint64_t max_xml_depth) {
    std::optional<std::size_t> start_tag_end;
    std::optional<std::pair<std::size_t, std::size_t>> end_tag;
    std::optional<std::size_t> child_start;
    bool child_floats = false;
    bool seen = false;
    std::vector<std::pair<std::size_t, std::size_t>> carried;

    RETURN_IF_ERROR(scan_template_xml(
        paragraph_xml, kPart, max_xml_depth, "XML depth in floating template object",
        [&](const XmlReader&, const Event& event, std::uint64_t depth) -> DocxResult<bool> {
            const std::string_view name = local_name(event.name);
            const bool floating = is_floating_object_name(name);
            if (event.kind == EventKind::StartTag) {
                if (depth == 0 && name == "p") {
                    start_tag_end = event.end;
                } else if (depth + 1 == 2) {
                    child_start = event.start;
                    child_floats = false;
                }
                if (floating) {
                    seen = true;
                    if (child_start) child_floats = true;
                }
            } else if (event.kind == EventKind::EndTag) {
                if (name == "p" && depth == 1) {
                    end_tag = std::pair{event.start, event.end};
                } else if (child_start && depth == 2) {
                    if (child_floats) carried.emplace_back(*child_start, event.end);
                    child_start.reset();
                }
            } else if (event.kind == EventKind::EmptyTag && floating) {
                seen = true;
                if (depth == 1)
                    carried.emplace_back(event.start, event.end);
                else if (child_start)
                    child_floats = true;
            }
            return true;
        }));
    if (!seen) return std::optional<std::string>();
    if (!start_tag_end)
        return std::unexpected(
            DocxPackageError::xml(std::string(kPart), 0, "template title paragraph has no opening w:p element"));
    if (!end_tag)
        return std::unexpected(DocxPackageError::xml(std::string(kPart), paragraph_xml.size(),
                                                     "template title paragraph has no closing w:p element"));
    std::string out(paragraph_xml.substr(0, *start_tag_end));
    const std::string ns(word_namespace);
    out += "<qvn:pPr xmlns:qvn=\"" + ns +
           "\"><qvn:spacing qvn:before=\"0\" qvn:after=\"0\" qvn:line=\"1\" qvn:lineRule=\"exact\"/></qvn:pPr>";
    for (const auto& [from, to] : carried) out.append(paragraph_xml.substr(from, to - from));
    out.append(paragraph_xml.substr(end_tag->first, end_tag->second - end_tag->first));
    return std::optional<std::string>(std::move(out));
}

}  // namespace kevrano::docx
