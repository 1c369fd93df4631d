#include "docx/template_config/regions.hpp"

#include <algorithm>
#include <ranges>

#include "docx/mathtype/equations.hpp"
#include "docx/package/edits.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/floating_objects.hpp"
#include "docx/template_config/mathtype_cleanup.hpp"

namespace kevrano::docx {

namespace {

constexpr std::string_view kQuestions = "KX_QUESTIONS";
constexpr std::string_view kTitle = "KX_TITLE";

bool inside(const TemplateAnchor& anchor, std::uint64_t start, std::uint64_t end) {
    return anchor.container_span.start <= start && end <= anchor.container_span.end;
}

DocxResult<RegionEdit> resolve_range(const RegionPlacement& placement, std::string_view name,
                                     const PlacementContext& context) {
    if (name != kQuestions)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_KIND_UNSUPPORTED",
                                                "only the questions region can replace a paragraph range"));
    ASSIGN_OR_RETURN(const auto range, resolve_questions_range(placement.paragraph_index,
                                                               placement.end_paragraph_index, context.paragraphs));
    const std::uint64_t start = range.first->start;
    const std::uint64_t end = range.last->end;
    const bool overlaps = std::ranges::any_of(context.anchors, [&](const TemplateAnchor& anchor) {
        return anchor.container_span.start < end && start < anchor.container_span.end;
    });
    if (overlaps)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_CONTAINS_ANCHOR",
                                                "the selected questions range contains an existing template region"));
    return RegionEdit{format_region_content_control(context.word_namespace, name), name, start, end};
}

DocxResult<RegionEdit> resolve_paragraph(const RegionPlacement& placement, std::string_view name,
                                         const PlacementContext& context, std::string anchor_paragraph) {
    const std::uint64_t index = placement.paragraph_index;
    const DocxParagraph* paragraph = find_paragraph(context.paragraphs, index);
    if (!paragraph)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_PARAGRAPH_NOT_FOUND",
                                                "paragraph " + std::to_string(index) +
                                                    " no longer exists in the managed template"));
    if (std::ranges::any_of(context.anchors, [&](const auto& a) { return inside(a, paragraph->start, paragraph->end); }))
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_PARAGRAPH_IS_ANCHOR",
                                                "paragraph " + std::to_string(index) +
                                                    " is already inside a template replacement region"));
    if (placement.mode == RegionPlacement::Mode::AfterParagraph)
        return RegionEdit{std::move(anchor_paragraph), name, paragraph->end, paragraph->end};
    if (name == kTitle) {
        ASSIGN_OR_RETURN(auto kept,
                         extract_paragraph_xml(
                             context.document_xml.substr(paragraph->start, paragraph->end - paragraph->start),
                             context.word_namespace, context.limits.max_xml_depth));
        if (kept) anchor_paragraph = *kept + anchor_paragraph;
    }
    return RegionEdit{std::move(anchor_paragraph), name, paragraph->start, paragraph->end};
}

// Every OLE object must be a MathType equation that extraction accepts, and nothing else.
DocxResult<void> check_mathtype_objects(ByteView template_bytes, const OleRelationshipIds& objects,
                                        const DocxLimits& limits) {
    if (objects.ole_object_ids.empty()) return {};
    if (!limits.allow_embedded_objects)
        return std::unexpected(document_refusal("TEMPLATE_MATHTYPE_POLICY_REQUIRED",
                                                "模板包含 MathType 公式，但当前配置任务没有启用 MathType 安全检查。"));
    ASSIGN_OR_RETURN(const auto equations, extract_mathtype_equations(template_bytes, limits));
    std::set<std::string> ids;
    for (const auto& equation : equations) ids.insert(equation.relationship_id);
    if (ids != objects.ole_object_ids)
        return std::unexpected(document_refusal("TEMPLATE_MATHTYPE_RELATIONSHIP_MISMATCH",
                                                "MathType 公式与正文中的嵌入对象关系不一致，无法安全生成模板。"));
    return {};
}

DocxResult<std::vector<RegionEdit>> plan_region_edits(const RegionConfiguration& configuration,
                                                      const PlacementContext& context) {
    std::vector<RegionEdit> edits;
    for (const auto& anchor : context.anchors)
        if (anchor.name == kQuestions)
            edits.push_back({"", "remove existing questions region", anchor.container_span.start,
                             anchor.container_span.end});
    if (configuration.title)
        for (const auto& anchor : context.anchors)
            if (anchor.name == kTitle)
                edits.push_back(
                    {"", "remove existing title region", anchor.container_span.start, anchor.container_span.end});
    ASSIGN_OR_RETURN(auto questions, resolve_region_placement(configuration.questions, kQuestions, context));
    edits.push_back(std::move(questions));
    if (configuration.title) {
        ASSIGN_OR_RETURN(auto title, resolve_region_placement(*configuration.title, kTitle, context));
        edits.push_back(std::move(title));
    }
    return edits;
}

Bytes splice_edits(std::string_view document_xml, const std::vector<RegionEdit>& sorted) {
    std::string edited(document_xml);
    for (const auto& edit : std::views::reverse(sorted))
        edited.replace(edit.start, edit.end - edit.start, edit.replacement);
    return Bytes(edited.begin(), edited.end());
}

}  // namespace

std::string format_anchor_paragraph(std::string_view word_namespace, std::string_view name) {
    return "<w:p xmlns:w=\"" + std::string(word_namespace) + "\"><w:r><w:t>{{" + std::string(name) +
           "}}</w:t></w:r></w:p>";
}

