/*
 * Reads one paragraph's XML and extracts an anchored drawing's size, page position, vertical line
 * and text-box lines. read_side_seal_drawing wraps the fragment in a root element, lets SealReader
 * walk it event by event, and then asks it for a record. The reader stamps what it opens with the
 * element's depth and matches end tags against that depth. Shapes, lines and runs are gathered
 * separately and merged into a shared result as they close. Numbers that cannot be used become
 * empty optionals rather than errors.
 */
#include "docx/template_config/side_seal.hpp"

#include <charconv>
#include <limits>

#include "base/unicode_text.hpp"
#include "docx/document.hpp"
#include "docx/safe_xml.hpp"
#include "docx/template_config/body.hpp"

namespace kevrano::docx {

namespace {

constexpr std::string_view kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr std::string_view kWpg = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
constexpr std::string_view kWps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

enum class Ns { W, Wp, Wpg, Wps, A, Other };

Ns namespace_of(const XmlReader& reader, const Event& tag) {
    const auto resolved = reader.resolve_element(tag.name);
    if (resolved.kind == base::xml::NameResolution::Kind::Bound) {
        if (resolved.uri == kWp) return Ns::Wp;
        if (resolved.uri == kWpg) return Ns::Wpg;
        if (resolved.uri == kWps) return Ns::Wps;
    }
    switch (namespace_kind(resolved)) {
        case XmlNamespace::WordprocessingMl:
            return Ns::W;
        case XmlNamespace::DrawingMl:
            return Ns::A;
        default:
            return Ns::Other;
    }
}

// A context opened by one element and left by its own end tag.
struct Context {
    std::optional<std::uint64_t> depth;
    bool open() const { return depth.has_value(); }
};

// Attributes of one wsp, kept until its end tag because only the full set tells a vertical line
// from other shapes.
struct Shape {
    std::uint64_t depth = 0;
    std::optional<std::int64_t> x, cx, cy;
    std::optional<std::uint64_t> line_width;
    std::optional<std::string> geometry, dash, vert;
    bool has_text_box = false;
};

struct Line {
    std::uint64_t depth = 0;
    std::optional<std::string> alignment;
    std::vector<TemplateSealRunApi> runs;
    Context properties;
};

struct Run {
    std::uint64_t depth = 0;
    TemplateSealRunApi run;
    Context text;
};

// Good for a single paragraph: read() fills the members and nothing resets them. Call record()
// only after read() has succeeded.
class SealReader {
public:
    SealReader(std::uint64_t max_depth) : max_depth_(max_depth) {}

