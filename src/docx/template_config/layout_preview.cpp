/*
 * Turns a configured template package into a TemplateLayoutPreview. build_template_layout_preview
 * finds the anchors with inspect_configurable_template, parses word/document.xml once, and from
 * that text and its model derives the page setup, the ordered blocks and the count of undrawn
 * shapes. Paragraphs, tables and anchors are tied together by their byte offsets in that same
 * text, so spans may not be mixed with another copy of it. The theme, styles, headers and footers
 * are then read from the zip package for fonts, default run properties and the page-number
 * pattern. The XML readers are callbacks run by scan_template_xml that keep small state between
 * events, and the first error ends the build.
 */
#include "docx/template_config/layout_preview.hpp"

#include <algorithm>
#include <array>

#include "base/unicode_text.hpp"
#include "base/zip/zip_reader.hpp"
#include "docx/document.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/template_config/body.hpp"
#include "docx/template_config/layout_pictures.hpp"
#include "docx/template_config/template_scan.hpp"

namespace kevrano::docx {

namespace {

// Applies to whatever goes through parse_page_setup_twips, the column count and the grid's line
// pitch included. At 1440 twips to the inch it is a little over 69 inches.
constexpr std::uint32_t kLargestTwips = 100'000;

DocxPackageError page_setup_refusal(std::string_view code, std::string message) {
    return document_refusal(code, std::move(message));
}

// An absent attribute is no error and gives an empty optional, so the caller decides what stands
// in for it. "100000" is accepted, "100001" is refused as too large, and "-5" or "abc" as invalid.
DocxResult<std::optional<std::uint32_t>> parse_page_setup_twips(const std::optional<std::string>& value) {
    if (!value) return std::optional<std::uint32_t>();
    const auto parsed = parse_u64_text(*value);
    // The sign is tested on the text itself, so "-0" is refused as well, whatever number the
    // parser makes of it.
    if (!parsed || *parsed > UINT32_MAX || value->starts_with('-'))
        return std::unexpected(page_setup_refusal(
            "TEMPLATE_PAGE_SETUP_VALUE_INVALID", "page setup attribute '" + *value + "' is not a valid non-negative integer"));
    if (*parsed > kLargestTwips)
        return std::unexpected(page_setup_refusal("TEMPLATE_PAGE_SETUP_VALUE_TOO_LARGE",
                                                  "page setup value exceeds the supported preview range"));
    // The range check above has left at most 100000, so the narrowing loses nothing.
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*parsed));
}

