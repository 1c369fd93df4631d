/*
 * Reads the main part of a Word package in one forward pass and builds a model of its paragraphs,
 * outermost tables and formulas, with a tally of what its text boxes hold. Package entry points
 * check the archive's size, open and validate it, extract the XML and pass it to the parser, then
 * add the package's own non-error diagnostics to the result. The parser turns reader events into
 * state changes: depth counters decide whether text counts, while reused buffers collect the open
 * paragraph. Every start tag pushes one entry on a stack that its end tag pops, so both handlers
 * must test text boxes, formulas and ordinary content in the same order. The first failure ends
 * the parse and no partial document is returned.
 */
#include "docx/document.hpp"

#include "base/unicode_text.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/validation.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

// The position is a byte offset into the document part, the same measure that the reader's events
// carry in start and end.
DocxPackageError fault(std::uint64_t position, std::string message) {
    return DocxPackageError::xml(std::string(kDocumentPart), position, std::move(message));
}

// Stops at zero: these counters are unsigned, and a wrap to the largest value would make every
// later "depth > 0" test true.
void dec(std::uint64_t& depth) {
    if (depth > 0) --depth;
}

// The elements the model reacts to, named once per tag so that end tags and the branches below
// compare small integers rather than names.
enum class Element : std::uint8_t {
    // Also pushed for tags inside a text box or formula that were not looked up, so an Other on
    // the stack may stand for a w:p or w:tbl whose end tag must change nothing.
    Other,
    Fallback,  // mc:Fallback, the copy of an mc:AlternateContent for older readers
    Paragraph,
    Text,
    Table,
    Row,
    Cell,
    Deleted,  // w:del and w:moveFrom
    Instruction,
    Tabs,
    AltChunk,
    Document,
    TextBox,
    Break,  // w:br and w:cr
    Tab,
    SoftHyphen,
    NoBreakHyphen,
    Math,
    MathPara,
};

// Branches on the length first, so most names are settled without comparing text. A name added
// here must stand under its exact byte length: "tbl" is tested under 3, and under any other case
// it would never match.
Element wordprocessing_element(std::string_view name) {
    switch (name.size()) {
        case 1:
            return name[0] == 'p' ? Element::Paragraph : name[0] == 't' ? Element::Text : Element::Other;
        case 2:
            if (name == "tr") return Element::Row;
            if (name == "tc") return Element::Cell;
            if (name == "br" || name == "cr") return Element::Break;
            return Element::Other;
        case 3:
            if (name == "tbl") return Element::Table;
            if (name == "del") return Element::Deleted;
            if (name == "tab") return Element::Tab;
            return Element::Other;
        case 4:
            return name == "tabs" ? Element::Tabs : Element::Other;
        case 8:
            if (name == "moveFrom") return Element::Deleted;
            if (name == "altChunk") return Element::AltChunk;
            if (name == "document") return Element::Document;
            return Element::Other;
        case 9:
            return name == "instrText" ? Element::Instruction : Element::Other;
        case 10:
            return name == "softHyphen" ? Element::SoftHyphen : Element::Other;
        case 11:
            return name == "txbxContent" ? Element::TextBox : Element::Other;
        case 13:
            return name == "noBreakHyphen" ? Element::NoBreakHyphen : Element::Other;
        default:
            return Element::Other;
    }
}

// The namespace is settled before the local name, because the two vocabularies share names: m:t
// inside a formula must not be taken for w:t, whose content is paragraph text.
Element classify(const XmlReader& reader, const Event& tag) {
    const XmlNamespace ns = element_namespace(reader, tag);
    if (ns == XmlNamespace::WordprocessingMl) return wordprocessing_element(local_name(tag.name));
    if (ns == XmlNamespace::OfficeMath) {
        const auto name = local_name(tag.name);
        if (name == "oMath") return Element::Math;
        if (name == "oMathPara") return Element::MathPara;
    }
    return Element::Other;
}

constexpr std::string_view kMarkupCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";

bool is_math_root(Element element) { return element == Element::Math || element == Element::MathPara; }

// The scalar count of text that needs no rewriting (valid UTF-8 without carriage returns).
std::optional<std::uint64_t> plain_text_scalars(std::string_view text) {
    // XML has a carriage return read as a line feed, so text holding one cannot be copied as it
    // stands. Nothing is returned for it, and the caller takes the decoding path.
    if (text.find('\r') != std::string_view::npos) return std::nullopt;
    return base::checked_code_point_count(text);
}

