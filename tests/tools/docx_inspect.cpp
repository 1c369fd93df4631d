// kevrano-docx-inspect FILE: a Word file's findings, body model, pictures, MathType equations and
// left-out objects as the Word import reads them, its equations and template anchors as the
// template import reads them, as JSON, for checking real files and replaying fuzz inputs.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"
#include "docx/package/validation.hpp"
#include "docx/template_config/anchors.hpp"
#include "docx/template_config/attached_template.hpp"

namespace {

using nlohmann::ordered_json;
using namespace kevrano::docx;

ordered_json diagnostics_json(const std::vector<DocxDiagnostic>& list) {
    ordered_json out = ordered_json::array();
    for (const auto& d : list) {
        out.push_back({{"severity", severity_text(d.severity)},
                       {"code", d.code},
                       {"partName", d.part_name ? ordered_json(*d.part_name) : ordered_json()},
                       {"message", d.message}});
    }
    return out;
}

template <class T, class F>
ordered_json section(const DocxResult<T>& result, F&& describe) {
    if (!result) return {{"error", result.error().display()}};
    return {{"ok", describe(*result)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kevrano-docx-inspect FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ByteView bytes = kevrano::base::as_bytes(text);
    DocxLimits limits = standard_docx_limits(true);
    limits.external_targets = ExternalTargets::LeftOut;
    const DocxLimits template_limits = template_docx_limits(true);
    ordered_json report;
    report["file"] = argv[1];
    report["findings"] = section(open_docx_package(bytes, limits), [](const DocxPackage& p) {
        return ordered_json{{"kind", package_kind_text(p.kind)},
                            {"entries", p.entries.size()},
                            {"diagnostics", diagnostics_json(p.diagnostics)}};
    });
    report["model"] = section(read_docx_document(bytes, limits), [](const DocxDocument& d) {
        ordered_json paragraphs = ordered_json::array();
        for (const auto& p : d.paragraphs)
            paragraphs.push_back(
                {{"text", p.text}, {"start", p.start}, {"end", p.end}, {"formulas", p.formula_indices}});
        ordered_json tables = ordered_json::array();
        for (const auto& t : d.tables) tables.push_back(t.rows);
        ordered_json formulas = ordered_json::array();
        for (const auto& f : d.formulas)
            formulas.push_back({{"paragraph", f.paragraph_index ? ordered_json(*f.paragraph_index) : ordered_json()},
                                {"display", f.display},
                                {"bytes", f.xml.size()}});
        return ordered_json{{"paragraphs", paragraphs},
                            {"formulas", formulas},
                            {"tables", tables},
                            {"diagnostics", diagnostics_json(d.diagnostics)}};
    });
    report["images"] = section(extract_docx_pictures(bytes, limits),
                               [](const DocxPictures& pictures) {
                                   ordered_json out = ordered_json::array();
                                   for (const auto& l : pictures.left_out)
                                       out.push_back({{"leftOut", l.part_name},
                                                      {"format", l.format},
                                                      {"detail", l.detail},
                                                      {"paragraph", l.paragraph_index},
                                                      {"offset", l.text_char_offset}});
                                   for (const auto& i : pictures.stored)
                                       out.push_back({{"id", i.relationship_id},
                                                      {"mime", i.mime_type},
                                                      {"width", i.width},
                                                      {"height", i.height},
                                                      {"bytes", i.byte_size},
                                                      {"paragraph", i.paragraph_index},
                                                      {"offset", i.text_char_offset}});
                                   return out;
                               });
    report["equations"] =
        section(extract_mathtype_equations(bytes, limits), [](const std::vector<MathTypeEquation>& list) {
            ordered_json out = ordered_json::array();
            for (const auto& e : list)
                out.push_back({{"id", e.relationship_id},
                               {"latex", e.latex},
                               {"paragraph", e.paragraph_index},
                               {"offset", e.text_char_offset}});
            return out;
        });
    report["importObjects"] =
        section(extract_word_import_equations(bytes, limits), [](const MathTypeContent& content) {
            ordered_json left_out = ordered_json::array();
            for (const auto& o : content.left_out)
                left_out.push_back({{"id", o.relationship_id},
                                    {"progId", o.prog_id},
                                    {"inFormula", o.place == ObjectPlace::InFormula},
                                    {"paragraph", o.paragraph_index},
                                    {"offset", o.text_char_offset}});
            return ordered_json{{"equations", content.equations.size()},
                                {"leftOut", left_out},
                                {"inTextBoxes", content.equations_in_text_boxes},
                                {"unusedRelationships", content.unused_relationships}};
        });
    auto removal = remove_attached_templates(bytes, template_limits);
    const bool removed = removal && *removal;
    const ByteView stored = removed ? ByteView((*removal)->package) : bytes;
    report["attachedTemplates"] = removed ? diagnostics_json((*removal)->findings) : ordered_json::array();
    report["anchors"] = section(inspect_template_anchors(stored, {}, template_limits), [](const TemplateAnchorInspection& i) {
        ordered_json out = ordered_json::array();
        for (const auto& a : i.anchors)
            out.push_back({{"name", a.name},
                           {"kind", anchor_kind_text(a.kind)},
                           {"start", a.container_span.start},
                           {"end", a.container_span.end}});
        return ordered_json{{"anchors", out}, {"diagnostics", diagnostics_json(i.diagnostics)}};
    });
    std::cout << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}