    DocxResult<void> read(std::string_view xml) {
        XmlReader reader(xml);
        for (;;) {
            auto event = reader.next();
            if (!event)
                return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), reader.error_position(),
                                                             std::move(event.error().message)));
            switch (event->kind) {
                case EventKind::End:
                    return {};
                case EventKind::Doctype:
                    return std::unexpected(DocxPackageError::xml(std::string(kDocumentPart), event->start,
                                                                 "DOCTYPE declarations are not allowed"));
                case EventKind::StartTag:
                case EventKind::EmptyTag: {
                    // Checked before the element is handled, empty tags included. With a limit of
                    // 5, a tag met while five elements are open is refused as depth 6.
                    if (depth_ + 1 > max_depth_)
                        return std::unexpected(
                            DocxPackageError::limit("XML depth in side-seal drawing", max_depth_, depth_ + 1));
                    RETURN_IF_ERROR(open(reader, *event, depth_ + 1));
                    if (event->kind == EventKind::StartTag) ++depth_;
                    break;
                }
                case EventKind::EndTag:
                    // Runs before the decrement so that depth_ still equals the value open()
                    // received: an element opened at depth 5 also closes at 5.
                    close(reader, *event);
                    if (depth_ > 0) --depth_;
                    break;
                case EventKind::Text:
                case EventKind::CData:
                    RETURN_IF_ERROR(text(*event));
                    break;
                default:
                    break;
            }
        }
    }

    std::optional<TemplateSideSealApi> record(std::uint64_t paragraph_index, std::uint32_t margin_left,
                                              std::uint32_t margin_top) const {
        // Without a non-zero extent there is no record, which is also the outcome for a paragraph
        // with no anchored drawing.
        if (!extent_cx_ || !extent_cy_ || *extent_cx_ == 0 || *extent_cy_ == 0) return std::nullopt;
        TemplateSideSealApi seal = result_;
        seal.width_emu = *extent_cx_;
        seal.height_emu = *extent_cy_;
        seal.page_x_emu =
            seal_page_position(seal.horizontal_relative_from, seal.horizontal_offset_emu, margin_left, true,
                               paragraph_index);
        seal.page_y_emu =
            seal_page_position(seal.vertical_relative_from, seal.vertical_offset_emu, margin_top, false,
                               paragraph_index);
        // Converts the line's x from the group's child coordinates to EMU from the drawing's left
        // edge. With a child offset of 100, a child extent of 2000 and a width of 1000000 EMU, a
        // raw x of 600 gives (600 - 100) * 1000000 / 2000 = 250000. Requiring a positive extent
        // rules out division by zero.
        if (line_raw_x_ && child_offset_x_ && child_extent_cx_ && *child_extent_cx_ > 0) {
            const __int128 scaled = static_cast<__int128>(*line_raw_x_ - *child_offset_x_) *
                                    static_cast<__int128>(seal.width_emu) / *child_extent_cx_;
            // The product may need more than 64 bits, hence the 128-bit type above; a quotient
            // that does not fit int64 leaves line_x_emu unset.
            if (scaled >= std::numeric_limits<std::int64_t>::min() &&
                scaled <= std::numeric_limits<std::int64_t>::max())
                seal.line_x_emu = static_cast<std::int64_t>(scaled);
        }
        return seal;
    }

