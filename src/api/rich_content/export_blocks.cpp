/*
 * Turns a slot's HTML into export blocks, falling back to its plain text when the HTML is blank,
 * has too many nodes or yields no block. `BlockWalker` goes through the parsed tree with a stack
 * of frames instead of recursion, so nesting uses heap memory rather than call stack. Each frame
 * appends to a block, run, row or cell list belonging to its parent, and markup that cannot be
 * carried over becomes an issue while the walk goes on. The two attribute parsers turn widths,
 * heights and spans into bounded numbers, with a default for unusable input.
 */
#include "api/rich_content/export_blocks.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "api/rich_content/html_fragment.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

// Stands in only when the alt attribute is absent; an alt that is present but empty is kept empty.
constexpr std::string_view kDefaultImageAlt = "题目图片";

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Compares whole tokens, so "wide math-node" contains "math-node" but "math-nodes" does not.
bool has_class_token(std::string_view classes, std::string_view token) {
    std::size_t at = 0;
    while (at < classes.size()) {
        while (at < classes.size() && is_ascii_space(classes[at])) ++at;
        std::size_t end = at;
        while (end < classes.size() && !is_ascii_space(classes[end])) ++end;
        if (classes.substr(at, end - at) == token) return true;
        at = end;
    }
    return false;
}