// Collects the page setup from the elements read_page_setup hands over in document order. Measures
// given by a later element replace earlier ones attribute by attribute, and where an attribute is
// missing the value found so far, or the struct's default, stands.
class PageSetupReader {
public:
    DocxResult<void> element(const XmlReader& reader, const Event& tag) {
        const std::string_view name = local_name(tag.name);
        if (name == "pgSz") {
            RETURN_IF_ERROR(twips(reader, tag, "w", page.width_twips));
            RETURN_IF_ERROR(twips(reader, tag, "h", page.height_twips));
        } else if (name == "pgMar") {
            RETURN_IF_ERROR(twips(reader, tag, "top", page.margin_top_twips));
            RETURN_IF_ERROR(twips(reader, tag, "right", page.margin_right_twips));
            RETURN_IF_ERROR(twips(reader, tag, "bottom", page.margin_bottom_twips));
            RETURN_IF_ERROR(twips(reader, tag, "left", page.margin_left_twips));
            RETURN_IF_ERROR(twips(reader, tag, "header", page.header_twips));
            RETURN_IF_ERROR(twips(reader, tag, "footer", page.footer_twips));
        } else if (name == "cols") {
            // Read into a copy so that the raw number never reaches the page unclamped: num="0"
            // gives 1 column and num="12" gives 8. Without the attribute the count stays as it
            // was.
            std::uint32_t count = page.column_count;
            ASSIGN_OR_RETURN(const bool has_count, twips(reader, tag, "num", count));
            if (has_count) page.column_count = std::clamp<std::uint32_t>(count, 1, 8);
            RETURN_IF_ERROR(twips(reader, tag, "space", page.column_gap_twips));
            auto separator = word_attribute(reader, tag, "sep");
            if (!separator) return std::unexpected(std::move(separator.error()));
            // An absent attribute keeps the present setting; one that is there turns the separator
            // on unless its text means off.
            if (*separator) page.column_separator = !is_off_text(**separator);
        } else if (name == "col" && !column_space_seen_) {
            // Columns of unequal width carry their own gaps, while the page has room for one. The
            // first col element with a space attribute sets it, over the one from cols: a cols
            // space of 720 followed by col spaces of 400 and 300 gives 400. A col without the
            // attribute leaves the flag false, so the next one is still tried.
            ASSIGN_OR_RETURN(column_space_seen_, twips(reader, tag, "space", page.column_gap_twips));
        } else if (name == "docGrid") {
            // Type and pitch are assigned even when absent, unlike the measures above, so a later
            // docGrid replaces an earlier one as a whole and cannot leave half of it behind.
            ASSIGN_OR_RETURN(page.document_grid_type, word_attribute(reader, tag, "type"));
            ASSIGN_OR_RETURN(auto pitch, word_attribute(reader, tag, "linePitch"));
            ASSIGN_OR_RETURN(page.document_grid_line_pitch_twips, parse_page_setup_twips(pitch));
        }
        return {};
    }

    TemplatePageSetupApi page;

private:
    static DocxResult<std::optional<std::string>> word_attribute(const XmlReader& reader, const Event& tag,
                                                                 std::string_view name) {
        return find_attribute(reader, tag, name, XmlNamespace::WordprocessingMl, kDocumentPart);
    }
    // Whether the attribute was there; its value replaces `field`.
    static DocxResult<bool> twips(const XmlReader& reader, const Event& tag, std::string_view name,
                                  std::uint32_t& field) {
        ASSIGN_OR_RETURN(auto text, word_attribute(reader, tag, name));
        ASSIGN_OR_RETURN(auto value, parse_page_setup_twips(text));
        // Writing only a value that was there is what keeps the defaults of TemplatePageSetupApi
        // for attributes the document omits.
        if (value) field = *value;
        return value.has_value();
    }

    bool column_space_seen_ = false;
};

// Elements written as a single empty tag, as pgSz and pgMar usually are, must count as well as
// those with content.
bool is_tag(const Event& event) { return event.kind == EventKind::StartTag || event.kind == EventKind::EmptyTag; }

// Looks in the raw markup, where a phrase may be spread over several runs. The three characters of
// the seal's label are therefore sought one by one, while the words for class, name and exam
// number must each stand unbroken. All six have to occur, in any order.
bool is_side_seal_markup(std::string_view markup) {
    for (std::string_view needle : {"班级", "姓名", "考号", "密", "封", "线"})
        if (markup.find(needle) == std::string_view::npos) return false;
    return true;
}

// A block with its byte offset in document.xml, the common scale on which tables, paragraphs and
// anchors, gathered separately, are put back into reading order.
struct SortedBlock {
    std::uint64_t position = 0;
    TemplateLayoutBlock block;
};

TemplateLayoutBlock kind_block(std::string kind) {
    TemplateLayoutBlock block;
    block.kind = std::move(kind);
    return block;
}

// Both ends are inclusive. With a container at 100 to 500, a paragraph at 100 to 500 is inside,
// and one at 90 to 500 is not.
bool inside_anchor(const std::vector<TemplateAnchor>& anchors, std::uint64_t start, std::uint64_t end) {
    return std::ranges::any_of(
        anchors, [&](const TemplateAnchor& a) { return a.container_span.start <= start && end <= a.container_span.end; });
}