private:
    // Serves prefixed attributes such as w:val as well as bare ones such as cx, so no particular
    // namespace is asked for.
    DocxResult<std::optional<std::string>> attribute(const XmlReader& r, const Event& e, std::string_view name) {
        return find_attribute(r, e, name, XmlNamespace::Any, kDocumentPart);
    }
    // Text that is not a valid number gives an empty optional, just like a missing attribute; only
    // a failed lookup becomes an error.
    DocxResult<std::optional<std::int64_t>> i64(const XmlReader& r, const Event& e, std::string_view name) {
        ASSIGN_OR_RETURN(auto value, attribute(r, e, name));
        return value ? parse_i64_text(*value) : std::nullopt;
    }
    DocxResult<std::optional<std::uint64_t>> u64(const XmlReader& r, const Event& e, std::string_view name) {
        ASSIGN_OR_RETURN(auto value, attribute(r, e, name));
        return value ? parse_u64_text(*value) : std::nullopt;
    }

    DocxResult<void> open(const XmlReader& r, const Event& e, std::uint64_t depth) {
        const Ns ns = namespace_of(r, e);
        const std::string_view name = local_name(e.name);
        if (ns == Ns::Wp) {
            if (name == "anchor") anchor_.depth = depth;
            // Extent and position count only inside an anchor, so an inline drawing leaves the
            // extent empty and yields no record.
            if (anchor_.open()) {
                if (name == "extent") {
                    ASSIGN_OR_RETURN(extent_cx_, u64(r, e, "cx"));
                    ASSIGN_OR_RETURN(extent_cy_, u64(r, e, "cy"));
                } else if (name == "positionH") {
                    ASSIGN_OR_RETURN(result_.horizontal_relative_from, attribute(r, e, "relativeFrom"));
                    position_h_.depth = depth;
                } else if (name == "positionV") {
                    ASSIGN_OR_RETURN(result_.vertical_relative_from, attribute(r, e, "relativeFrom"));
                    position_v_.depth = depth;
                } else if (name == "posOffset") {
                    // posOffset has the same name on both axes; the enclosing position element
                    // decides which offset its text will fill.
                    if (position_h_.open())
                        target_ = Target::Horizontal;
                    else if (position_v_.open())
                        target_ = Target::Vertical;
                }
            }
        } else if (ns == Ns::Wpg && name == "grpSpPr") {
            // chOff and chExt are taken only while this context is open, which separates the
            // group's own coordinate system from its shapes' transforms.
            group_.depth = depth;
        } else if (ns == Ns::Wps && name == "wsp") {
            shape_.emplace();
            shape_->depth = depth;
        } else if (ns == Ns::Wps && shape_ && name == "txbx") {
            shape_->has_text_box = true;
        } else if (ns == Ns::Wps && shape_ && name == "bodyPr") {
            ASSIGN_OR_RETURN(auto vert, attribute(r, e, "vert"));
            if (vert) shape_->vert = std::move(vert);
        } else if (ns == Ns::A) {
            RETURN_IF_ERROR(open_drawing(r, e, name));
        } else if (ns == Ns::W) {
            RETURN_IF_ERROR(open_text(r, e, name, depth));
        }
        return {};
    }

    DocxResult<void> open_drawing(const XmlReader& r, const Event& e, std::string_view name) {
        if (group_.open() && !shape_) {
            if (name == "chExt") {
                ASSIGN_OR_RETURN(child_extent_cx_, i64(r, e, "cx"));
            } else if (name == "chOff") {
                ASSIGN_OR_RETURN(child_offset_x_, i64(r, e, "x"));
            }
        }
        if (!shape_) return {};
        if (name == "ln") {
            ASSIGN_OR_RETURN(shape_->line_width, u64(r, e, "w"));
        } else if (name == "prstDash") {
            ASSIGN_OR_RETURN(shape_->dash, attribute(r, e, "val"));
        } else if (name == "prstGeom") {
            ASSIGN_OR_RETURN(shape_->geometry, attribute(r, e, "prst"));
        } else if (name == "ext" && !shape_->cx) {
            // Once cx is known, a later ext is ignored. DrawingML also uses that name for
            // extension-list entries, which must not overwrite the shape's size.
            ASSIGN_OR_RETURN(shape_->cx, i64(r, e, "cx"));
            ASSIGN_OR_RETURN(shape_->cy, i64(r, e, "cy"));
        } else if (name == "off" && !shape_->x) {
            ASSIGN_OR_RETURN(shape_->x, i64(r, e, "x"));
        }
        return {};
    }

    DocxResult<void> open_text(const XmlReader& r, const Event& e, std::string_view name, std::uint64_t depth) {
        if (name == "txbxContent") {
            text_box_.depth = depth;
        } else if (name == "p" && text_box_.open() && !line_) {
            line_.emplace();
            line_->depth = depth;
        } else if (name == "pPr" && line_ && !line_->properties.open()) {
            line_->properties.depth = depth;
        } else if (name == "jc" && line_ && line_->properties.open()) {
            ASSIGN_OR_RETURN(line_->alignment, attribute(r, e, "val"));
        } else if (name == "r" && line_ && !line_->properties.open() && !run_) {
            // Formatting of the paragraph mark sits in pPr, outside any run, so a u or sz found
            // there changes nothing.
            run_.emplace();
            run_->depth = depth;
        } else if (name == "u" && run_) {
            auto value = attribute(r, e, "val");
            if (!value) return std::unexpected(std::move(value.error()));
            // A u element without a value counts as underlined, as does one with single; none,
            // off, 0 and false turn it off.
            run_->run.underline = !*value || !is_off_text(**value);
        } else if (name == "sz" && run_) {
            ASSIGN_OR_RETURN(auto value, attribute(r, e, "val"));
            // A negative, malformed or more than 32-bit value clears the size instead of failing
            // the read. A value of 21 is kept as 21 half-points, or 10.5 points.
            const auto parsed = value && !value->starts_with('-') ? parse_u64_text(*value) : std::nullopt;
            run_->run.size_half_points = parsed && *parsed <= UINT32_MAX
                                             ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*parsed))
                                             : std::nullopt;
        } else if (name == "t" && run_ && e.kind == EventKind::StartTag) {
            // An empty t has no text and no end tag to close the context, so only a start tag
            // opens it.
            run_->text.depth = depth;
        }
        return {};
    }

    // Comparing depths keeps a nested element of the same name from closing the outer context. A
    // closed context never matches, as an empty optional is unequal to any number.
    static bool closes(Context& context, std::uint64_t depth) {
        if (context.depth != depth) return false;
        context.depth.reset();
        return true;
    }

    void close(const XmlReader& r, const Event& e) {
        const Ns ns = namespace_of(r, e);
        const std::string_view name = local_name(e.name);
        const std::uint64_t depth = depth_;
        if (ns == Ns::W) {
            if (name == "t" && run_) closes(run_->text, depth);
            if (name == "r" && run_ && run_->depth == depth) {
                // Runs without text are dropped here and lines without runs below, so blank
                // paragraphs add no line to the result.
                if (!run_->run.text.empty() && line_) line_->runs.push_back(std::move(run_->run));
                run_.reset();
            }
            if (name == "pPr" && line_) closes(line_->properties, depth);
            if (name == "p" && line_ && line_->depth == depth) {
                if (!line_->runs.empty())
                    result_.lines.push_back({std::move(line_->alignment), std::move(line_->runs)});
                line_.reset();
            }
            if (name == "txbxContent") closes(text_box_, depth);
        } else if (ns == Ns::Wps && name == "wsp" && shape_ && shape_->depth == depth) {
            close_shape();
        } else if (ns == Ns::Wpg && name == "grpSpPr") {
            closes(group_, depth);
        } else if (ns == Ns::Wp) {
            if (name == "positionH") closes(position_h_, depth);
            if (name == "positionV") closes(position_v_, depth);
            if (name == "posOffset") target_ = Target::None;
            if (name == "anchor") closes(anchor_, depth);
        }
    }

    void close_shape() {
        // Direction comes only from shapes with a text box; a later one replaces the value of an
        // earlier one.
        if (shape_->has_text_box && shape_->vert) result_.text_direction = shape_->vert;
        // A line is vertical when it has height but no width: cx 0 with cy 9000000 qualifies, cx 5
        // does not, and a missing cx is treated as 0. Of several such lines, the last one closed
        // is kept.
        const bool vertical_line =
            shape_->geometry == "line" && shape_->cy && *shape_->cy >= 1 && (!shape_->cx || *shape_->cx == 0);
        if (vertical_line) {
            line_raw_x_ = shape_->x;
            result_.line_width_emu = shape_->line_width;
            result_.line_dash = shape_->dash;
        }
        shape_.reset();
    }

    DocxResult<void> text(const Event& e) {
        const bool cdata = e.kind == EventKind::CData;
        // Offset text is handled first and never reaches a run. White space around it is trimmed,
        // and text that is not a number leaves the offset as it was.
        if (target_ != Target::None) {
            if (cdata) return {};
            auto decoded = base::xml::decode_text(e.content, e.start);
            if (!decoded) return std::unexpected(reader_error(decoded.error(), kDocumentPart));
            const auto value = parse_i64_text(base::trim_unicode_white_space(*decoded));
            if (value)
                (target_ == Target::Horizontal ? result_.horizontal_offset_emu : result_.vertical_offset_emu) = value;
            return {};
        }
        if (run_ && run_->text.open()) {
            if (cdata) {
                // CDATA is literal by definition, so entity references are decoded only in
                // ordinary text.
                run_->run.text.append(e.content);
                return {};
            }
            auto decoded = base::xml::decode_text(e.content, e.start);
            if (!decoded) return std::unexpected(reader_error(decoded.error(), kDocumentPart));
            run_->run.text += *decoded;
        }
        return {};
    }

    enum class Target { None, Horizontal, Vertical };

    std::uint64_t max_depth_;
    std::uint64_t depth_ = 0;
    Context anchor_, position_h_, position_v_, group_, text_box_;
    Target target_ = Target::None;
    std::optional<Shape> shape_;
    std::optional<Line> line_;
    std::optional<Run> run_;
    std::optional<std::uint64_t> extent_cx_, extent_cy_;
    // Inputs for the line position, held apart from result_ because the scaling in record() also
    // needs the drawing's extent.
    std::optional<std::int64_t> child_offset_x_, child_extent_cx_, line_raw_x_;
    TemplateSideSealApi result_;
};

