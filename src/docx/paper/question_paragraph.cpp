/*
 * Writes one paragraph of question content as a WordprocessingML string, taking the runs in order
 * and appending the markup of each. Text goes to write_text_run and formulas to latex_to_omml; a
 * picture is looked up by resource id, sized in pixels, then fitted in EMU to the room given in
 * the counters. The same counters passed from call to call let drawing ids and the replacement
 * count run on between paragraphs. A picture with no relationship ends the call with an error in
 * place of a paragraph.
 */
#include "docx/paper/question_paragraph.hpp"

#include <algorithm>
#include <limits>

#include "docx/paper/latex_omml.hpp"

namespace kevrano::docx {
namespace {

// Bounds both sides before the EMU arithmetic: 2000 pixels are 19,050,000 EMU, so the products in
// image_extent stay far inside 64 bits.
constexpr std::uint32_t kMaxPixels = 2000;
// An inch is 914400 EMU, 1440 twips or 96 pixels, hence 9525 EMU per pixel and 635 per twip.
constexpr std::uint64_t kEmuPerPixel = 9525;
constexpr std::uint64_t kEmuPerTwip = 635;
constexpr std::string_view kMathStart = "<m:oMath>";
constexpr std::string_view kMathStartDeclared =
    "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">";

std::uint32_t clamp_pixels(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(value, 1, kMaxPixels));
}

// Width and height in pixels: given values win; a missing height keeps the picture's proportions,
// and a size past the cap shrinks as a whole.
std::pair<std::uint32_t, std::uint32_t> image_pixels(const ImageRun& image, const ExportImageRelationship& relation) {
    // A recorded size of 0 counts as 1, since intrinsic_w is a divisor below.
    const std::uint64_t intrinsic_w = std::max<std::uint32_t>(relation.width_px, 1);
    const std::uint64_t intrinsic_h = std::max<std::uint32_t>(relation.height_px, 1);
    const std::uint64_t width = std::max<std::uint64_t>(image.width_px.value_or(static_cast<std::uint32_t>(intrinsic_w)), 1);
    // A 600 by 400 picture with a given width of 300 gets the height 300 * 400 / 600 = 200.
    const std::uint64_t height =
        std::max<std::uint64_t>(image.height_px ? *image.height_px : width * intrinsic_h / intrinsic_w, 1);
    const std::uint64_t larger = std::max(width, height);
    if (larger <= kMaxPixels) return {clamp_pixels(width), clamp_pixels(height)};
    // 4000 by 1000 becomes 2000 by 500; for 4000 by 1 the height rounds down to 0 and clamp_pixels
    // lifts it to 1.
    return {clamp_pixels(width * kMaxPixels / larger), clamp_pixels(height * kMaxPixels / larger)};
}

// The drawn size in EMU: a picture wider or taller than the room it stands in shrinks to it,
// its proportions kept.
std::pair<std::uint64_t, std::uint64_t> image_extent(const ImageRun& image, const ExportImageRelationship& relation,
                                                     const DocumentCounters& room) {
    const auto [width, height] = image_pixels(image, relation);
    std::uint64_t cx = width * kEmuPerPixel, cy = height * kEmuPerPixel;
    const std::uint64_t room_x = std::uint64_t{room.text_width_twips} * kEmuPerTwip;
    const std::uint64_t room_y = std::uint64_t{room.text_height_twips} * kEmuPerTwip;
    // 800 by 600 pixels are 7,620,000 by 5,715,000 EMU; in a room of 9000 twips (5,715,000 EMU)
    // the height becomes 4,286,250. cy is set first because it needs the old cx.
    if (room_x != 0 && cx > room_x) {
        cy = std::max<std::uint64_t>(cy * room_x / cx, 1);
        cx = room_x;
    }
    // Starts from the size the width step left and can only narrow it, so the result still fits
    // the width.
    if (room_y != 0 && cy > room_y) {
        cx = std::max<std::uint64_t>(cx * room_y / cy, 1);
        cy = room_y;
    }
    return {cx, cy};
}

std::string drawing_run(const ImageRun& image, const ExportImageRelationship& relation, DocumentCounters& counters) {
    const auto [extent_x, extent_y] = image_extent(image, relation, counters);
    const std::string cx = std::to_string(extent_x), cy = std::to_string(extent_y);
    // Both wp:docPr and pic:cNvPr of this picture take this id; the counter then moves on and
    // stops at its maximum instead of wrapping to 0.
    const std::string id = std::to_string(counters.drawing);
    if (counters.drawing != std::numeric_limits<std::uint32_t>::max()) ++counters.drawing;
    // Escaped once though written twice, so a character XML cannot carry adds one to the count,
    // not two.
    const std::string name = escape_xml_attribute(image.alt, counters.replaced);
    const std::string rid = escape_xml_attribute(relation.relationship_id, counters.replaced);
    return "<qvn:r><qvn:drawing><wp:inline xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "wordprocessingDrawing\" distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" +
           cx + "\" cy=\"" + cy + "\"/><wp:docPr id=\"" + id + "\" name=\"" + name +
           "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
           "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"" +
           id + "\" name=\"" + name +
           "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:embed=\"" +
           rid +
           "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
           "<a:ext cx=\"" +
           cx + "\" cy=\"" + cy +
           "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData>"
           "</a:graphic></wp:inline></qvn:drawing></qvn:r>";
}

// A coloured formula carries Word's run properties, in the paragraph's own namespace.
std::string formula(std::string_view namespace_uri, std::string_view latex) {
    std::string omml = latex_to_omml(latex);
    std::string start(kMathStartDeclared);
    // size() - 1 is the place just before the closing angle bracket, so the declaration lands
    // inside the start tag.
    if (omml.find("<w:") != std::string::npos)
        start.insert(start.size() - 1, " xmlns:w=\"" + std::string(namespace_uri) + "\"");
    // The formula declares the prefix m on its own start tag, because the paragraph around it
    // declares only qvn.
    if (const auto at = omml.find(kMathStart); at != std::string::npos) omml.replace(at, kMathStart.size(), start);
    return omml;
}

}  // namespace

