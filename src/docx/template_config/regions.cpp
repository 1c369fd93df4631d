/*
 * Turns a RegionConfiguration into a rewritten template package by editing word/document.xml as
 * text. apply_template_regions inspects and parses the input, plans the edits, and has them
 * checked and sorted before splicing them into a copy. The planning helpers share a
 * PlacementContext, and their offsets refer to the document before any edit, so planning must be
 * complete before anything is spliced. The spliced text must parse again and hold no OLE objects;
 * it then goes into a new package that is inspected once more.
 */
#include "docx/template_config/regions.hpp"

#include <algorithm>
#include <ranges>

#include "docx/mathtype/equations.hpp"
#include "docx/package/edits.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/containers.hpp"
#include "docx/template_config/floating_objects.hpp"
#include "docx/template_config/mathtype_cleanup.hpp"

namespace kevrano::docx {

namespace {

// RegionEdit::label is only a view, so what it points to must outlive the edit, as these constants
// and the literals in plan_region_edits do.
constexpr std::string_view kQuestions = "KX_QUESTIONS";
constexpr std::string_view kTitle = "KX_TITLE";

// Spans are half-open and equal bounds count as inside: an anchor container of 100 to 200 holds a
// paragraph of 100 to 200, but not one of 90 to 150.
bool inside(const TemplateAnchor& anchor, std::uint64_t start, std::uint64_t end) {
    return anchor.container_span.start <= start && end <= anchor.container_span.end;
}

struct ContainerWords {
    std::string_view chinese;  // where a paragraph lies, as the teacher is told
    std::string_view english;
};

ContainerWords words(ParagraphContainer::Kind kind) {
    switch (kind) {
        case ParagraphContainer::Kind::TableCell:
            return {"表格单元格内", "a table cell"};
        case ParagraphContainer::Kind::TextBox:
            return {"文本框内", "a text box"};
        case ParagraphContainer::Kind::Body:
            break;
    }
    return {"正文中", "the body"};
}

// Splicing out a range whose ends lie in different containers would cut through the table or
// text box between them and leave a broken document.
DocxResult<void> check_same_container(const ParagraphRange& range, const PlacementContext& context) {
    const std::vector<DocxParagraph> ends{*range.first, *range.last};
    ASSIGN_OR_RETURN(const auto containers,
                     paragraph_containers(context.document_xml, ends, context.limits.max_xml_depth));
    const ParagraphContainer& from = containers[0];
    const ParagraphContainer& to = containers[1];
    // Two different table cells share a kind yet must be refused, which is why the messages below
    // have their own wording for equal kinds.
    if (from == to) return {};
    // The teacher's text counts paragraphs from one, the diagnostic message uses the stored index:
    // index 4 appears as 4 in the message and as 5 in the suggested action.
    const std::string first = std::to_string(range.first->index + 1);
    const std::string last = std::to_string(range.last->index + 1);
    auto refusal = DocxDiagnostic::error(
        "TEMPLATE_CONFIGURATION_RANGE_CROSSES_CONTAINER", "word/document.xml",
        "questions range start paragraph " + std::to_string(range.first->index) + " lies in " +
            std::string(words(from.kind).english) + " and its end paragraph " + std::to_string(range.last->index) +
            " in " + (from.kind == to.kind ? "another one" : std::string(words(to.kind).english)));
    const std::string to_where = from.kind == to.kind && to.kind == ParagraphContainer::Kind::TableCell
                                     ? "另一个表格单元格内"
                                     : std::string(words(to.kind).chinese);
    refusal.suggested_action = "起止段落不能跨越表格：开始段落（第 " + first + " 段）在" + std::string(words(from.kind).chinese) +
                               "，结束段落（第 " + last + " 段）在" + to_where +
                               "，这样替换会截断表格。请把开始段落和结束段落都选在表格之外的正文中，"
                               "或都选在同一个表格单元格内。";
    return std::unexpected(DocxPackageError::rejected({std::move(refusal)}));
}

// Replaces everything from the start of the first paragraph to the end of the last with one
// content control. Names other than kQuestions are refused before the paragraphs are looked up.
DocxResult<RegionEdit> resolve_range(const RegionPlacement& placement, std::string_view name,
                                     const PlacementContext& context) {
    if (name != kQuestions)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_KIND_UNSUPPORTED",
                                                "only the questions region can replace a paragraph range"));
    ASSIGN_OR_RETURN(const auto range, resolve_questions_range(placement.paragraph_index,
                                                               placement.end_paragraph_index, context.paragraphs));
    RETURN_IF_ERROR(check_same_container(range, context));
    const std::uint64_t start = range.first->start;
    const std::uint64_t end = range.last->end;
    // Half-open spans overlap when each starts before the other ends: an anchor at 100 to 200
    // blocks a range of 150 to 260 but not one of 200 to 260. Regions due for removal count too,
    // since their removal edit would collide with this one.
    const bool overlaps = std::ranges::any_of(context.anchors, [&](const TemplateAnchor& anchor) {
        return anchor.container_span.start < end && start < anchor.container_span.end;
    });
    if (overlaps)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_RANGE_CONTAINS_ANCHOR",
                                                "the selected questions range contains an existing template region"));
    return RegionEdit{format_region_content_control(context.word_namespace, name), name, start, end};
}

