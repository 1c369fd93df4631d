#include "docx/document.hpp"

#include "base/unicode_text.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/validation.hpp"
#include "docx/safe_xml.hpp"

namespace kevrano::docx {
namespace {

DocxPackageError fault(std::uint64_t position, std::string message) {
    return DocxPackageError::xml(std::string(kDocumentPart), position, std::move(message));
}

void dec(std::uint64_t& depth) {
    if (depth > 0) --depth;
}

class DocumentParser {
public:
    DocumentParser(std::string_view bytes, const DocxLimits& limits) : bytes_(bytes), limits_(limits), reader_(bytes) {}

    DocxResult<DocxDocument> run() {
        if (bytes_.size() > limits_.max_xml_part_bytes)
            return std::unexpected(
                DocxPackageError::limit(std::string(kDocumentPart), limits_.max_xml_part_bytes, bytes_.size()));
        while (true) {
            auto event = reader_.next();
            if (!event) return std::unexpected(reader_error(event.error(), kDocumentPart));
            DocxResult<void> handled;
            switch (event->kind) {
                case EventKind::StartTag:
                    handled = start_tag(*event);
                    break;
                case EventKind::EndTag:
                    handled = end_tag(*event);
                    break;
                case EventKind::EmptyTag:
                    handled = empty_tag(*event);
                    break;
                case EventKind::Text:
                case EventKind::CData:
                    if (visible()) {
                        // Most runs need no line-end rewriting: appended as they stand.
                        if (event->content.find('\r') == std::string_view::npos &&
                            base::is_valid_utf8(event->content)) {
                            append(event->content);
                            break;
                        }
                        auto text = base::xml::decode_text(event->content, event->start);
                        if (!text) return std::unexpected(reader_error(text.error(), kDocumentPart));
                        append(*text);
                    }
                    break;
                case EventKind::Reference:
                    if (visible()) {
                        auto c = decode_xml_reference(event->name, kDocumentPart, event->start);
                        if (!c) return std::unexpected(c.error());
                        append(*c);
                    }
                    break;
                case EventKind::Doctype:
                    return std::unexpected(fault(event->start, std::string(kDoctypeRefused)));
                case EventKind::End:
                    return finish();
                default:
                    break;
            }
            if (!handled) return std::unexpected(handled.error());
        }
    }

private:
    bool visible() const {
        return paragraph_ && t_depth_ > 0 && !math_ && text_box_depth_ == 0 && deleted_depth_ == 0 &&
               instruction_depth_ == 0;
    }
    void append(std::string_view text) {
        paragraph_->text += text;
        paragraph_chars_ += scalar_count(text);
    }
    bool is_w(const Event& e) const { return element_namespace(reader_, e) == XmlNamespace::WordprocessingMl; }
    static bool is_math_root(XmlNamespace ns, std::string_view name, bool& display) {
        if (ns != XmlNamespace::OfficeMath) return false;
        display = name == "oMathPara";
        return display || name == "oMath";
    }

    void open_math(const Event& e, bool display) {
        math_ = Math{e.start, 1, display, std::nullopt, std::nullopt};
        if (paragraph_) {
            math_->paragraph_index = document_.paragraphs.size();
            math_->char_offset = paragraph_chars_;
            append("\xEF\xBF\xBC");
        } else {
            document_.diagnostics.push_back(
                DocxDiagnostic{DocxSeverity::Warning, "DOCX_MATH_OUTSIDE_PARAGRAPH", std::string(kDocumentPart),
                               "an OMML expression occurs outside a Word paragraph", std::nullopt});
        }
    }
    void close_math(std::uint64_t end) {
        OmmlExpression expression{math_->paragraph_index,
                                  math_->char_offset,
                                  std::string(bytes_.substr(math_->start, end - math_->start)),
                                  math_->start,
                                  end,
                                  math_->display};
        if (paragraph_) paragraph_->formula_indices.push_back(document_.formulas.size());
        document_.formulas.push_back(std::move(expression));
        math_.reset();
    }
    void record_paragraph(std::uint64_t end) {
        paragraph_->index = document_.paragraphs.size();
        paragraph_->end = end;
        if (table_depth_ > 0 && cell_) cell_->push_back(paragraph_->index);
        document_.paragraphs.push_back(std::move(*paragraph_));
        paragraph_.reset();
    }

    DocxResult<void> start_tag(const Event& e) {
        if (++depth_ > limits_.max_xml_depth)
            return std::unexpected(
                DocxPackageError::limit("XML depth in word/document.xml", limits_.max_xml_depth, depth_));
        const XmlNamespace ns = element_namespace(reader_, e);
        const bool w = ns == XmlNamespace::WordprocessingMl;
        const auto name = local_name(e.name);
        if (w && name == "txbxContent") {
            ++text_box_depth_;
            return {};
        }
        if (text_box_depth_ > 0) return {};
        if (math_) {
            ++math_->depth;
            return {};
        }
        bool display = false;
        if (is_math_root(ns, name, display)) {
            open_math(e, display);
            return {};
        }
        if (!w) return {};
        if (name == "p") {
            if (paragraph_)
                return std::unexpected(fault(e.start, "nested w:p elements outside text boxes are not supported"));
            paragraph_ = DocxParagraph{};
            paragraph_->start = e.start;
            paragraph_chars_ = 0;
        } else if (name == "t") {
            ++t_depth_;
        } else if (name == "tbl") {
            if (table_depth_ == 0) {
                table_ = DocxTable{};
                table_depth_ = 1;
            } else {
                ++table_depth_;
            }
        } else if (name == "tr") {
            if (table_depth_ == 1) row_.emplace();
        } else if (name == "tc") {
            if (table_depth_ == 1) cell_.emplace();
        } else if (name == "del" || name == "moveFrom") {
            ++deleted_depth_;
        } else if (name == "instrText") {
            ++instruction_depth_;
        } else if (name == "tabs") {
            ++tabs_depth_;
        } else if (name == "altChunk") {
            return std::unexpected(fault(e.start, "w:altChunk is not allowed"));
        } else if (name == "document") {
            root_seen_ = true;
        }
        return {};
    }