// The reverse of inside_anchor. A table that spans exactly the container satisfies both, so
// collect_laid_tables asks inside_anchor first and drops such a table.
bool holds_anchor(TableSpan table, const std::vector<TemplateAnchor>& anchors) {
    return std::ranges::any_of(anchors, [&](const TemplateAnchor& a) {
        return table.start <= a.container_span.start && a.container_span.end <= table.end;
    });
}

// The tables that become blocks of their own: each one outside every anchor's region that holds
// none. An anchor in a cell is replaced in place, and a page frame around the questions cannot
// run over the canvas's pages as one cell: such a table is left out and its content kept, its
// nested tables as tables, its paragraphs as blocks.
DocxResult<void> collect_laid_tables(std::string_view document_xml, TableSpan table,
                                     const std::vector<TemplateAnchor>& anchors, const DocxLimits& limits,
                                     std::vector<TableSpan>& laid) {
    // Whatever lies in an anchor's region is replaced along with it, so neither the table nor
    // those nested in it may show up as blocks.
    if (table.start >= table.end || inside_anchor(anchors, table.start, table.end)) return {};
    if (!holds_anchor(table, anchors)) {
        // Taken whole, without going deeper: its nested tables are read with it as content of its
        // cells.
        laid.push_back(table);
        return {};
    }
    // Goes down one level at a time. Say a frame at 100 to 9000 holds a container at 4000 to 5000
    // and tables at 200 to 900 and 4100 to 4900: the frame is not laid, the first inner table is,
    // and the second is dropped as part of the anchor's region.
    ASSIGN_OR_RETURN(const auto nested, nested_tables(document_xml, table, limits.max_xml_depth));
    for (const TableSpan inner : nested) RETURN_IF_ERROR(collect_laid_tables(document_xml, inner, anchors, limits, laid));
    return {};
}

DocxResult<std::vector<TableSpan>> laid_tables(std::string_view document_xml, const DocxDocument& model,
                                               const std::vector<TemplateAnchor>& anchors, const DocxLimits& limits) {
    std::vector<TableSpan> laid;
    for (const auto& table : model.tables)
        RETURN_IF_ERROR(collect_laid_tables(document_xml, {table.start, table.end}, anchors, limits, laid));
    return laid;
}

// A table block's paragraphs are its cells' and no blocks of their own.
DocxResult<std::vector<SortedBlock>> table_blocks(std::string_view document_xml, const DocxDocument& model,
                                                  const std::vector<TableSpan>& laid, const DocxLimits& limits) {
    std::vector<SortedBlock> blocks;
    for (const TableSpan table : laid) {
        ASSIGN_OR_RETURN(auto read, read_layout_table(document_xml, table, model, limits.max_xml_depth));
        TemplateLayoutBlock block = kind_block("table");
        // Text and style are taken from the table before it is moved into the block below; after
        // the move there would be nothing left to read.
        block.text = layout_table_text(read);
        // The block's style is that of the first paragraph in row and cell order. Cells without
        // paragraphs are passed over, and a table without any leaves the style empty.
        for (const auto& row : read.rows)
            for (const auto& cell : row.cells)
                if (!block.style && !cell.paragraphs.empty()) block.style = cell.paragraphs.front().style;
        block.table = std::move(read);
        blocks.push_back({table.start, std::move(block)});
    }
    return blocks;
}

// What the canvas draws of the body's drawings is the side seal; shapes anywhere else, in a table
// cell too, are counted for the warning.
DocxResult<std::uint32_t> undrawn_shapes(std::string_view document_xml, const DocxDocument& model,
                                         const std::vector<TemplateAnchor>& anchors, std::uint64_t max_xml_depth) {
    std::uint32_t count = 0;
    for (const auto& paragraph : model.paragraphs) {
        // Paragraphs in an anchor's region are replaced with it, so their shapes are not ones the
        // canvas fails to show.
        if (inside_anchor(anchors, paragraph.start, paragraph.end)) continue;
        const std::string_view markup = document_xml.substr(paragraph.start, paragraph.end - paragraph.start);
        // The seal is drawn from its own block, so its shapes are not counted as missing.
        if (is_side_seal_markup(markup)) continue;
        ASSIGN_OR_RETURN(const std::uint32_t shapes, count_shapes(markup, max_xml_depth));
        count += shapes;
    }
    return count;
}