// Handles the two modes that name a single paragraph. anchor_paragraph comes in by value so that
// it can be extended for a title and then moved into the edit.
DocxResult<RegionEdit> resolve_paragraph(const RegionPlacement& placement, std::string_view name,
                                         const PlacementContext& context, std::string anchor_paragraph) {
    const std::uint64_t index = placement.paragraph_index;
    const DocxParagraph* paragraph = find_paragraph(context.paragraphs, index);
    if (!paragraph)
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_PARAGRAPH_NOT_FOUND",
                                                "paragraph " + std::to_string(index) +
                                                    " no longer exists in the managed template"));
    // This also holds for a region that the same plan removes, because the removal and this edit
    // would touch the same text.
    if (std::ranges::any_of(context.anchors, [&](const auto& a) { return inside(a, paragraph->start, paragraph->end); }))
        return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_PARAGRAPH_IS_ANCHOR",
                                                "paragraph " + std::to_string(index) +
                                                    " is already inside a template replacement region"));
    // Equal start and end make a pure insertion: for a paragraph at 300 to 420 the edit is 420 to
    // 420 and no existing text is lost.
    if (placement.mode == RegionPlacement::Mode::AfterParagraph)
        return RegionEdit{std::move(anchor_paragraph), name, paragraph->end, paragraph->end};
    if (name == kTitle) {
        ASSIGN_OR_RETURN(auto kept,
                         extract_paragraph_xml(
                             context.document_xml.substr(paragraph->start, paragraph->end - paragraph->start),
                             context.word_namespace, context.limits.max_xml_depth));
        // Whatever was extracted from the replaced title paragraph goes ahead of the anchor; an
        // empty result leaves the anchor alone.
        if (kept) anchor_paragraph = *kept + anchor_paragraph;
    }
    return RegionEdit{std::move(anchor_paragraph), name, paragraph->start, paragraph->end};
}

// Every OLE object must be a MathType equation that extraction accepts, and nothing else.
DocxResult<void> check_mathtype_objects(ByteView template_bytes, const OleRelationshipIds& objects,
                                        const DocxLimits& limits) {
    // A template without OLE objects passes even when the limits forbid embedded objects.
    if (objects.ole_object_ids.empty()) return {};
    if (!limits.allow_embedded_objects)
        return std::unexpected(document_refusal("TEMPLATE_MATHTYPE_POLICY_REQUIRED",
                                                "模板包含 MathType 公式，但当前配置任务没有启用 MathType 安全检查。"));
    ASSIGN_OR_RETURN(const auto equations, extract_mathtype_equations(template_bytes, limits));
    std::set<std::string> ids;
    for (const auto& equation : equations) ids.insert(equation.relationship_id);
    // Set equality works both ways: an object id without an equation fails, and so does an
    // equation whose id is not among the objects. Equations sharing one id count once.
    if (ids != objects.ole_object_ids)
        return std::unexpected(document_refusal("TEMPLATE_MATHTYPE_RELATIONSHIP_MISMATCH",
                                                "MathType 公式与正文中的嵌入对象关系不一致，无法安全生成模板。"));
    return {};
}