    DocxResult<void> end_tag(const Event& e) {
        const bool w = is_w(e);
        const auto name = local_name(e.name);
        if (text_box_depth_ > 0) {
            if (w && name == "txbxContent") dec(text_box_depth_);
            dec(depth_);
            return {};
        }
        if (math_) {
            if (math_->depth >= 2)
                --math_->depth;
            else
                close_math(e.end);
            dec(depth_);
            return {};
        }
        if (w) {
            if (name == "p") {
                if (!paragraph_) return std::unexpected(fault(e.start, "w:p closing tag has no matching opening tag"));
                record_paragraph(e.end);
            } else if (name == "t") {
                dec(t_depth_);
            } else if (name == "tr" && table_depth_ == 1) {
                if (!row_) return std::unexpected(fault(e.start, "w:tr closing tag has no matching opening tag"));
                if (!table_) return std::unexpected(fault(e.start, "w:tr occurs outside a table"));
                table_->rows.push_back(std::move(*row_));
                row_.reset();
            } else if (name == "tc" && table_depth_ == 1) {
                if (!cell_) return std::unexpected(fault(e.start, "w:tc closing tag has no matching opening tag"));
                if (!row_) return std::unexpected(fault(e.start, "w:tc occurs outside a table row"));
                row_->push_back(std::move(*cell_));
                cell_.reset();
            } else if (name == "tbl") {
                if (table_depth_ == 0 || (table_depth_ == 1 && !table_))
                    return std::unexpected(fault(e.start, "w:tbl closing tag has no matching opening tag"));
                if (table_depth_ == 1) {
                    table_->index = document_.tables.size();
                    document_.tables.push_back(std::move(*table_));
                    table_.reset();
                    table_depth_ = 0;
                } else {
                    --table_depth_;
                }
            } else if (name == "del" || name == "moveFrom") {
                dec(deleted_depth_);
            } else if (name == "instrText") {
                dec(instruction_depth_);
            } else if (name == "tabs") {
                dec(tabs_depth_);
            }
        }
        dec(depth_);
        return {};
    }

    DocxResult<void> empty_tag(const Event& e) {
        if (math_ || text_box_depth_ > 0) return {};
        const XmlNamespace ns = element_namespace(reader_, e);
        const auto name = local_name(e.name);
        bool display = false;
        if (is_math_root(ns, name, display)) {
            open_math(e, display);
            close_math(e.end);
            return {};
        }
        if (ns != XmlNamespace::WordprocessingMl) return {};
        if (name == "p") {
            if (paragraph_)
                return std::unexpected(fault(e.start, "nested w:p elements outside text boxes are not supported"));
            paragraph_ = DocxParagraph{};
            paragraph_->start = e.start;
            record_paragraph(e.end);
        } else if (name == "altChunk") {
            return std::unexpected(fault(e.start, "w:altChunk is not allowed"));
        } else if (paragraph_ && deleted_depth_ == 0 && instruction_depth_ == 0) {
            if (name == "br" || name == "cr")
                append("\n");
            else if (name == "tab" && tabs_depth_ == 0)
                append("\t");
            else if (name == "softHyphen")
                append("\xC2\xAD");
            else if (name == "noBreakHyphen")
                append("\xE2\x80\x91");
        }
        return {};
    }

    DocxResult<DocxDocument> finish() {
        if (!root_seen_) return std::unexpected(fault(0, "missing WordprocessingML document root"));
        if (paragraph_ || text_box_depth_ > 0 || math_ || table_depth_ > 0 || table_ || row_ || cell_)
            return std::unexpected(fault(bytes_.size(), "document ended inside a paragraph or OMML expression"));
        return std::move(document_);
    }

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
    std::uint64_t depth_ = 0, text_box_depth_ = 0, t_depth_ = 0, deleted_depth_ = 0, instruction_depth_ = 0,
                  tabs_depth_ = 0, table_depth_ = 0;
    std::optional<Math> math_;
    std::optional<DocxParagraph> paragraph_;
    std::uint64_t paragraph_chars_ = 0;
    std::optional<DocxTable> table_;
    std::optional<std::vector<std::vector<std::uint64_t>>> row_;
    std::optional<std::vector<std::uint64_t>> cell_;
    bool root_seen_ = false;
};

}  // namespace

std::uint64_t scalar_count(std::string_view text) {
    std::uint64_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

DocxResult<DocxDocument> parse_document_xml(std::string_view bytes, const DocxLimits& limits) {
    return DocumentParser(bytes, limits).run();
}

DocxResult<DocxDocument> read_docx_document(ByteView package_bytes, const DocxLimits& limits) {
    if (package_bytes.size() > limits.max_archive_bytes)
        return std::unexpected(
            DocxPackageError::rejected({archive_too_large(package_bytes.size(), limits.max_archive_bytes)}));
    ASSIGN_OR_RETURN(auto archive, open_validated_archive(package_bytes, limits));
    ASSIGN_OR_RETURN(const Bytes xml, read_docx_part(archive.reader, kDocumentPart, limits.max_xml_part_bytes));
    ASSIGN_OR_RETURN(DocxDocument document, parse_document_xml(base::as_text(xml), limits));
    for (auto& d : archive.package.diagnostics)
        if (d.severity != DocxSeverity::Error) document.diagnostics.push_back(std::move(d));
    return document;
}

}  // namespace kevrano::docx