// Good for one run: finish() moves the document out. It keeps a view of the bytes and a reference
// to the limits, so both must outlive it, while the formulas it returns are copies.
class DocumentParser {
public:
    DocumentParser(std::string_view bytes, const DocxLimits& limits) : bytes_(bytes), limits_(limits), reader_(bytes) {
        open_.reserve(64);
    }

    DocxResult<DocxDocument> run() {
        // Checked before the first event is read. A part of exactly the limit passes.
        if (bytes_.size() > limits_.max_xml_part_bytes)
            return std::unexpected(
                DocxPackageError::limit(std::string(kDocumentPart), limits_.max_xml_part_bytes, bytes_.size()));
        // Left by a return alone: at the end event, at a document type declaration, or at the
        // first failure.
        while (true) {
            auto event = reader_.next();
            if (!event) return std::unexpected(reader_error(event.error(), kDocumentPart));
            // Handlers answer false after storing the failure: no result object per event.
            bool ok = true;
            switch (event->kind) {
                case EventKind::StartTag:
                    ok = start_tag(*event);
                    break;
                case EventKind::EndTag:
                    ok = end_tag(*event);
                    break;
                case EventKind::EmptyTag:
                    ok = empty_tag(*event);
                    break;
                case EventKind::Text:
                case EventKind::CData:
                    // Text that is not visible is dropped, including that of formulas, which
                    // survives in the raw XML kept for each one. Inside a text box it can still
                    // set a flag, unless it lies in the fallback copy, which would repeat the box.
                    if (visible()) ok = text(*event);
                    else if (text_box_depth_ > 0 && fallback_depth_ == 0) note_text_box_text(event->content);
                    break;
                case EventKind::Reference:
                    if (visible()) ok = reference(*event);
                    break;
                case EventKind::Doctype:
                    return std::unexpected(fault(event->start, std::string(kDoctypeRefused)));
                case EventKind::End:
                    return finish();
                default:
                    break;
            }
            // Dereferenced without a test, so a handler may answer false only through fail(),
            // which fills failure_ first.
            if (!ok) return std::unexpected(std::move(*failure_));
        }
    }

private:
    // Requiring an open w:t keeps out the whitespace between tags. Deleted text, field
    // instructions, formulas and text boxes are left out even when they contain a w:t.
    bool visible() const {
        return paragraph_open_ && t_depth_ > 0 && !math_ && text_box_depth_ == 0 && deleted_depth_ == 0 &&
               instruction_depth_ == 0;
    }
    DocxParagraph& paragraph() { return document_.paragraphs.back(); }
    void append(std::string_view text) { append(text, scalar_count(text)); }
    // The text and its count must grow together, as a formula's offset is taken from the count. It
    // counts Unicode scalars, not bytes: "é" in its composed form adds two bytes to the text and 1
    // here.
    void append(std::string_view text, std::uint64_t scalars) {
        text_ += text;
        paragraph_chars_ += scalars;
    }
    bool fail(DocxPackageError error) {
        failure_ = std::move(error);
        return false;
    }
    bool text(const Event& e) {
        // Most runs need no line-end rewriting: appended as they stand.
        if (const auto scalars = plain_text_scalars(e.content)) {
            append(e.content, *scalars);
            return true;
        }
        // Reached for text with a carriage return or without a valid scalar count. A decoding
        // error ends the parse.
        auto text = base::xml::decode_text(e.content, e.start);
        if (!text) return fail(reader_error(text.error(), kDocumentPart));
        append(*text);
        return true;
    }
    // Records that some box has text, not what it says. Indentation between the tags of a box must
    // not count, hence the search for a character other than whitespace.
    void note_text_box_text(std::string_view raw) {
        if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos) document_.text_boxes.text = true;
    }
    bool is_fallback(const Event& e) const {
        // The cheap comparison comes first, since this runs for nearly every start tag outside
        // formulas; the namespace is resolved just for the rare name that matches.
        if (local_name(e.name) != "Fallback") return false;
        const auto resolved = reader_.resolve_element(e.name);
        return resolved.kind == base::xml::NameResolution::Kind::Bound && resolved.uri == kMarkupCompatibility;
    }
    // Inside a text box: the outermost formulas are counted, nothing else is looked at.
    void text_box_start(const Event& e) {
        // While a formula is open, each start tag deepens the count and each end tag lowers it, so
        // an m:oMath within an m:oMathPara adds nothing: the pair counts as one formula.
        if (text_box_math_depth_ > 0) {
            ++text_box_math_depth_;
            return;
        }
        const auto name = local_name(e.name);
        if ((name == "oMath" || name == "oMathPara") && element_namespace(reader_, e) == XmlNamespace::OfficeMath) {
            // Set in a fallback too, though not tallied there, so that the end tags still balance.
            text_box_math_depth_ = 1;
            if (fallback_depth_ == 0) ++document_.text_boxes.formulas;
        }
    }
    bool reference(const Event& e) {
        auto c = decode_xml_reference(e.name, kDocumentPart, e.start);
        if (!c) return fail(std::move(c.error()));
        append(*c);
        return true;
    }

    void open_math(const Event& e, bool display) {
        // Depth starts at 1 for the root itself. An m:oMathPara that wraps an m:oMath goes 1, 2, 1
        // and closes on its own end tag, giving a single display formula.
        math_ = Math{e.start, 1, display, std::nullopt, std::nullopt};
        if (paragraph_open_) {
            math_->paragraph_index = document_.paragraphs.size() - 1;
            // Taken before the placeholder is added, so the offset is that of the placeholder
            // itself. After "ab" the formula has offset 2, U+FFFC fills that place, and the text
            // that follows starts at 3.
            math_->char_offset = paragraph_chars_;
            append("\xEF\xBF\xBC", 1);
        } else {
            document_.diagnostics.push_back(
                DocxDiagnostic{DocxSeverity::Warning, "DOCX_MATH_OUTSIDE_PARAGRAPH", std::string(kDocumentPart),
                               "an OMML expression occurs outside a Word paragraph", std::nullopt});
        }
    }
    void close_math(std::uint64_t end) {
        // The size before the push is the index the new formula is about to get, so this must stay
        // ahead of the push. A formula outside a paragraph is stored but linked to none.
        if (paragraph_open_) formula_indices_.push_back(document_.formulas.size());
        document_.formulas.push_back(OmmlExpression{math_->paragraph_index, math_->char_offset,
                                                    std::string(bytes_.substr(math_->start, end - math_->start)),
                                                    math_->start, end, math_->display});
        math_.reset();
    }
    bool open_paragraph(const Event& e) {
        // Paragraphs inside text boxes never come here, because start_tag returns earlier for
        // them. The refusal lets one set of buffers serve the whole document.
        if (paragraph_open_) return fail(fault(e.start, "nested w:p elements outside text boxes are not supported"));
        auto& p = document_.paragraphs.emplace_back();
        p.index = document_.paragraphs.size() - 1;
        p.start = e.start;
        paragraph_open_ = true;
        paragraph_chars_ = 0;
        return true;
    }
    // Runs while the paragraph is still the last in the document, since paragraph() fetches it by
    // that position.
    void close_paragraph(std::uint64_t end) {
        // The open paragraph grows in reused buffers and keeps exact-size copies of them.
        auto& p = paragraph();
        p.text.assign(text_);
        p.formula_indices.assign(formula_indices_.begin(), formula_indices_.end());
        text_.clear();
        formula_indices_.clear();
        p.end = end;
        // Depth above zero, not exactly one: a paragraph in a nested table is listed in the
        // enclosing cell of the outermost table.
        if (table_depth_ > 0 && cell_) cell_->push_back(p.index);
        paragraph_open_ = false;
    }

    bool start_tag(const Event& e) {
        // Tested before the push, so the stack never grows past the limit. With a limit of 100,
        // the hundredth open element is accepted and the next refused.
        if (open_.size() + 1 > limits_.max_xml_depth)
            return fail(
                DocxPackageError::limit("XML depth in word/document.xml", limits_.max_xml_depth, open_.size() + 1));
        // Inside a text box or a formula only a text box matters: most names need no lookup there.
        const bool enclosed = text_box_depth_ > 0 || math_;
        // txbxContent is still looked up when enclosed, because nested boxes must be counted for
        // their end tags to match, and a box within a formula suspends the formula's own depth
        // count.
        Element element = enclosed && local_name(e.name) != "txbxContent" ? Element::Other : classify(reader_, e);
        if (!math_ && text_box_math_depth_ == 0 && is_fallback(e)) {
            element = Element::Fallback;
            ++fallback_depth_;
        }
        // Pushed ahead of the early returns below: end_tag pops once for every end tag, whatever
        // state the parser is in.
        open_.push_back(element);
        // Comes before the depth is raised, so the tag that opens the outermost box is not itself
        // examined as box content.
        if (text_box_depth_ > 0) text_box_start(e);
        if (element == Element::TextBox) {
            ++text_box_depth_;
            return true;
        }
        // Tested before the formula. Tags of a box inside a formula therefore leave the formula's
        // depth alone, as end_tag does in turn.
        if (text_box_depth_ > 0) return true;
        if (math_) {
            ++math_->depth;
            return true;
        }
        switch (element) {
            case Element::Math:
            case Element::MathPara:
                open_math(e, element == Element::MathPara);
                break;
            case Element::Paragraph:
                return open_paragraph(e);
            case Element::Text:
                ++t_depth_;
                break;
            case Element::Table:
                // Only the outermost table is modelled. A nested one raises the depth, which makes
                // its rows and cells fail the "depth is 1" tests while the outer row and cell stay
                // open.
                if (table_depth_ == 0) {
                    table_ = DocxTable{};
                    table_->start = e.start;
                    table_depth_ = 1;
                } else {
                    ++table_depth_;
                }
                break;
            case Element::Row:
                if (table_depth_ == 1) row_.emplace();
                break;
            case Element::Cell:
                if (table_depth_ == 1) cell_.emplace();
                break;
            case Element::Deleted:
                ++deleted_depth_;
                break;
            case Element::Instruction:
                ++instruction_depth_;
                break;
            case Element::Tabs:
                ++tabs_depth_;
                break;
            case Element::AltChunk:
                return fail(fault(e.start, "w:altChunk is not allowed"));
            case Element::Document:
                root_seen_ = true;
                break;
            default:
                break;
        }
        return true;
    }

    bool end_tag(const Event& e) {
        // The reader has proved that this closes the element on top.
        const Element element = open_.back();
        open_.pop_back();
        if (element == Element::Fallback) dec(fallback_depth_);
        // Lowers the depth after testing it, so the end tag of the outermost box also returns here
        // and cannot close a formula or paragraph around the box.
        if (text_box_depth_ > 0) {
            if (text_box_math_depth_ > 0) --text_box_math_depth_;
            if (element == Element::TextBox) dec(text_box_depth_);
            return true;
        }
        if (math_) {
            // At depth 1 this is the formula's own end tag, and its end offset completes the byte
            // range that is copied.
            if (math_->depth >= 2)
                --math_->depth;
            else
                close_math(e.end);
            return true;
        }
        switch (element) {
            case Element::Paragraph:
                if (!paragraph_open_) return fail(fault(e.start, "w:p closing tag has no matching opening tag"));
                close_paragraph(e.end);
                break;
            case Element::Text:
                dec(t_depth_);
                break;
            case Element::Row:
                if (table_depth_ != 1) break;
                // The reader has matched the tags, so an empty row_ means wrong nesting: with a
                // w:tr directly inside a w:tr, the inner end tag stores the row and the outer one
                // finds none.
                if (!row_) return fail(fault(e.start, "w:tr closing tag has no matching opening tag"));
                if (!table_) return fail(fault(e.start, "w:tr occurs outside a table"));
                table_->rows.push_back(std::move(*row_));
                row_.reset();
                break;
            case Element::Cell:
                if (table_depth_ != 1) break;
                if (!cell_) return fail(fault(e.start, "w:tc closing tag has no matching opening tag"));
                // A cell placed directly in a table, with no row around it, is refused here.
                if (!row_) return fail(fault(e.start, "w:tc occurs outside a table row"));
                row_->push_back(std::move(*cell_));
                cell_.reset();
                break;
            case Element::Table:
                if (table_depth_ == 0 || (table_depth_ == 1 && !table_))
                    return fail(fault(e.start, "w:tbl closing tag has no matching opening tag"));
                if (table_depth_ == 1) {
                    // Given on closing. Outermost tables cannot overlap, so the numbers still
                    // follow document order.
                    table_->index = document_.tables.size();
                    table_->end = e.end;
                    document_.tables.push_back(std::move(*table_));
                    table_.reset();
                    table_depth_ = 0;
                } else {
                    --table_depth_;
                }
                break;
            case Element::Deleted:
                dec(deleted_depth_);
                break;
            case Element::Instruction:
                dec(instruction_depth_);
                break;
            case Element::Tabs:
                dec(tabs_depth_);
                break;
            default:
                break;
        }
        return true;
    }

    bool empty_tag(const Event& e) {
        // An empty tag has no end tag to come, so neither the stack nor the depth counts may
        // change for it.
        if (math_ || text_box_depth_ > 0) return true;
        const Element element = classify(reader_, e);
        // A formula of one empty tag is opened and closed at once. It still gets its placeholder,
        // and its XML is that tag alone.
        if (is_math_root(element)) {
            open_math(e, element == Element::MathPara);
            close_math(e.end);
            return true;
        }
        // An empty paragraph is kept, with no text, so that paragraph indexes count it.
        if (element == Element::Paragraph) {
            if (!open_paragraph(e)) return false;
            close_paragraph(e.end);
            return true;
        }
        if (element == Element::AltChunk) return fail(fault(e.start, "w:altChunk is not allowed"));
        // The characters below stand beside w:t in a run, not inside it, so an open w:t is not
        // asked for as it is in visible().
        if (!paragraph_open_ || deleted_depth_ != 0 || instruction_depth_ != 0) return true;
        switch (element) {
            case Element::Break:
                append("\n", 1);
                break;
            case Element::Tab:
                // Within w:tabs, a w:tab defines a tab stop in the paragraph's properties and is
                // not a character.
                if (tabs_depth_ == 0) append("\t", 1);
                break;
            case Element::SoftHyphen:
                // U+00AD: two bytes but one scalar, hence the explicit count of 1.
                append("\xC2\xAD", 1);
                break;
            case Element::NoBreakHyphen:
                append("\xE2\x80\x91", 1);
                break;
            default:
                break;
        }
        return true;
    }

    DocxResult<DocxDocument> finish() {
        // Without this, well-formed XML of another kind would pass as a document with no
        // paragraphs.
        if (!root_seen_) return std::unexpected(fault(0, "missing WordprocessingML document root"));
        if (paragraph_open_ || text_box_depth_ > 0 || math_ || table_depth_ > 0 || table_ || row_ || cell_)
            return std::unexpected(fault(bytes_.size(), "document ended inside a paragraph or OMML expression"));
        return std::move(document_);
    }

    // The two optional fields are set together, or both stay empty for a formula outside a
    // paragraph. The start is a byte offset into the part, whereas char_offset counts scalars in
    // the paragraph's text.
    struct Math {
        std::uint64_t start;
        std::uint64_t depth;
        bool display;
        std::optional<std::uint64_t> paragraph_index;
        std::optional<std::uint64_t> char_offset;
    };

    std::string_view bytes_;
    const DocxLimits& limits_;
    XmlReader reader_;
    DocxDocument document_;
    std::vector<Element> open_;  // one per open element, so end tags need no name lookup
    std::uint64_t text_box_depth_ = 0, t_depth_ = 0, deleted_depth_ = 0, instruction_depth_ = 0, tabs_depth_ = 0,
                  table_depth_ = 0, fallback_depth_ = 0, text_box_math_depth_ = 0;
    std::optional<Math> math_;
    bool paragraph_open_ = false;  // the open paragraph is the last of document_.paragraphs
    std::uint64_t paragraph_chars_ = 0;
    std::string text_;
    std::vector<std::uint64_t> formula_indices_;
    // These three describe the outermost table alone: a cell is a list of paragraph indexes and a
    // row a list of cells. Each is moved into the next one out when its end tag arrives.
    std::optional<DocxTable> table_;
    std::optional<std::vector<std::vector<std::uint64_t>>> row_;
    std::optional<std::vector<std::uint64_t>> cell_;
    bool root_seen_ = false;
    std::optional<DocxPackageError> failure_;
};

}  // namespace