// Lists removals of old regions first, then the new placements. The result is not in document
// order and may contain overlaps, so check_region_spans has to run before splice_edits.
DocxResult<std::vector<RegionEdit>> plan_region_edits(const RegionConfiguration& configuration,
                                                      const PlacementContext& context) {
    std::vector<RegionEdit> edits;
    for (const auto& anchor : context.anchors)
        if (anchor.name == kQuestions)
            edits.push_back({"", "remove existing questions region", anchor.container_span.start,
                             anchor.container_span.end});
    // An old title region is removed only when a new title is configured; otherwise it stays in
    // the document.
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

// Works from the last edit to the first, so a change of length never shifts offsets still to be
// used: with edits at 10 to 20 and 50 to 60, replacing the later one first leaves 10 to 20 valid.
// The edits must be sorted and must not overlap.
Bytes splice_edits(std::string_view document_xml, const std::vector<RegionEdit>& sorted) {
    std::string edited(document_xml);
    for (const auto& edit : std::views::reverse(sorted))
        edited.replace(edit.start, edit.end - edit.start, edit.replacement);
    return Bytes(edited.begin(), edited.end());
}

}  // namespace

// Declares the w prefix on the paragraph itself, so the fragment does not depend on the prefixes
// the document declares. Both arguments go in unescaped and must already be valid in XML.
std::string format_anchor_paragraph(std::string_view word_namespace, std::string_view name) {
    return "<w:p xmlns:w=\"" + std::string(word_namespace) + "\"><w:r><w:t>{{" + std::string(name) +
           "}}</w:t></w:r></w:p>";
}

// Marks the region by its tag value instead of visible text, with one empty paragraph as content.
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

