/*
 * Turns stored HTML into export blocks and compares them, together with the list of reported
 * issues, as short strings. A recursive printer writes the blocks in a compact notation, so a
 * whole tree fits on one line of the table. Further tests push the node count and the nesting
 * depth to their limits, and try the parsing of image sizes and cell spans by itself.
 */
#include "api/rich_content/export_blocks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/text.hpp"

namespace kevrano::api {
namespace {

using test::repeat;

// A compact picture of blocks: paragraphs as [runs], runs as text with flag letters
// (b i u s ^ _), {latex}, <img id alt w h>, / for a line break; tables as T(rows of cells).
std::string describe(const std::vector<RichBlock>& blocks);

// Flag letters follow the closing quote in a fixed order, so two runs with the same style print
// alike whatever the order of their tags.
std::string describe_run(const RichRun& run) {
    if (const auto* text = std::get_if<TextRun>(&run)) {
        std::string flags;
        const RunStyle& s = text->style;
        if (s.bold) flags += 'b';
        if (s.italic) flags += 'i';
        if (s.underline) flags += 'u';
        if (s.strike) flags += 's';
        if (s.superscript) flags += '^';
        if (s.subscript) flags += '_';
        return "'" + text->text + "'" + flags;
    }
    if (const auto* formula = std::get_if<FormulaRun>(&run)) return "{" + formula->latex + "}";
    if (const auto* image = std::get_if<ImageRun>(&run)) {
        const auto size = [](const std::optional<std::uint32_t>& v) {
            // A dash stands for an absent size, which keeps it apart from a size of 0.
            return v ? std::to_string(*v) : std::string("-");
        };
        return "<img " + image->resource_id + " " + image->alt + " " + size(image->width_px) + " " +
               size(image->height_px) + ">";
    }
    return "/";
}

// Calls itself for the blocks in each cell, so nested tables print inside their cell. An empty
// list gives an empty string, while one empty paragraph gives "[]".
std::string describe(const std::vector<RichBlock>& blocks) {
    std::string out;
    for (const RichBlock& block : blocks) {
        if (const auto* paragraph = std::get_if<RichParagraph>(&block)) {
            out += "[";
            for (std::size_t i = 0; i < paragraph->runs.size(); ++i)
                out += (i ? " " : "") + describe_run(paragraph->runs[i]);
            out += "]";
        } else {
            out += "T(";
            // std::get throws if the block is neither a paragraph nor a table, so a new kind of
            // block cannot pass unnoticed.
            for (const auto& row : std::get<RichTable>(block).rows) {
                out += "(";
                for (const auto& cell : row)
                    out +=
                        "c" + std::to_string(cell.colspan) + "x" + std::to_string(cell.rowspan) + describe(cell.blocks);
                out += ")";
            }
            out += ")";
        }
    }
    return out;
}

// Keeps the order of the issues. An empty result means that there were none.
std::string joined(const std::vector<std::string>& issues) {
    std::string out;
    for (const auto& issue : issues) out += (out.empty() ? "" : "|") + issue;
    return out;
}

TEST(RichContentToBlocks, GoldenCases) {
    struct Case {
        const char* html;
        const char* plain;
        const char* blocks;
        const char* issues;
    };
    // Neighbouring runs of equal style merge, so del and strike give one 'bc's, and a list marker
    // joins plain text but not a bold run. Inline content outside a paragraph makes one paragraph
    // per node. The plain text is used when the html yields no blocks, and issues found on the way
    // are still reported. A missing alt gets a default name, but an empty alt stays empty.
    const Case cases[] = {
        {"<p>a<b>b</b></p>", "", "['a' 'b'b]", ""},
        {"a<b>b</b>", "", "['a']['b'b]", ""},
        {"<div><p>x</p><p>y</p></div>", "", "['xy']", ""},
        {"<ol><li>A</li><li>B</li></ol>", "", "['1. A']['2. B']", ""},
        {"<ul><li>A</li></ul>", "", "['\u2022 A']", ""},
        {"<ul>x<li><b>A</b><ul><li>B</li></ul></li></ul>", "", "['\u2022 ' 'A'b 'B']", ""},
        {"<p><b><i>x</i></b>y</p>", "", "['x'bi 'y']", ""},
        {"<p>H<sub>2</sub>O</p>", "", "['H' '2'_ 'O']", ""},
        {"<p><u><s><sup>a</sup></s></u><del>b</del><strike>c</strike><em>d</em><strong>e</strong></p>", "",
         "['a'us^ 'bc's 'd'i 'e'b]", ""},
        {"<p><span class=\"math-node\" data-latex=\" x^2 \">ignored</span></p>", "", "[{x^2}]", ""},
        {"<p><span class=\"math-node\" data-latex=\"C:y^{2}=2px\">C:y^{2}=2px</span>\uFF0C<span class=\"math-node\" "
         "data-latex=\"[x]&gt;1\">[x]&gt;1</span></p>",
         "", "[{C:y^{2}=2px} '\uFF0C' {[x]>1}]", ""},
        {"<p><span class=\"math-node\" data-latex=\"\"></span></p>", "", "[]", "发现缺少 LaTeX 内容的公式节点"},
        {"<p><span class=\"a math-node\">x</span><i data-latex=\"y\">z</i></p>", "", "[{y}]",
         "发现缺少 LaTeX 内容的公式节点"},
        {"<p><span class=\"Math-Node\">x</span></p>", "", "['x']", ""},
        {"<p><img data-resource-id=\"r1\" width=\"300px\" height=\"abc\"></p>", "", "[<img r1 题目图片 300 ->]", ""},
        {"<p><img data-resource-id=\" r1 \" width=\"300 px\" height=\"12.5\" alt=\"\"></p>", "", "[<img r1  - 13>]",
         ""},
        {"<img src=\"x.png\">", "", "[]", "发现没有受管资源 ID 的图片"},
        {"<p>a<br>b</p>", "", "['a' / 'b']", ""},
        {"<table><tbody><tr><td colspan=\"2\">a</td></tr><tr></tr></tbody></table>", "", "T((c2x1['a']))", ""},
        {"<table><tr><td rowspan=\"3\"></td><th rowspan=\"99\">x</th></tr></table>", "", "T((c1x3[]c1x1['x']))",
         "暂不支持带纵向合并单元格的表格"},
        {"<table><tr><td><p>a</p><table><tr><td>b</td></tr></table></td></tr></table>", "",
         "T((c1x1['a']T((c1x1['b']))))", ""},
        {"<table></table>", "", "T()", ""},
        {"<div><table><tr><td>x</td></tr></table></div>", "", "[]", "表格不能嵌入普通文字段落"},
        {"<script>alert(1)</script>", "", "", "不支持的 HTML 元素 <script>"},
        {"<p><script>alert(1)</script></p>", "", "[]", "不允许导出的 HTML 元素 <script>"},
        {"<video src=x></video>", "", "[]", "不支持的 HTML 元素 <video>"},
        {"<p><svg><circle/></svg>a</p>", "", "['a']", "不支持的 HTML 元素 <svg>"},
        {" \u3000", "a\r\nb\n", "['a']['b']['']", ""},
        {"", "", "['']", ""},
        {"<!-- only a comment -->", "x", "['x']", ""},
        {"<p>&lt;&amp;&nbsp;x</p>", "", "['<&\u00A0x']", ""},
        {"  <p>a</p>\n  ", "", "['a']", ""},
        {"<script>x</script>", "plain", "['plain']", "不支持的 HTML 元素 <script>"},
        {"<h2>t</h2><blockquote>q</blockquote>", "", "['t']['q']", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        const RichBlockList list = rich_content_to_blocks(c.html, c.plain);
        // Blocks and issues are compared apart, as content can be dropped with an issue while the
        // rest is still converted.
        EXPECT_EQ(describe(list.blocks), c.blocks);
        EXPECT_EQ(joined(list.issues), c.issues);
    }
}

TEST(RichContentToBlocks, NodeLimitAndDeepNesting) {
    // Document, html wrapper and 99,998 paragraphs: 100,000 nodes, walked.
    const RichBlockList at_limit = rich_content_to_blocks(repeat("<p></p>", 99'998), "x");
    EXPECT_EQ(at_limit.blocks.size(), 99'998u);
    EXPECT_TRUE(at_limit.issues.empty());
    // One paragraph more makes 100,001 nodes. The html is then given up as a whole and the plain
    // text is split into one paragraph per line.
    const RichBlockList over = rich_content_to_blocks(repeat("<p></p>", 99'999), "x\ny");
    EXPECT_EQ(describe(over.blocks), "['x']['y']");
    EXPECT_EQ(joined(over.issues), "富文本节点数量超过安全上限");

    // About 100,000 open spans stay under the node limit, so the walk really goes that deep. It
    // must not use up the stack on the way.
    const std::string deep = repeat("<span>", 99'990) + "x";
    // 99,990 tags of 6 bytes and the x make 599,941 bytes, well within the size allowed for html.
    ASSERT_LE(deep.size(), 2'097'152u);
    const RichBlockList nested = rich_content_to_blocks(deep, "");
    EXPECT_EQ(describe(nested.blocks), "['x']");

    // Tables nested in cells as far as the node limit lets them.
    const std::string tables = repeat("<table><tr><td>", 24'000) + "x";
    // HTML parsing adds a tbody, so each level has four nodes and 24,000 levels come to about
    // 96,000. Only the top block is counted, as describe would itself recurse once per level.
    const RichBlockList deep_tables = rich_content_to_blocks(tables, "");
    EXPECT_EQ(deep_tables.blocks.size(), 1u);
}

TEST(RichContentToBlocks, DimensionsAndSpans) {
    struct Dimension {
        std::optional<std::string_view> value;
        std::optional<std::uint32_t> want;
    };
    // The range is tested before rounding: 0.4 is above zero and becomes 0, while "0" is refused,
    // and 20000.4 is refused although it would round to 20000. Every "px" at the end is removed,
    // so "300pxpx" is 300, but the blank left by "300 px" makes the number invalid.
    const Dimension dimensions[] = {
        {std::nullopt, std::nullopt},
        {"0.4", 0u},
        {"300px", 300u},
        {"12.5", 13u},
        {"300pxpx", 300u},
        {" 20000 ", 20000u},
        {"20000.4", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"+7", 7u},
        {"1e2", 100u},
        {"", std::nullopt},
        {"px", std::nullopt},
        {"300 px", std::nullopt},
    };
    for (const Dimension& d : dimensions) {
        // The placeholder keeps an absent value and an empty string apart in a failure report.
        SCOPED_TRACE(std::string(d.value.value_or("<absent>")));
        EXPECT_EQ(parse_image_dimension(d.value), d.want);
    }
    struct Span {
        std::optional<std::string_view> value;
        std::uint32_t want;
    };
    // A value outside 1 to 64 becomes 1 and is not clamped: 65 gives 1, not 64. The last number
    // does not fit in 32 bits and must not wrap around into a valid span.
    const Span spans[] = {
        {std::nullopt, 1}, {"2", 2}, {" +3 ", 3}, {"64", 64}, {"65", 1},          {"0", 1},
        {"-2", 1},         {"+", 1}, {"", 1},     {"x", 1},   {"99999999999", 1},
    };
    for (const Span& s : spans) {
        SCOPED_TRACE(std::string(s.value.value_or("<absent>")));
        EXPECT_EQ(parse_cell_span(s.value), s.want);
    }
}

}  // namespace
}  // namespace kevrano::api