// Builds the body's blocks from three sources, tables, paragraphs and anchors, and sorts them by
// position at the end. It needs the page setup already read, because the side seal is placed with
// the help of the left and top margins.
DocxResult<std::vector<TemplateLayoutBlock>> collect_layout_blocks(std::string_view document_xml,
                                                                   const DocxDocument& model,
                                                                   const std::vector<TemplateAnchor>& anchors,
                                                                   const TemplatePageSetupApi& page,
                                                                   const DocxLimits& limits) {
    ASSIGN_OR_RETURN(const auto laid, laid_tables(document_xml, model, anchors, limits));
    ASSIGN_OR_RETURN(std::vector<SortedBlock> blocks, table_blocks(document_xml, model, laid, limits));
    // Tests against the laid tables only. Paragraphs of a frame table that holds an anchor are not
    // in any of these, unless a nested laid table has them, and so become blocks of their own.
    const auto in_table = [&](const DocxParagraph& paragraph) {
        return std::ranges::any_of(
            laid, [&](TableSpan t) { return t.start <= paragraph.start && paragraph.end <= t.end; });
    };
    for (const auto& paragraph : model.paragraphs) {
        if (inside_anchor(anchors, paragraph.start, paragraph.end) || in_table(paragraph)) continue;
        const std::string_view markup = document_xml.substr(paragraph.start, paragraph.end - paragraph.start);
        ASSIGN_OR_RETURN(auto properties, extract_style_prototype(markup, limits.max_xml_depth));
        TemplateLayoutBlock block = kind_block("static");
        block.text = paragraph.text;
        // Keeps the paragraph's index in the model beside its extracted properties, so that the
        // style can be traced to the paragraph it came from.
        block.style = ParagraphStylePrototype{paragraph.index, std::move(properties.first), std::move(properties.second)};
        // A seal paragraph starts out as a static block and is then changed: its kind becomes
        // sideSeal, and the fixed text replaces the paragraph's own, which need not hold the words
        // laid in the shapes. The style taken above is kept.
        if (is_side_seal_markup(markup)) {
            block.kind = "sideSeal";
            block.text = std::string(kSideSealText);
            ASSIGN_OR_RETURN(block.side_seal, read_side_seal_drawing(markup, paragraph.index, page.margin_left_twips,
                                                                     page.margin_top_twips, limits.max_xml_depth));
        }
        blocks.push_back({paragraph.start, std::move(block)});
    }
    // An anchor stands where its container starts, not where the anchor's own text is. Anchors
    // with other names add no block, though the paragraphs in their regions are left out all the
    // same.
    for (const auto& anchor : anchors) {
        if (anchor.name == "KX_TITLE")
            blocks.push_back({anchor.container_span.start, kind_block("title")});
        else if (anchor.name == "KX_QUESTIONS")
            blocks.push_back({anchor.container_span.start, kind_block("questions")});
    }
    // Stable, so blocks with equal offsets keep the order of insertion: tables, then paragraphs,
    // then anchors.
    std::ranges::stable_sort(blocks, {}, &SortedBlock::position);
    std::vector<TemplateLayoutBlock> out;
    out.reserve(blocks.size());
    for (auto& sorted : blocks) out.push_back(std::move(sorted.block));
    return out;
}