std::string format_region_content_control(std::string_view word_namespace, std::string_view name) {
    return "<w:sdt xmlns:w=\"" + std::string(word_namespace) + "\"><w:sdtPr><w:tag w:val=\"" + std::string(name) +
           "\"/></w:sdtPr><w:sdtContent><w:p/></w:sdtContent></w:sdt>";
}

DocxResult<RegionEdit> resolve_region_placement(const RegionPlacement& placement, std::string_view name,
                                                const PlacementContext& context) {
    std::string anchor_paragraph = format_anchor_paragraph(context.word_namespace, name);
    switch (placement.mode) {
        case RegionPlacement::Mode::ReplaceRange:
            return resolve_range(placement, name, context);
        case RegionPlacement::Mode::DocumentEnd:
            return RegionEdit{std::move(anchor_paragraph), name, context.body_end, context.body_end};
        case RegionPlacement::Mode::ReplaceParagraph:
        case RegionPlacement::Mode::AfterParagraph:
            break;
    }
    return resolve_paragraph(placement, name, context, std::move(anchor_paragraph));
}

DocxResult<void> check_region_spans(std::vector<RegionEdit>& edits, std::uint64_t document_length) {
    for (const auto& edit : edits)
        if (edit.start > edit.end || edit.end > document_length)
            return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_SPAN_INVALID",
                                                    std::string(edit.label) + " produced an invalid XML range"));
    if (edits.size() < 2) return {};
    std::ranges::stable_sort(edits, [](const RegionEdit& a, const RegionEdit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (std::size_t i = 1; i < edits.size(); ++i) {
        const RegionEdit& a = edits[i - 1];
        const RegionEdit& b = edits[i];
        const bool insertions_meet = a.start == a.end && b.start == b.end && a.start == b.start;
        if (a.end > b.start || insertions_meet) {
            auto refusal = DocxDiagnostic::error("TEMPLATE_CONFIGURATION_REGIONS_OVERLAP", "word/document.xml",
                                                 "configured regions '" + std::string(a.label) + "' and '" +
                                                     std::string(b.label) + "' overlap");
            refusal.suggested_action = "请为试卷标题和题目内容选择不同位置。";
            return std::unexpected(DocxPackageError::rejected({std::move(refusal)}));
        }
    }
    return {};
}

DocxResult<ConfiguredTemplate> apply_template_regions(ByteView template_bytes, const RegionConfiguration& configuration,
                                                      const DocxLimits& limits) {
    auto inspected = inspect_configurable_template(template_bytes, limits);
    if (!inspected) return std::unexpected(std::move(inspected.error()));
    const TemplateAnchorInspection& inspection = *inspected;
    const std::string_view document = base::as_text(*inspection.document_xml);
    RETURN_IF_ERROR(reject_unknown_anchors(inspection.anchors));
    ASSIGN_OR_RETURN(const auto objects, collect_ole_relationship_ids(document, limits.max_xml_part_bytes));
    RETURN_IF_ERROR(check_mathtype_objects(template_bytes, objects, limits));
    ASSIGN_OR_RETURN(const auto model, parse_document_xml(document, limits));
    ASSIGN_OR_RETURN(const std::string_view word_namespace, locate_document_body(document, limits.max_xml_depth));
    ASSIGN_OR_RETURN(const std::uint64_t body_end, find_body_span(document, limits.max_xml_depth));
    ASSIGN_OR_RETURN(auto profile,
                     collect_style_samples(document, model.paragraphs, configuration, limits.max_xml_depth));

    const PlacementContext context{word_namespace, document, model.paragraphs, inspection.anchors, limits, body_end};
    ASSIGN_OR_RETURN(auto edits, plan_region_edits(configuration, context));
    RETURN_IF_ERROR(check_region_spans(edits, document.size()));
    Bytes edited = splice_edits(document, edits);
    const std::string_view edited_text = base::as_text(edited);
    RETURN_IF_ERROR(parse_document_xml(edited_text, limits));
    ASSIGN_OR_RETURN(const auto remaining, collect_ole_relationship_ids(edited_text, limits.max_xml_part_bytes));
    if (!remaining.ole_object_ids.empty())
        return std::unexpected(document_refusal(
            "TEMPLATE_CONFIGURATION_MATHTYPE_REMAINS",
            "选择的试题区域不完整：区域外仍有 " + std::to_string(remaining.ole_object_ids.size()) +
                " 个 MathType 公式。请扩大试题删除范围后重试。"));

    PartReplacements replacements;
    replacements.emplace("word/document.xml", std::move(edited));
    std::optional<PartRemovals> removals;
    if (!objects.ole_object_ids.empty()) {
        ASSIGN_OR_RETURN(auto cleanup, plan_mathtype_cleanup(template_bytes, objects.object_relationship_ids, limits));
        collect_part_replacements(cleanup.replacements, replacements);
        removals.emplace();
        collect_part_removals(cleanup.removals, *removals);
    }
    ASSIGN_OR_RETURN(auto rewritten, rewrite_template_package(template_bytes, replacements, removals, limits));
    DocxLimits strict = limits;
    strict.allow_embedded_objects = false;
    ASSIGN_OR_RETURN(auto checked, inspect_template_anchors(rewritten.bytes, {std::string(kQuestions)}, strict));
    if (!checked.document_xml || has_error(checked.diagnostics) || checked.package_kind != DocxPackageKind::Document)
        return std::unexpected(DocxPackageError::rejected(std::move(checked.diagnostics)));
    RETURN_IF_ERROR(reject_unknown_anchors(checked.anchors));
    return ConfiguredTemplate{std::move(profile), std::move(rewritten.bytes), std::move(checked)};
}

}  // namespace kevrano::docx