bool is_any(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

std::string unsupported_element(std::string_view name) { return "不支持的 HTML 元素 <" + std::string(name) + ">"; }

// Text with the same style as the text run before it is joined to that run, so "a" and "b" split
// by a plain span come out as one run "ab". A formula, image or line break in between starts a new
// run.
void append_text(std::vector<RichRun>& runs, std::string_view text, const RunStyle& style) {
    if (text.empty()) return;
    if (!runs.empty())
        if (auto* last = std::get_if<TextRun>(&runs.back()); last && last->style == style) {
            last->text.append(text);
            return;
        }
    runs.push_back(TextRun{std::string(text), style});
}

// The walk as a machine over an explicit stack: each frame goes through the children of one
// node the way one of the walks does, writing into the list its parent gave it. A frame's
// list is never appended to while a deeper frame writes into one of its elements.
class BlockWalker {
public:
    explicit BlockWalker(std::vector<std::string>& issues) : issues_(issues) {}

    void walk_children(HtmlNode parent, std::vector<RichBlock>& blocks) {
        push({.kind = Kind::block_children, .parent = parent, .blocks = &blocks});
        run();
    }

private:
    enum class Kind { block_children, inline_children, list_items, table_rows, row_cells, cell_blocks };

    // The pointers lead into vectors that are still being filled. Growing one of those vectors
    // would move its elements, so a frame may append to its list again only after the deeper
    // frames writing into the last element are gone.
    struct Frame {
        Kind kind;
        HtmlNode parent;
        std::size_t next = 0;
        std::vector<RichBlock>* blocks = nullptr;                 // block_children, list_items, cell_blocks
        std::vector<RichRun>* runs = nullptr;                     // inline_children
        RunStyle style{};                                         // inline_children
        bool ordered = false;                                     // list_items
        std::uint32_t count = 0;                                  // list_items
        std::vector<std::vector<RichTableCell>>* rows = nullptr;  // table_rows, row_cells
        RichTableCell* cell = nullptr;                            // cell_blocks
    };

    void push(Frame frame) { stack_.push_back(frame); }

    // Handles one child per turn. Since `next` is advanced before the child is handled, the parent
    // resumes at the following sibling once the frames pushed for that child are finished, which
    // keeps document order.
    void run() {
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            if (frame.next >= frame.parent.child_count()) {
                // Copied because the pop destroys the frame that `finish` still needs.
                const Frame done = frame;
                stack_.pop_back();
                finish(done);
                continue;
            }
            const HtmlNode child = frame.parent.child(frame.next++);
            // `frame` may move when a frame is pushed: copy what the step needs.
            const Frame at = frame;
            step(at, child);
        }
    }

    // Cells take the same path as top-level blocks; the two kinds differ only in what `finish`
    // does afterwards. List items get the live frame instead of the copy, because the item count
    // has to survive until the next child.
    void step(const Frame& at, HtmlNode child) {
        switch (at.kind) {
            case Kind::block_children:
            case Kind::cell_blocks:
                return block_node(child, *at.blocks);
            case Kind::inline_children:
                return inline_node(child, at.style, *at.runs);
            case Kind::list_items:
                return list_item(child, stack_.back());
            case Kind::table_rows:
                return table_row_child(child, *at.rows);
            case Kind::row_cells:
                return row_cell(child, at.rows->back());
        }
    }

    // Runs once a node's children are all done. A row that received no td or th is dropped again,
    // and a cell without blocks gets one empty paragraph, so each finished cell holds at least one
    // block.
    void finish(const Frame& done) {
        if (done.kind == Kind::row_cells) {
            if (done.rows->back().empty()) done.rows->pop_back();
        } else if (done.kind == Kind::cell_blocks) {
            if (done.cell->blocks.empty()) done.cell->blocks.push_back(RichParagraph{});
            // The cell and its span are kept; only an issue is added, after those raised by the
            // cell's own content.
            if (done.cell->rowspan > 1) issues_.push_back("暂不支持带纵向合并单元格的表格");
        }
    }

    // The reference returned points into the last block and holds only until `blocks` grows again.
    std::vector<RichRun>& new_paragraph(std::vector<RichBlock>& blocks) {
        blocks.push_back(RichParagraph{});
        return std::get<RichParagraph>(blocks.back()).runs;
    }

    void block_node(HtmlNode node, std::vector<RichBlock>& blocks) {
        switch (node.kind()) {
            case HtmlNodeKind::text:
                // White space between block tags would otherwise become paragraphs of its own. The
                // trim only decides; text that is kept goes in untrimmed.
                if (!base::trim_unicode_white_space(node.text()).empty())
                    append_text(new_paragraph(blocks), node.text(), RunStyle{});
                return;
            case HtmlNodeKind::element:
                break;
            default:
                // Documents are passed through to their children. Comments take this path too and
                // add nothing, having no children.
                return push({.kind = Kind::block_children, .parent = node, .blocks = &blocks});
        }
        const std::string_view name = node.local_name();
        if (is_any(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "div", "blockquote"})) {
            // Everything inside becomes runs of this single paragraph, so a p within a div starts
            // no paragraph of its own.
            push({.kind = Kind::inline_children, .parent = node, .runs = &new_paragraph(blocks)});
        } else if (name == "ul" || name == "ol") {
            push({.kind = Kind::list_items, .parent = node, .blocks = &blocks, .ordered = name == "ol"});
        } else if (name == "html" || name == "body") {
            push({.kind = Kind::block_children, .parent = node, .blocks = &blocks});
        } else if (name == "table") {
            blocks.push_back(RichTable{});
            push({.kind = Kind::table_rows, .parent = node, .rows = &std::get<RichTable>(blocks.back()).rows});
        } else if (is_any(name, {"script", "style", "iframe", "object", "embed"})) {
            issues_.push_back(unsupported_element(name));
        } else {
            // An inline element standing directly among blocks, such as a top-level b or img, gets
            // a paragraph to hold its runs.
            inline_node(node, RunStyle{}, new_paragraph(blocks));
        }
    }

    // `style` is a copy, so a change reaches only the element's own subtree: in
    // `<b>a<i>b</i></b>c`, a is bold, b is bold and italic, and c is plain.
    void inline_node(HtmlNode node, RunStyle style, std::vector<RichRun>& runs) {
        switch (node.kind()) {
            case HtmlNodeKind::text:
                return append_text(runs, node.text(), style);
            case HtmlNodeKind::element:
                break;
            default:
                return push({.kind = Kind::inline_children, .parent = node, .runs = &runs, .style = style});
        }
        const auto latex = node.attribute("data-latex");
        const auto classes = node.attribute("class");
        // Tested before the tag name, so an element of any name can be a formula. Its children are
        // never walked, which keeps the rendered form of the formula out of the text. The class
        // without a data-latex value, or a blank value, yields an issue and no run.
        if (latex || (classes && has_class_token(*classes, "math-node"))) {
            const std::string_view text = latex ? base::trim_unicode_white_space(*latex) : std::string_view();
            if (text.empty())
                issues_.push_back("发现缺少 LaTeX 内容的公式节点");
            else
                runs.push_back(FormulaRun{std::string(text)});
            return;
        }
        const std::string_view name = node.local_name();
        if (name == "br") return runs.push_back(LineBreakRun{});
        if (name == "img") return image(node, runs);
        if (name == "b" || name == "strong")
            style.bold = true;
        else if (name == "i" || name == "em")
            style.italic = true;
        else if (name == "u")
            style.underline = true;
        else if (name == "s" || name == "del" || name == "strike")
            style.strike = true;
        else if (name == "sup")
            style.superscript = true;
        else if (name == "sub")
            style.subscript = true;
        else if (name == "table")
            return issues_.push_back("表格不能嵌入普通文字段落");
        else if (name == "script" || name == "style")
            return issues_.push_back("不允许导出的 HTML 元素 <" + std::string(name) + ">");
        else if (is_any(name, {"svg", "math", "video", "audio", "embed", "canvas", "iframe", "object"}))
            return issues_.push_back(unsupported_element(name));
        // Names not singled out above, such as span, a or a nested ul, add no style and simply let
        // their children through.
        push({.kind = Kind::inline_children, .parent = node, .runs = &runs, .style = style});
    }

    void image(HtmlNode node, std::vector<RichRun>& runs) {
        const std::string_view id = base::trim_unicode_white_space(node.attribute("data-resource-id").value_or(""));
        if (id.empty()) return issues_.push_back("发现没有受管资源 ID 的图片");
        const auto alt = node.attribute("alt");
        runs.push_back(ImageRun{std::string(id), std::string(alt.value_or(kDefaultImageAlt)),
                                parse_image_dimension(node.attribute("width")),
                                parse_image_dimension(node.attribute("height"))});
    }

    // `list` is the list's own frame, the top of the stack.
    void list_item(HtmlNode node, Frame& list) {
        // Text and other elements directly under the list are skipped and do not advance the
        // numbering.
        if (!node.is_element() || node.local_name() != "li") return;
        // Counted before the push below, which may move the frame that `list` refers to.
        ++list.count;
        std::vector<RichRun>& runs = new_paragraph(*list.blocks);
        // The marker has the plain style, so unstyled item text joins it: the second item "x" of
        // an ordered list becomes one run "2. x".
        runs.push_back(TextRun{list.ordered ? std::to_string(list.count) + ". " : std::string("\u2022 "), RunStyle{}});
        push({.kind = Kind::inline_children, .parent = node, .runs = &runs});
    }

    void table_row_child(HtmlNode node, std::vector<std::vector<RichTableCell>>& rows) {
        if (!node.is_element()) return;
        const std::string_view name = node.local_name();
        if (name == "table") return issues_.push_back("暂不支持表格中嵌套表格");
        if (name == "tr") {
            rows.emplace_back();
            return push({.kind = Kind::row_cells, .parent = node, .rows = &rows});
        }
        // Wrappers such as thead and tbody are looked through, and their rows land in the same
        // list in document order. Text found on the way is dropped, since only elements pass the
        // test above.
        push({.kind = Kind::table_rows, .parent = node, .rows = &rows});
    }

    void row_cell(HtmlNode node, std::vector<RichTableCell>& row) {
        if (!node.is_element() || (node.local_name() != "td" && node.local_name() != "th")) return;
        row.push_back(
            RichTableCell{{}, parse_cell_span(node.attribute("colspan")), parse_cell_span(node.attribute("rowspan"))});
        RichTableCell& cell = row.back();
        push({.kind = Kind::cell_blocks, .parent = node, .blocks = &cell.blocks, .cell = &cell});
    }

    std::vector<std::string>& issues_;
    std::vector<Frame> stack_;
};

}  // namespace

