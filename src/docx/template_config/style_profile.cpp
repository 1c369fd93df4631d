/*
 * Builds a style profile by copying raw pPr and rPr text out of the paragraphs that the
 * configuration names as samples. collect_style_samples settles the questions range, checks each
 * role's paragraph index, cuts that paragraph out of the document XML and hands it to a fresh
 * PrototypeScan. The scan walks the paragraph once, tracking depth to pair start and end tags, and
 * returns the two pieces of text. The first refusal or XML error ends the whole collection, so no
 * partial profile comes out.
 */
#include "docx/template_config/style_profile.hpp"

#include <array>

#include "base/codec/record.hpp"
#include "base/hex.hpp"
#include "base/xml/xml_reader.hpp"
#include "docx/template_config/floating_objects.hpp"

namespace kevrano::docx {
namespace {

using base::xml::EventKind;

// One pass over a sample paragraph; positions are relative to its first byte.
class PrototypeScan {
public:
    // Keeps a view, not a copy, so the XML text must outlive the scan.
    PrototypeScan(std::string_view xml, std::uint64_t max_depth) : xml_(xml), max_depth_(max_depth) {}

    // Good for a single call: the flags and depth are not reset, and the results are moved out at
    // the end. The loop runs to the end of the input even when both pieces are found, so broken
    // XML after them still fails.
    DocxResult<std::pair<std::string, std::string>> run() {
        base::xml::XmlReader reader(xml_);
        for (;;) {
            auto event = reader.next();
            if (!event)
                return std::unexpected(
                    DocxPackageError::xml(std::string(kDocumentPart), reader.error_position(), event.error().message));
            if (event->kind == EventKind::End) break;
            if (event->kind == EventKind::Doctype)
                return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), event->start,
                                                             "DOCTYPE declarations are not allowed"));
            if (event->kind == EventKind::StartTag) {
                // The depth is raised before start_tag and lowered after end_tag, so both see the
                // same number for one element. In p > r > rPr, the rPr opens at 3 and closes at 3.
                // Empty elements do not count against the limit.
                if (++depth_ > max_depth_)
                    return std::unexpected(DocxPackageError::limit("XML depth in template style sample", max_depth_,
                                                                   depth_));
                start_tag(*event);
            } else if (event->kind == EventKind::EmptyTag) {
                empty_tag(*event);
            } else if (event->kind == EventKind::EndTag) {
                end_tag(*event);
                // The depth is unsigned, so lowering it at zero would wrap to a huge value.
                if (depth_ > 0) --depth_;
            }
        }
        return std::pair{std::move(paragraph_properties_), std::move(run_properties_)};
    }

private:
    std::string_view slice(std::size_t from, std::size_t to) const { return xml_.substr(from, to - from); }
    // The rPr of the paragraph mark lies inside pPr and belongs to no run. An rPr inside another
    // rPr, as in a tracked formatting change, is already part of the text being copied.
    bool may_copy_run_properties() const { return run_open_ && !run_accepted_ && !ppr_copying_ && !rpr_copying_; }

    void start_tag(const base::xml::Event& tag) {
        const std::string_view name = base::xml::local_name(tag.name);
        // A tracked change can hold a second pPr inside the first. It must not restart the copy,
        // and the saved depth keeps its end tag from ending the copy early.
        if (name == "pPr" && !ppr_done_ && !ppr_copying_) {
            ppr_copying_ = true;
            ppr_start_ = tag.start;
            ppr_depth_ = depth_;
        } else if (name == "r" && !run_open_) {
            run_open_ = true;
            run_depth_ = depth_;
            candidate_.reset();
            floating_ = false;
        } else if (name == "rPr" && may_copy_run_properties()) {
            rpr_copying_ = true;
            rpr_start_ = tag.start;
            rpr_depth_ = depth_;
        }
        // Stands outside the chain above so that every start tag within the run is tested. The rPr
        // comes before the drawing in a run, so its copy may already exist when the floating
        // object turns up.
        if (run_open_ && is_floating_object_name(name)) floating_ = true;
    }

    void empty_tag(const base::xml::Event& tag) {
        const std::string_view name = base::xml::local_name(tag.name);
        // A self-closed pPr is a complete answer too: it is copied as it stands and later ones are
        // ignored.
        if (name == "pPr" && !ppr_done_ && !ppr_copying_) {
            ppr_done_ = true;
            paragraph_properties_ = slice(tag.start, tag.end);
        } else if (name == "rPr" && may_copy_run_properties()) {
            candidate_ = slice(tag.start, tag.end);
        }
    }

    void end_tag(const base::xml::Event& tag) {
        const std::string_view name = base::xml::local_name(tag.name);
        if (name == "pPr" && ppr_copying_ && depth_ == ppr_depth_) {
            ppr_copying_ = false;
            ppr_done_ = true;
            paragraph_properties_ = slice(ppr_start_, tag.end);
        } else if (name == "rPr" && rpr_copying_ && depth_ == rpr_depth_) {
            rpr_copying_ = false;
            candidate_ = slice(rpr_start_, tag.end);
        } else if (name == "r" && run_open_ && depth_ == run_depth_) {
            run_open_ = false;
            // Acceptance waits for the run's end, when it is known whether the run held a floating
            // object. With a drawing in run 1, no rPr in run 2 and an rPr in run 3, the third
            // supplies the properties.
            if (!run_accepted_ && !floating_ && candidate_) {
                run_accepted_ = true;
                run_properties_ = *candidate_;
            }
            candidate_.reset();
        }
    }

    std::string_view xml_;
    std::uint64_t max_depth_;
    std::uint64_t depth_ = 0;

    bool ppr_copying_ = false;
    bool ppr_done_ = false;
    std::size_t ppr_start_ = 0;
    std::uint64_t ppr_depth_ = 0;
    std::string paragraph_properties_;

    bool run_open_ = false;
    std::uint64_t run_depth_ = 0;
    bool floating_ = false;
    bool rpr_copying_ = false;
    std::size_t rpr_start_ = 0;
    std::uint64_t rpr_depth_ = 0;
    // A view into xml_; the text is copied into run_properties_ once its run is accepted.
    std::optional<std::string_view> candidate_;
    bool run_accepted_ = false;
    std::string run_properties_;
};