// Fills the major and minor fonts from the theme part. Fonts that the part does not name stay
// empty, which is not an error.
DocxResult<void> read_theme_fonts(std::string_view xml, std::string_view part, const DocxLimits& limits,
                                  TemplateFontThemeApi& fonts) {
    // Remembers which font group the scan is in, since the latin, ea and font elements have the
    // same names in both and only the enclosing element tells them apart.
    enum class Group { None, Major, Minor } group = Group::None;
    return scan_template_xml(
        xml, part, limits.max_xml_depth, "XML depth in " + std::string(part),
        [&](const XmlReader& reader, const Event& event, std::uint64_t) -> DocxResult<bool> {
            const std::string_view name = local_name(event.name);
            if (event.kind == EventKind::EndTag && (name == "majorFont" || name == "minorFont")) group = Group::None;
            // End tags and elements outside DrawingML go no further. The reset above therefore has
            // to come before this test.
            if (!is_tag(event) || element_namespace(reader, event) != XmlNamespace::DrawingMl) return true;
            if (event.kind == EventKind::StartTag && name == "majorFont") group = Group::Major;
            if (event.kind == EventKind::StartTag && name == "minorFont") group = Group::Minor;
            if (group == Group::None) return true;
            ASSIGN_OR_RETURN(auto typeface, find_attribute(reader, event, "typeface", XmlNamespace::Any, part));
            // A blank typeface counts as none. The ea element is often written that way, and the
            // simplified Chinese entry of the script list can then fill in.
            if (typeface && base::trim_unicode_white_space(*typeface).empty()) typeface.reset();
            auto& latin = group == Group::Major ? fonts.major_latin : fonts.minor_latin;
            auto& east_asia = group == Group::Major ? fonts.major_east_asia : fonts.minor_east_asia;
            if (name == "latin") {
                latin = std::move(typeface);
            } else if (name == "ea") {
                // A named ea font replaces one taken from the script list, whichever of the two
                // comes first.
                east_asia = std::move(typeface);
            } else if (name == "font" && !east_asia) {
                // Script entries are consulted only while no East Asian font is known, and of them
                // only Hans is used.
                ASSIGN_OR_RETURN(auto script, find_attribute(reader, event, "script", XmlNamespace::Any, part));
                if (script == "Hans") east_asia = std::move(typeface);
            }
            return true;
        });
}