// The last line is ended even without a line break, so the result is never empty: "" gives one
// paragraph with an empty run, and "a\r\nb\n" gives "a", "b" and "".
std::vector<RichBlock> plain_text_blocks(std::string_view plain_text) {
    std::vector<RichBlock> blocks;
    std::string line;
    const auto end_line = [&] {
        RichParagraph paragraph;
        paragraph.runs.push_back(TextRun{std::move(line), RunStyle{}});
        blocks.push_back(std::move(paragraph));
        line.clear();
    };
    for (std::size_t i = 0; i < plain_text.size(); ++i) {
        const char c = plain_text[i];
        if (c == '\r') {
            // Skips the LF of a CR LF pair, which would otherwise end a second, empty line.
            if (i + 1 < plain_text.size() && plain_text[i + 1] == '\n') ++i;
            end_line();
        } else if (c == '\n') {
            end_line();
        } else {
            line.push_back(c);
        }
    }
    end_line();
    return blocks;
}

// Gives whole pixels, or nothing when the value is missing or unusable. "120.5px" loses its unit,
// parses as 120.5 and rounds to 121; "50%" is refused because characters remain after the number.
std::optional<std::uint32_t> parse_image_dimension(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    std::string_view text = base::trim_unicode_white_space(*value);
    while (text.ends_with("px")) text.remove_suffix(2);
    // A leading "+" is allowed once; from_chars takes none.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // from_chars also accepts "inf" and "nan", which are refused here. The upper bound of 20000
    // keeps the cast below in range.
    if (!std::isfinite(number) || !(number > 0) || number > 20000) return std::nullopt;
    return static_cast<std::uint32_t>(std::round(number));
}

// Anything unusable counts as a span of 1: "+3" gives 3, while "0", "65", "2.5" and a missing
// value give 1.
std::uint32_t parse_cell_span(std::optional<std::string_view> value) {
    if (!value) return 1;
    std::string_view text = base::trim_unicode_white_space(*value);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return 1;
    std::uint32_t span = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 1;
        // Tests before multiplying, so the next line cannot wrap round to a small number that
        // looks valid.
        if (span > (std::numeric_limits<std::uint32_t>::max() - static_cast<std::uint32_t>(c - '0')) / 10) return 1;
        span = span * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return span >= 1 && span <= 64 ? span : 1;
}

RichBlockList rich_content_to_blocks(std::string_view html, std::string_view plain_text) {
    RichBlockList result;
    if (base::trim_unicode_white_space(html).empty()) {
        result.blocks = plain_text_blocks(plain_text);
        return result;
    }
    const HtmlFragment fragment = HtmlFragment::parse(html);
    // Checked before the walk, so an oversized tree produces no partial blocks; the plain text
    // stands in, together with an issue.
    if (fragment.node_count() > kRichNodeLimit) {
        result.blocks = plain_text_blocks(plain_text);
        result.issues.push_back("富文本节点数量超过安全上限");
        return result;
    }
    BlockWalker(result.issues).walk_children(fragment.root(), result.blocks);
    // Issues found by the walk stay in the result even when the plain text replaces the missing
    // blocks. HTML holding only a script thus gives one issue plus the text.
    if (!plain_text.empty() && result.blocks.empty()) result.blocks = plain_text_blocks(plain_text);
    return result;
}

}  // namespace kevrano::api