std::uint64_t scalar_count(std::string_view text) { return base::code_point_count(text); }

DocxResult<DocxDocument> parse_document_xml(std::string_view bytes, const DocxLimits& limits) {
    return DocumentParser(bytes, limits).run();
}

namespace {

DocxResult<DocxDocument> read_document(std::unique_ptr<base::zip::ZipSource> source, const DocxLimits& limits) {
    // The size is compared before anything is read from the archive.
    if (source->size() > limits.max_archive_bytes)
        return std::unexpected(
            DocxPackageError::rejected({archive_too_large(source->size(), limits.max_archive_bytes)}));
    ASSIGN_OR_RETURN(auto archive, open_validated_archive(std::move(source), limits));
    ASSIGN_OR_RETURN(const Bytes xml, read_docx_part(archive.reader, kDocumentPart, limits.max_xml_part_bytes));
    // The parser works on a view of xml, which therefore has to live until this call returns.
    ASSIGN_OR_RETURN(DocxDocument document, parse_document_xml(base::as_text(xml), limits));
    // Added after the parser's own diagnostics, so the order is parse first, then package. Those
    // of Error severity are not carried over.
    for (auto& d : archive.package.diagnostics)
        if (d.severity != DocxSeverity::Error) document.diagnostics.push_back(std::move(d));
    return document;
}

}  // namespace

DocxResult<DocxDocument> read_docx_document(ByteView package_bytes, const DocxLimits& limits) {
    return read_document(base::zip::span_source(package_bytes), limits);
}

DocxResult<DocxDocument> read_docx_document(platform::Descriptor file, const DocxLimits& limits) {
    // The descriptor is moved into the source, so the caller no longer holds it, even when this
    // step fails.
    ASSIGN_OR_RETURN(auto source, package_file_source(std::move(file)));
    return read_document(std::move(source), limits);
}

}  // namespace kevrano::docx