// Rejects reversed or out-of-bounds spans, then sorts and compares neighbours. Neighbours are
// enough: once the edits are sorted, a conflict between distant ones implies a conflict between
// two adjacent ones.
DocxResult<void> check_region_spans(std::vector<RegionEdit>& edits, std::uint64_t document_length) {
    for (const auto& edit : edits)
        if (edit.start > edit.end || edit.end > document_length)
            return std::unexpected(document_refusal("TEMPLATE_CONFIGURATION_SPAN_INVALID",
                                                    std::string(edit.label) + " produced an invalid XML range"));
    if (edits.size() < 2) return {};
    // Ties on start are broken by end, so an insertion at 50 precedes a removal of 50 to 80. The
    // reverse order would look like an overlap, 80 being greater than 50.
    std::ranges::stable_sort(edits, [](const RegionEdit& a, const RegionEdit& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (std::size_t i = 1; i < edits.size(); ++i) {
        const RegionEdit& a = edits[i - 1];
        const RegionEdit& b = edits[i];
        // Two insertions at one spot pass the end-against-start test and need their own check;
        // title and questions both set to DocumentEnd are caught here. An insertion at 80 after a
        // removal of 50 to 80 is accepted.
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
    // This is a view into inspected, which must stay alive and unmoved while the plan uses it.
    const std::string_view document = base::as_text(*inspection.document_xml);
    RETURN_IF_ERROR(reject_unknown_anchors(inspection.anchors));
    ASSIGN_OR_RETURN(const auto objects, collect_ole_relationship_ids(document, limits.max_xml_part_bytes));
    RETURN_IF_ERROR(check_mathtype_objects(template_bytes, objects, limits));
    ASSIGN_OR_RETURN(const auto model, parse_document_xml(document, limits));
    ASSIGN_OR_RETURN(const std::string_view word_namespace, locate_document_body(document, limits.max_xml_depth));
    ASSIGN_OR_RETURN(const std::uint64_t body_end, find_body_span(document, limits.max_xml_depth));
    // Samples come from the original text, since a sampled paragraph may lie inside a range that
    // the edits replace.
    ASSIGN_OR_RETURN(auto profile,
                     collect_style_samples(document, model.paragraphs, configuration, limits.max_xml_depth));

    const PlacementContext context{word_namespace, document, model.paragraphs, inspection.anchors, limits, body_end};
    ASSIGN_OR_RETURN(auto edits, plan_region_edits(configuration, context));
    // Also leaves the edits in the sorted order that splice_edits depends on.
    RETURN_IF_ERROR(check_region_spans(edits, document.size()));
    Bytes edited = splice_edits(document, edits);
    const std::string_view edited_text = base::as_text(edited);
    // The plan keeps each range inside one container, so this never fires on a sound plan; should
    // it, the reader's own words stay in the log and the teacher is told what to choose.
    if (auto reparsed = parse_document_xml(edited_text, limits); !reparsed) {
        auto refusal = DocxDiagnostic::error("TEMPLATE_CONFIGURATION_RESULT_INVALID", "word/document.xml",
                                             "the configured document does not parse: " + reparsed.error().display());
        refusal.suggested_action =
            "按所选段落生成的模板不是完整的 Word 文档，已取消配置，原模板未改动。请把起止段落选在同一个容器中"
            "（都在表格之外的正文中，或都在同一个表格单元格内）后重试。";
        return std::unexpected(DocxPackageError::rejected({std::move(refusal)}));
    }
    // All OLE objects have to disappear with the replaced regions. If a template holds three with
    // separate ids and the edits cover two, the refusal reports 1.
    ASSIGN_OR_RETURN(const auto remaining, collect_ole_relationship_ids(edited_text, limits.max_xml_part_bytes));
    if (!remaining.ole_object_ids.empty())
        return std::unexpected(document_refusal(
            "TEMPLATE_CONFIGURATION_MATHTYPE_REMAINS",
            "选择的试题区域不完整：区域外仍有 " + std::to_string(remaining.ole_object_ids.size()) +
                " 个 MathType 公式。请扩大试题删除范围后重试。"));

    PartReplacements replacements;
    replacements.emplace("word/document.xml", std::move(edited));
    // Stays empty when the template had no OLE objects; the body is then the only part replaced.
    std::optional<PartRemovals> removals;
    if (!objects.ole_object_ids.empty()) {
        ASSIGN_OR_RETURN(auto cleanup, plan_mathtype_cleanup(template_bytes, objects.object_relationship_ids, limits));
        collect_part_replacements(cleanup.replacements, replacements);
        removals.emplace();
        collect_part_removals(cleanup.removals, *removals);
    }
    ASSIGN_OR_RETURN(auto rewritten, rewrite_template_package(template_bytes, replacements, removals, limits));
    // The result is inspected with embedded objects disallowed, whatever the caller's limits
    // permit for the input.
    DocxLimits strict = limits;
    strict.allow_embedded_objects = false;
    ASSIGN_OR_RETURN(auto checked, inspect_template_anchors(rewritten.bytes, {std::string(kQuestions)}, strict));
    if (!checked.document_xml || has_error(checked.diagnostics) || checked.package_kind != DocxPackageKind::Document)
        return std::unexpected(DocxPackageError::rejected(std::move(checked.diagnostics)));
    RETURN_IF_ERROR(reject_unknown_anchors(checked.anchors));
    return ConfiguredTemplate{std::move(profile), std::move(rewritten.bytes), std::move(checked)};
}

}  // namespace kevrano::docx