// The field instructions of one header or footer, split at white space, upper-cased.
DocxResult<std::vector<std::string>> field_words(std::string_view xml, std::string_view part,
                                                 const DocxLimits& limits) {
    // Counts the open instrText elements, so that only text between their tags is gathered and a
    // page's ordinary wording cannot pass for a field.
    std::uint64_t fields = 0;
    std::string buffer;
    RETURN_IF_ERROR(scan_template_xml(
        xml, part, limits.max_xml_depth, "XML depth in " + std::string(part),
        [&](const XmlReader& reader, const Event& event, std::uint64_t) -> DocxResult<bool> {
            const bool instruction = (event.kind == EventKind::StartTag || event.kind == EventKind::EndTag) &&
                                     local_name(event.name) == "instrText" &&
                                     element_namespace(reader, event) == XmlNamespace::WordprocessingMl;
            if (instruction && event.kind == EventKind::StartTag) ++fields;
            // The test for zero keeps the unsigned counter from wrapping round on a surplus end
            // tag, after which all later text would count as an instruction.
            if (instruction && event.kind == EventKind::EndTag && fields > 0) --fields;
            if (event.kind == EventKind::Text && fields > 0) {
                auto decoded = base::xml::decode_text(event.content, event.start);
                if (!decoded) return std::unexpected(reader_error(decoded.error(), part));
                // The space keeps neighbouring instructions apart: PAGE and NUMPAGES from two
                // elements stay two words.
                buffer += *decoded + " ";
            }
            return true;
        }));
    // Changes ASCII letters only. The bytes of longer UTF-8 characters are all 0x80 or above and
    // pass unaltered.
    for (char& c : buffer)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < buffer.size();) {
        std::size_t length = 1;
        // The cast matters where char is signed: a lead byte such as 0xE3 would otherwise be
        // negative and fail each comparison below. An ideographic space, E3 80 80, thus gets
        // length 3 and is tested as one character.
        const auto lead = static_cast<unsigned char>(buffer[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        // A character cut off at the end of the buffer is shortened to the bytes that are there,
        // which keeps the view within bounds.
        length = std::min(length, buffer.size() - i);
        const std::string_view piece(buffer.data() + i, length);
        // White space is what trimming reduces to nothing, so Unicode spaces separate words too: "
        // page \* MERGEFORMAT " becomes PAGE, \* and MERGEFORMAT.
        if (base::trim_unicode_white_space(piece).empty()) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word
            // is built in it.
            word.clear();
        } else {
            word.append(piece);
        }
        i += length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

}  // namespace

// Works on a slice of the document, where the namespace declarations of the root element are not
// at hand. Names are therefore compared by their local part alone.
DocxResult<std::uint32_t> count_shapes(std::string_view paragraph_markup, std::uint64_t max_xml_depth) {
    // The VML name "shape" is left out here and tracked on its own, because a plain VML picture is
    // a shape too.
    static constexpr std::array<std::string_view, 14> kShapes = {
        "wsp", "wgp", "wpc", "txbx", "txbxContent", "textbox", "rect", "roundrect", "oval", "line", "group",
        "polyline", "arc", "curve"};
    std::uint32_t count = 0;
    // The scanner gives an end tag a depth one greater than its start tag. A drawing that starts
    // at depth 3 is stored as 4, and the end tag arriving with 4 closes it; stored depths are at
    // least 1, which frees 0 for "outside".
    std::uint64_t object_depth = 0, fallback_depth = 0;  // 0: outside one
    bool shape = false, vml_shape = false, image = false;
    RETURN_IF_ERROR(scan_template_xml(
        paragraph_markup, kDocumentPart, max_xml_depth, "XML depth in word/document.xml",
        [&](const XmlReader&, const Event& event, std::uint64_t depth) -> DocxResult<bool> {
            if (event.kind == EventKind::EndTag) {
                if (depth == fallback_depth) fallback_depth = 0;
                if (depth == object_depth) {
                    // The decision waits for the object's end, when its whole content is known. A
                    // pict with a shape and imagedata is a plain picture and not counted, the same
                    // without imagedata is, and a drawing with a wsp counts whether or not a
                    // picture is in it.
                    if (shape || (vml_shape && !image)) ++count;
                    object_depth = 0;
                }
                return true;
            }
            if (!is_tag(event)) return true;
            const std::string_view name = local_name(event.name);
            const bool start = event.kind == EventKind::StartTag;
            if (object_depth == 0) {
                // Only the outermost Fallback is remembered. A Choice with a wsp drawing and a
                // Fallback with its VML pict thus give 1, not 2.
                if (start && name == "Fallback" && fallback_depth == 0) fallback_depth = depth + 1;
                // The object stays open until its own end tag, and a drawing inside a text box is
                // seen only as content of the outer one. Empty tags are passed over, as they hold
                // nothing and would have no end tag to close them.
                if (start && fallback_depth == 0 && (name == "drawing" || name == "pict")) {
                    object_depth = depth + 1;
                    shape = vml_shape = image = false;
                }
                return true;
            }
            shape |= std::ranges::find(kShapes, name) != kShapes.end();
            vml_shape |= name == "shape";
            image |= name == "imagedata";
            return true;
        }));
    return count;
}

// For callers that have no parsed model. The anchors must come from this same document_xml, since
// their offsets are compared with the paragraphs'.
DocxResult<std::uint32_t> count_undrawn_shapes(std::string_view document_xml, const std::vector<TemplateAnchor>& anchors,
                                               const DocxLimits& limits) {
    ASSIGN_OR_RETURN(const auto model, parse_document_xml(document_xml, limits));
    return undrawn_shapes(document_xml, model, anchors, limits.max_xml_depth);
}

DocxDiagnostic undrawn_shapes_warning(std::uint32_t count) {
    return DocxDiagnostic{DocxSeverity::Warning, "TEMPLATE_SHAPES_NOT_ON_CANVAS", std::string(kDocumentPart),
                          "模板中的 " + std::to_string(count) + " 个图形或文本框在排版画布上不显示，导出的 Word 文件中保留",
                          std::nullopt};
}

// A document that states no page setup gives the struct's defaults, 11906 by 16838 twips with
// margins of 1440, and not an error.
DocxResult<TemplatePageSetupApi> read_page_setup(std::string_view document_xml, std::uint64_t max_xml_depth) {
    PageSetupReader reader;
    RETURN_IF_ERROR(scan_template_xml(
        document_xml, kDocumentPart, max_xml_depth, "XML depth in word/document.xml",
        [&](const XmlReader& xml, const Event& event, std::uint64_t) -> DocxResult<bool> {
            if (is_tag(event) && element_namespace(xml, event) == XmlNamespace::WordprocessingMl)
                RETURN_IF_ERROR(reader.element(xml, event));
            return true;
        },
        true));
    return reader.page;
}

// Copies the two rPr elements as raw markup and joins them. Which rPr is meant is decided by
// depth: only a direct child of the rPrDefault or style element counts, not one nested further
// down, such as that of a paragraph mark inside pPr.
DocxResult<std::string> read_default_run_properties(std::string_view styles_xml, const DocxLimits& limits) {
    constexpr std::string_view part = "word/styles.xml";
    enum class Holder { None, Defaults, DefaultStyle } holder = Holder::None;
    std::uint64_t holder_depth = 0;
    std::optional<std::uint64_t> copy_start;
    std::string defaults, style;
    RETURN_IF_ERROR(scan_template_xml(
        styles_xml, part, limits.max_xml_depth, "XML depth in word/styles.xml",
        [&](const XmlReader& reader, const Event& event, std::uint64_t depth) -> DocxResult<bool> {
            // Empty tags are skipped here, so an rPr without content adds nothing to the result.
            if (event.kind != EventKind::StartTag && event.kind != EventKind::EndTag) return true;
            if (element_namespace(reader, event) != XmlNamespace::WordprocessingMl) return true;
            const std::string_view name = local_name(event.name);
            if (event.kind == EventKind::EndTag) {
                // With a style starting at depth 1, its rPr starts at 2 and ends at 3, which is
                // holder_depth + 2, and the style itself ends at 2, which is holder_depth + 1.
                if (holder != Holder::None && name == "rPr" && copy_start && depth == holder_depth + 2) {
                    auto& into = holder == Holder::Defaults ? defaults : style;
                    // The first non-empty copy wins. It runs from the start tag to the end of the
                    // end tag, so the result is a complete element.
                    if (into.empty()) into = styles_xml.substr(*copy_start, event.end - *copy_start);
                    copy_start.reset();
                }
                if (holder != Holder::None && depth == holder_depth + 1) holder = Holder::None;
                return true;
            }
            if (holder == Holder::None && name == "rPrDefault") {
                holder = Holder::Defaults;
                holder_depth = depth;
            } else if (holder == Holder::None && name == "style") {
                ASSIGN_OR_RETURN(const auto type, find_attribute(reader, event, "type", XmlNamespace::WordprocessingMl, part));
                ASSIGN_OR_RETURN(const auto by_default,
                                 find_attribute(reader, event, "default", XmlNamespace::WordprocessingMl, part));
                // Only the paragraph style marked as default is wanted, and a default attribute
                // whose text means off does not mark one. Once a copy has been made, later styles
                // are passed over.
                if (type == "paragraph" && by_default && !is_off_text(*by_default) && style.empty()) {
                    holder = Holder::DefaultStyle;
                    holder_depth = depth;
                }
            } else if (holder != Holder::None && name == "rPr" && depth == holder_depth + 1) {
                copy_start = event.start;
            }
            return true;
        }));
    // The order carries the precedence: a reader that takes the first match finds the style's size
    // before that of the document defaults.
    return style + defaults;
}

DocxResult<TemplateLayoutPreview> build_template_layout_preview(ByteView package_bytes, const DocxLimits& limits) {
    auto inspected = inspect_configurable_template(package_bytes, limits);
    if (!inspected) return std::unexpected(std::move(inspected.error()));
    // A view into the inspected result, which has to stay alive to the end of this function; the
    // model's and the anchors' offsets refer to these bytes.
    const std::string_view document = base::as_text(*inspected->document_xml);
    ASSIGN_OR_RETURN(const auto model, parse_document_xml(document, limits));
    TemplateLayoutPreview preview;
    ASSIGN_OR_RETURN(preview.page, read_page_setup(document, limits.max_xml_depth));
    ASSIGN_OR_RETURN(preview.blocks, collect_layout_blocks(document, model, inspected->anchors, preview.page, limits));
    ASSIGN_OR_RETURN(preview.undrawn_shapes, undrawn_shapes(document, model, inspected->anchors, limits.max_xml_depth));

    auto reader = ZipReader::open(base::zip::span_source(package_bytes));
    if (!reader) return std::unexpected(from_zip_error(reader.error()));
    std::optional<std::string> theme, styles;
    std::vector<std::string> headers_and_footers;
    for (std::size_t index = 0; index < reader->entries().size(); ++index) {
        // Each entry is opened, also those not read below, so a package with one that cannot be
        // opened is refused as a whole.
        if (auto opened = reader->open_entry(index); !opened) return std::unexpected(from_zip_error(opened.error()));
        const std::string& name = reader->entries()[index].name;
        // The three prefixes below are 11 characters long and the styles name is longer, so a
        // shorter name cannot match.
        if (name.size() < 11 || !name.ends_with(".xml")) continue;
        // The first theme part in archive order is used.
        if (name.starts_with("word/theme/") && !theme) theme = name;
        if (name == "word/styles.xml") styles = name;
        if (name.starts_with("word/header") || name.starts_with("word/footer")) headers_and_footers.push_back(name);
    }
    // A package without a theme or styles part still gives a preview, with the matching fields
    // left empty.
    if (theme) {
        ASSIGN_OR_RETURN(const Bytes bytes, read_part_with_limit(*reader, *theme, limits.max_xml_part_bytes));
        RETURN_IF_ERROR(read_theme_fonts(base::as_text(bytes), *theme, limits, preview.font_theme));
    }
    if (styles) {
        ASSIGN_OR_RETURN(const Bytes bytes, read_part_with_limit(*reader, *styles, limits.max_xml_part_bytes));
        ASSIGN_OR_RETURN(preview.default_run_properties, read_default_run_properties(base::as_text(bytes), limits));
    }
    attach_table_pictures(package_bytes, document, limits, preview.blocks);
    // Gathered over all headers and footers together, so a page field in a header and a total in a
    // footer make one pattern.
    bool page = false, total = false;
    for (const auto& part : headers_and_footers) {
        ASSIGN_OR_RETURN(const Bytes bytes, read_part_with_limit(*reader, part, limits.max_xml_part_bytes));
        ASSIGN_OR_RETURN(const auto words, field_words(base::as_text(bytes), part, limits));
        for (const auto& word : words) {
            // Whole words are compared, so PAGEREF does not pass for PAGE.
            page |= word == "PAGE";
            total |= word == "NUMPAGES" || word == "SECTIONPAGES";
        }
    }
    // A total alone is enough for the longer pattern. Without either field the format stays empty;
    // the names in braces are left in the text as placeholders.
    if (total)
        preview.page_number_format = "第 {pageNo} 页，共 {pageCount} 页";
    else if (page)
        preview.page_number_format = "第 {pageNo} 页";
    return preview;
}

}  // namespace kevrano::docx