DocxResult<std::string> write_question_paragraph(std::string_view namespace_uri, std::string_view prefix,
                                                 const std::vector<RichRun>& inlines, const ExportParagraphStyle* style,
                                                 const ExportImageRelationships& images, DocumentCounters& counters) {
    std::string out = "<qvn:p xmlns:qvn=\"";
    out += namespace_uri;
    out += "\">";
    // Paragraph properties have to be the first child of the paragraph, ahead of the runs.
    if (style != nullptr) out += style->paragraph_properties;
    if (!prefix.empty()) out += write_text_run(prefix, nullptr, style, counters.replaced);
    for (const RichRun& item : inlines) {
        if (const auto* text = std::get_if<TextRun>(&item)) {
            out += write_text_run(text->text, &text->style, style, counters.replaced);
        } else if (const auto* math = std::get_if<FormulaRun>(&item)) {
            out += formula(namespace_uri, math->latex);
        } else if (const auto* image = std::get_if<ImageRun>(&item)) {
            const auto found = images.find(image->resource_id);
            // The unfinished paragraph is dropped, but the counters keep what the earlier runs
            // added.
            if (found == images.end())
                return std::unexpected(DocxPackageError::rejected({DocxDiagnostic::error(
                    "PAPER_EXPORT_IMAGE_RELATIONSHIP_MISSING", std::string("word/document.xml"),
                    "managed image " + image->resource_id + " has no generated DOCX relationship")}));
            out += drawing_run(*image, found->second, counters);
        } else {
            out += "<qvn:r><qvn:br/></qvn:r>";
        }
    }
    out += "</qvn:p>";
    return out;
}

}  // namespace kevrano::docx