struct RoleSample {
    std::string_view role;
    std::optional<std::uint64_t> index;
    // The title is exempt from the range check, since its sample need not lie among the questions.
    bool inside_questions_range;
};

std::optional<std::uint64_t> title_sample(const RegionConfiguration& configuration) {
    if (!configuration.title) return std::nullopt;
    const auto mode = configuration.title->mode;
    // In these two modes the placement's paragraph index points at an existing paragraph that can
    // serve as the sample; any other mode gives the title no sample.
    if (mode == RegionPlacement::Mode::ReplaceParagraph || mode == RegionPlacement::Mode::AfterParagraph)
        return configuration.title->paragraph_index;
    return std::nullopt;
}

}  // namespace

// Counts property text alone, not role names or indices: a role with 300 bytes of pPr and 120 of
// rPr adds 420.
std::uint64_t style_profile_bytes(const TemplateStyleProfile& profile) {
    std::uint64_t total = 0;
    for (const auto& [role, prototype] : profile.roles)
        total += prototype.paragraph_properties.size() + prototype.run_properties.size();
    return total;
}

DocxResult<std::pair<std::string, std::string>> extract_style_prototype(std::string_view paragraph_xml,
                                                                        std::uint64_t max_xml_depth) {
    return PrototypeScan(paragraph_xml, max_xml_depth).run();
}

DocxResult<std::optional<TemplateStyleProfile>> collect_style_samples(std::string_view document_xml,
                                                                      const std::vector<DocxParagraph>& paragraphs,
                                                                      const RegionConfiguration& configuration,
                                                                      std::uint64_t max_xml_depth) {
    std::optional<TemplateSourceRange> range;
    const RegionPlacement& questions = configuration.questions;
    // The resolved value is not needed; the call is there to turn an invalid range into an error
    // before any sample is read.
    if (questions.mode == RegionPlacement::Mode::ReplaceRange) {
        ASSIGN_OR_RETURN(auto resolved,
                         resolve_questions_range(questions.paragraph_index, questions.end_paragraph_index, paragraphs));
        (void)resolved;
        range = TemplateSourceRange{questions.paragraph_index, questions.end_paragraph_index};
    }
    std::optional<std::uint64_t> question = configuration.question_paragraph_index;
    // Without an explicit question sample the range's first paragraph stands in: for paragraphs 12
    // to 20 that is 12. With no range either, the role is left out.
    if (!question && range) question = range->start_paragraph_index;
    const std::array<RoleSample, 6> samples{{
        {"title", title_sample(configuration), false},
        {"sectionHeading", configuration.section_heading_paragraph_index, true},
        {"question", question, true},
        {"option", configuration.option_paragraph_index, true},
        {"answer", configuration.answer_paragraph_index, true},
        {"explanation", configuration.explanation_paragraph_index, true},
    }};

    TemplateStyleProfile profile;
    profile.source_range = range;
    for (const RoleSample& sample : samples) {
        if (!sample.index) continue;
        const std::uint64_t index = *sample.index;
        const std::string role(sample.role);
        // Both bounds are inclusive, so a range of 12 to 20 accepts 20 and refuses 21. This comes
        // before the lookup, so an index that is both outside the range and missing is reported as
        // outside.
        if (range && sample.inside_questions_range &&
            (index < range->start_paragraph_index || index > range->end_paragraph_index))
            return std::unexpected(document_refusal("TEMPLATE_STYLE_SAMPLE_OUTSIDE_QUESTIONS_RANGE",
                                                    "style sample '" + role + "' uses paragraph " +
                                                        std::to_string(index) +
                                                        ", which is outside the selected questions range"));
        const DocxParagraph* paragraph = find_paragraph(paragraphs, index);
        if (!paragraph)
            return std::unexpected(document_refusal("TEMPLATE_STYLE_SAMPLE_NOT_FOUND",
                                                    "style sample '" + role + "' refers to missing paragraph " +
                                                        std::to_string(index)));
        // The paragraph's offsets must come from this same document_xml, as they are used to cut
        // it. XML error positions count from the paragraph's start, not the document's.
        ASSIGN_OR_RETURN(auto properties,
                         extract_style_prototype(document_xml.substr(paragraph->start, paragraph->end - paragraph->start),
                                                 max_xml_depth));
        // A role is stored even when both texts are empty, and several roles may share one
        // paragraph.
        profile.roles.insert_or_assign(role, ParagraphStylePrototype{index, std::move(properties.first),
                                                                     std::move(properties.second)});
    }
    // A questions range alone does not make a profile; at least one role must have a sample.
    if (profile.roles.empty()) return std::optional<TemplateStyleProfile>();
    return std::optional<TemplateStyleProfile>(std::move(profile));
}

// Each byte becomes two digits, so the text "<w" is written as "3c77" and the JSON string is twice
// as long as the input.
base::codec::Json serialize_hex_bytes(std::string_view bytes) { return base::codec::Json(base::hex_encode(bytes)); }

std::expected<std::string, std::string> deserialize_hex_bytes(const base::codec::Json& value) {
    auto read = base::codec::read_json_value<base::codec::HexBytes>(value);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::move(read->bytes);
}

}  // namespace kevrano::docx