// Accepts an optional sign followed by digits and nothing else: "+12" gives 12, while "+", "--5",
// " 5" and values beyond the range of T give an empty optional.
template <class T>
std::optional<T> parse_signed_digits(std::string_view text, bool minus_allowed) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        if (negative && !minus_allowed) return std::nullopt;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars takes no leading plus, so the sign was stripped and only a minus is put back.
    // Parsing the minus together with the digits admits the smallest int64 value, whose magnitude
    // alone would overflow.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    T value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace

bool is_off_text(std::string_view text) { return text == "0" || text == "off" || text == "none" || text == "false"; }

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
    return parse_signed_digits<std::int64_t>(text, true);
}
std::optional<std::uint64_t> parse_u64_text(std::string_view text) {
    return parse_signed_digits<std::uint64_t>(text, false);
}

// Gives the distance from the page edge in EMU, or nothing when the reference point cannot be
// worked out from the page margin alone.
std::optional<std::int64_t> seal_page_position(const std::optional<std::string>& relative_from,
                                               std::optional<std::int64_t> offset, std::uint32_t margin_twips,
                                               bool horizontal, std::uint64_t paragraph_index) {
    if (!relative_from || !offset) return std::nullopt;
    // A twip is 635 EMU: a margin of 1440 twips is 914400 EMU, so an offset of -457200 from the
    // margin lands 457200 from the page edge.
    const std::int64_t margin = static_cast<std::int64_t>(margin_twips) * 635;
    const std::string& from = *relative_from;
    if (from == "page") return offset;
    // A column is treated as starting at the page margin.
    if (from == "margin" || from == "column") return *offset + margin;
    // The leftMargin and topMargin areas begin at the page edge, so the offset already is the page
    // position; each counts on its own axis only.
    if (from == "leftMargin") return horizontal ? offset : std::nullopt;
    if (from == "topMargin") return horizontal ? std::nullopt : offset;
    // Only the first paragraph can be placed without laying out the text: it is taken to start at
    // the top margin. For later ones the position stays unknown.
    if (from == "paragraph" && !horizontal && paragraph_index == 0) return *offset + margin;
    return std::nullopt;
}

DocxResult<std::optional<TemplateSideSealApi>> read_side_seal_drawing(std::string_view paragraph_xml,
                                                                      std::uint64_t paragraph_index,
                                                                      std::uint32_t margin_left_twips,
                                                                      std::uint32_t margin_top_twips,
                                                                      std::uint64_t max_xml_depth) {
    // The fragment may use prefixes declared outside it, so the root binds the five this reader
    // looks for. The root also adds one level that counts towards max_xml_depth.
    std::string wrapped = "<root xmlns:w=\"" + std::string(kTransitionalWordNamespace) + "\" xmlns:wp=\"" +
                          std::string(kWp) + "\" xmlns:a=\"" + std::string(kA) + "\" xmlns:wpg=\"" +
                          std::string(kWpg) + "\" xmlns:wps=\"" + std::string(kWps) + "\">";
    wrapped.append(paragraph_xml);
    wrapped.append("</root>");
    SealReader reader(max_xml_depth);
    // Malformed XML or excess depth is an error, whereas a readable paragraph without a usable
    // drawing succeeds with an empty optional.
    RETURN_IF_ERROR(reader.read(wrapped));
    return reader.record(paragraph_index, margin_left_twips, margin_top_twips);
}

}  // namespace kevrano::docx
