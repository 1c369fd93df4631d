/*
 * Pins down which rich content is accepted for saving and for drafts, and the exact code and
 * message of each refusal. Builders make acceptable content, a lambda changes what a case is
 * about, and one loop per table sends the cases through the check. Unsafe markup is tested at two
 * levels: a rule on the raw text, and a decision that also reads the parsed tree. The text rule is
 * further compared with a slow model of itself on random strings from a fixed seed.
 */
#include "api/rich_content/checks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "support/text.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::repeat;

// Leaves the editor, its version and the document unset, because the save check refuses version 1
// content that carries an editor or a document.
RichContentApi v1(std::string html, std::string plain) {
    RichContentApi c;
    c.schema_version = 1;
    c.html = std::move(html);
    c.plain_text = std::move(plain);
    return c;
}

// Adds what version 2 requires, so a case can remove or spoil one field and meet the refusal for
// just that field.
RichContentApi v2(std::string html, std::string plain) {
    RichContentApi c = v1(std::move(html), std::move(plain));
    c.schema_version = 2;
    c.editor = "tiptap";
    c.editor_version = "3.28.0";
    // The document is not compared with the html or plain text: this empty one passes beside the
    // text "a".
    c.document = Json{{"type", "doc"}, {"content", Json::array()}};
    return c;
}

// Takes the content by value and returns the changed copy, so a whole case fits in one expression
// of a table.
template <class F>
RichContentApi with(RichContentApi c, F&& change) {
    change(c);
    return c;
}

// A document whose compact JSON is exactly `bytes` long: {"text":"xxx…","type":"doc"}.
Json document_of_size(std::size_t bytes) {
    // The frame is 24 bytes, so a document of 4,194,304 bytes holds 4,194,280 x's. A size below 24
    // would wrap around in the unsigned subtraction.
    const std::size_t frame = std::string(R"({"text":"","type":"doc"})").size();
    return Json{{"type", "doc"}, {"text", std::string(bytes - frame, 'x')}};
}

// The expected result of a check. With an empty code the message is not looked at.
struct Outcome {
    std::string code;  // empty: passes
    std::string message;
};

// Returns void because ASSERT_* needs it. A failed assertion leaves only this helper, so the
// caller's loop goes on to the next case.
void expect_outcome(const ApiResult<void>& result, const Outcome& want) {
    if (want.code.empty()) {
        EXPECT_TRUE(result) << result.error().message;
        return;
    }
    // Must stop here on an unexpected pass, since the lines below read an error that a success
    // does not have.
    ASSERT_FALSE(result) << "expected " << want.message;
    EXPECT_EQ(result.error().code, want.code);
    EXPECT_EQ(result.error().message, want.message);
}

const Outcome kPass{};
Outcome invalid(std::string message) { return {"VALIDATION_ERROR", std::move(message)}; }
Outcome unsafe(std::string message) { return {"UNSAFE_RICH_CONTENT", std::move(message)}; }

// Most limits are tested in pairs, the last size that passes and the first that fails, so a change
// from "greater" to "greater or equal" shows up.
TEST(RichContentSlot, EveryTestInOrderWithItsBoundaries) {
    struct Case {
        const char* what;
        RichContentApi content;
        bool allow_empty;
        Outcome want;
    };
    // Both are used with blank plain text: a formula or a managed picture alone is enough for the
    // slot to count as filled.
    const std::string formula = R"(<p><span class="math-node" data-latex="x^2"></span></p>)";
    const std::string picture = R"(<p><img data-resource-id="0190a4c2-0000-7000-8000-000000000001"></p>)";
    // Sizes are in bytes, but the editor version is counted in characters after trimming: 64 times
    // 版 is 192 bytes and passes. The case with both a script and too much html gets the size
    // message, so size is tested first. The text rule looks at the whole string, not only at tags,
    // which is why the words "x on = y" are refused. In the last case the quote belongs to the tag
    // name, so there is no attribute at all.
    const Case cases[] = {
        {"plain version 1", v1("<p>a</p>", "a"), false, kPass},
        {"version 1 with an editor", with(v1("<p>a</p>", "a"), [](auto& c) { c.editor = "tiptap"; }), false,
         invalid("题干的旧内容版本不能携带编辑器 JSON。")},
        {"version 1 with only a document", with(v1("<p>a</p>", "a"), [](auto& c) { c.document = Json::object(); }),
         false, invalid("题干的旧内容版本不能携带编辑器 JSON。")},
        {"version 0", with(v1("a", "a"), [](auto& c) { c.schema_version = 0; }), false,
         invalid("题干使用了软件暂不支持的内容版本。")},
        {"version 3", with(v1("a", "a"), [](auto& c) { c.schema_version = 3; }), false,
         invalid("题干使用了软件暂不支持的内容版本。")},
        {"editor in other case", with(v2("a", "a"), [](auto& c) { c.editor = "TipTap"; }), false,
         invalid("题干的编辑器类型不受支持。")},
        {"no editor", with(v2("a", "a"), [](auto& c) { c.editor.reset(); }), false,
         invalid("题干的编辑器类型不受支持。")},
        {"version of spaces", with(v2("a", "a"), [](auto& c) { c.editor_version = "   "; }), false,
         invalid("题干的编辑器版本无效。")},
        {"no version", with(v2("a", "a"), [](auto& c) { c.editor_version.reset(); }), false,
         invalid("题干的编辑器版本无效。")},
        {"64 characters", with(v2("a", "a"), [](auto& c) { c.editor_version = repeat("版", 64); }), false, kPass},
        {"65 characters", with(v2("a", "a"), [](auto& c) { c.editor_version = repeat("v", 65); }), false,
         invalid("题干的编辑器版本无效。")},
        {"64 characters and surrounding blanks",
         with(v2("a", "a"), [](auto& c) { c.editor_version = "\u3000" + repeat("v", 64) + " "; }), false, kPass},
        {"no document", with(v2("a", "a"), [](auto& c) { c.document.reset(); }), false,
         invalid("题干缺少 Tiptap 文档 JSON。")},
        {"array document", with(v2("a", "a"), [](auto& c) { c.document = Json::array(); }), false,
         invalid("题干的 Tiptap 文档根节点无效。")},
        {"paragraph root",
         with(v2("a", "a"),
              [](auto& c) {
                  // An object is not enough: its type must be "doc".
                  c.document = Json{{"type", "paragraph"}};
              }),
         false, invalid("题干的 Tiptap 文档根节点无效。")},
        {"numeric type",
         with(v2("a", "a"),
              [](auto& c) {
                  // The type must be tested before it is read as a string, because reading a
                  // number that way throws instead of giving the refusal.
                  c.document = Json{{"type", 1}};
              }),
         false, invalid("题干的 Tiptap 文档根节点无效。")},
        {"document at the limit", with(v2("a", "a"), [](auto& c) { c.document = document_of_size(4'194'304); }), false,
         kPass},
        {"document one byte over", with(v2("a", "a"), [](auto& c) { c.document = document_of_size(4'194'305); }), false,
         invalid("题干的 Tiptap 文档 JSON 超过安全上限。")},
        {"document measured as UTF-8, not escaped",
         with(v2("a", "a"),
              [](auto& c) {
                  Json d = document_of_size(4'194'304 - 2);
                  d["text"] = std::string(d["text"].get<std::string>().size() - 1, 'x') + "中";
                  c.document = d;
              }),
         false, kPass},
        {"white space only, ideographic space too", v1("<p>\u3000 </p>", " \u3000\t"), false,
         invalid("题干不能为空。")},
        {"empty allowed", v1("", ""), true, kPass},
        {"formula only counts as filled", v2(formula, ""), false, kPass},
        {"picture only counts as filled", v2(picture, " "), false, kPass},
        {"blank formula still empty", v2(R"(<span class="math-node" data-latex=" "></span>)", ""), false,
         invalid("题干不能为空。")},
        {"picture without an id still empty", v2(R"(<img data-resource-id="" src="x.png">)", ""), false,
         invalid("题干不能为空。")},
        {"data-latex in text is no formula", v1("data-latex=\"x\"", ""), false, invalid("题干不能为空。")},
        {"U+001E in plain text",
         v1("a",
            "a\x1E"
            "b"),
         false, invalid("题干包含软件保留的控制字符，请删除后重试。")},
        {"U+001F in html passes the save check", v1("a\x1F", "a"), false, kPass},
        {"html at the limit", v1(repeat("a", 2'097'152), "a"), false, kPass},
        {"html one byte over", v1(repeat("a", 2'097'153), "a"), false, invalid("题干的富文本超过 2 MB 的安全上限。")},
        {"plain text at the limit", v1("a", repeat("a", 524'288)), false, kPass},
        {"plain text one byte over", v1("a", repeat("a", 524'289)), false,
         invalid("题干的可搜索文字过长，请拆分内容。")},
        {"ooxml at the limit", with(v1("a", "a"), [](auto& c) { c.source_ooxml = repeat("x", 4'194'304); }), false,
         kPass},
        {"ooxml one byte over", with(v1("a", "a"), [](auto& c) { c.source_ooxml = repeat("x", 4'194'305); }), false,
         invalid("题干保留的 Word 原始内容超过安全上限。")},
        {"size before markup", with(v1("<script>", "a"), [](auto& c) { c.html += repeat("a", 2'097'152); }), false,
         invalid("题干的富文本超过 2 MB 的安全上限。")},
        {"mixed-case script", v1("<p>a</p><ScRiPt>x</SCRIPT>", "a"), false,
         unsafe("题干中包含不安全的网页代码，已停止保存。")},
        {"line break and tab before onclick", v1("<p\n\tonclick=\"x()\">a</p>", "a"), false,
         unsafe("题干中包含不安全的网页代码，已停止保存。")},
        {"words x on = y", v1("<p>x on = y</p>", "x on = y"), false,
         unsafe("题干中包含不安全的网页代码，已停止保存。")},
        {"javascript: in text", v1("<p>javascript:</p>", "javascript:"), false,
         unsafe("题干中包含不安全的网页代码，已停止保存。")},
        {"less-than, space, script", v1("<p>a &lt; script</p><p>< script</p>", "a"), false, kPass},
        {"space then on=", v1("<p a on=1>x</p>", "x"), false, kPass},
        {"onclick= without a space", v1("<p\"onclick=1>x</p>", "x"), false, kPass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The label is the first words of the message, so the expected texts begin with the same
        // 题干.
        expect_outcome(validate_rich_content_slot("题干", c.content, c.allow_empty), c.want);
    }
}

// Drafts are checked more loosely in some ways and more strictly in others: an empty slot passes,
// but U+001F in the html, which the save check lets through, is refused.
TEST(RichContentDraftSlot, DiffersFromTheSaveCheck) {
    struct Case {
        const char* what;
        RichContentApi content;
        // When false, only the size limits are skipped. Separators and unsafe markup are still
        // refused.
        bool test_sizes;
        Outcome want;
    };
    // The script followed by U+001E gets the separator message, so separators are looked for
    // before markup.
    const Case cases[] = {
        {"version 3", with(v1("a", "a"), [](auto& c) { c.schema_version = 3; }), true,
         invalid("选项 1使用了当前软件不支持的内容版本。")},
        {"empty is fine", v1("", ""), true, kPass},
        {"big document without size tests",
         with(v2("a", "a"), [](auto& c) { c.document = document_of_size(4'194'305); }), false, kPass},
        {"big document with size tests", with(v2("a", "a"), [](auto& c) { c.document = document_of_size(4'194'305); }),
         true, invalid("选项 1的 Tiptap 文档 JSON 超过安全上限。")},
        {"html over 2 MiB without size tests", v1(repeat("a", 2'097'153), ""), false, kPass},
        {"html over 2 MiB", v1(repeat("a", 2'097'153), ""), true, invalid("选项 1的富文本超过 2 MB 的安全上限。")},
        {"plain text over", v1("", repeat("a", 524'289)), true, invalid("选项 1的可搜索文字过长。")},
        {"ooxml over", with(v1("", ""), [](auto& c) { c.source_ooxml = repeat("x", 4'194'305); }), true,
         invalid("选项 1保留的 Word 原始内容超过安全上限。")},
        {"U+001F in html", v1("a\x1F", "a"), true, invalid("选项 1包含软件保留的控制分隔符，请删除后重试。")},
        {"U+001E in ooxml", with(v1("", ""), [](auto& c) { c.source_ooxml = "\x1E"; }), false,
         invalid("选项 1包含软件保留的控制分隔符，请删除后重试。")},
        {"separator before markup", v1("<script>\x1E", ""), false,
         invalid("选项 1包含软件保留的控制分隔符，请删除后重试。")},
        {"unsafe markup", v1("<iframe srcdoc=x>", ""), false, unsafe("选项 1中包含不安全的网页代码，已停止自动保存。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_outcome(validate_rich_content_draft_slot("选项 1", c.content, c.test_sizes), c.want);
    }
}

TEST(UnsafeMarkup, FragmentsAndEventAttributes) {
    struct Case {
        const char* html;
        bool unsafe;
    };
    // The split "javascript:" is unsafe in an href but harmless as paragraph text, so the answer
    // depends on where it stands. Runs of blanks count as one: "x  on  =  y" is refused because a
    // blank parts "on" from "=", while "x on=y" has nothing between them and passes.
    const Case cases[] = {
        {"<p>plain</p>", false},
        {"<IFRAME>", true},
        {"<object", true},
        {"<embed", true},
        {"<LINK rel=x>", true},
        {"<meta", true},
        {"<base href=x>", true},
        {"<a href=\"JavaScript:x\">", true},
        {"<a href=\"java\tscript:x\">", true},  // the text splits the word, a browser's URL reader does not
        {"<p>java\tscript:x</p>", false},
        {"DATA:TEXT/HTML,x", true},
        {"srcdoc=", true},
        {"<img src=x onerror=alert(1)>", true},
        {"<img src=x onerror\n=\nalert(1)>", true},
        {"<img src=x/onerror=alert(1)>", false},  // no space before "on": left to the display sanitiser
        {" on", false},
        {" onx", false},
        {" onx ", false},
        {"a onclick", false},
        {"x  on  =  y", true},
        {"x on=y", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(contains_unsafe_markup(c.html), c.unsafe);
    }
    // Calls the event attribute scan alone. It needs white space before "on".
    EXPECT_FALSE(detect_inline_event_attribute("on="));
    // A lone lead byte of a UTF-8 sequence must be treated as an ordinary byte that is not an "n".
    EXPECT_TRUE(detect_inline_event_attribute(" o\xC3=") == false);
    // A tab before "=" counts as a blank here too, although the text was not collapsed first.
    EXPECT_TRUE(detect_inline_event_attribute(" on\t="));
}

// Forms that run script where stored HTML is shown unsanitised but that the text rule misses,
// beside look-alikes that run nothing.
TEST(UnsafeMarkup, DecidedOnTheParsedTree) {
    struct Case {
        const char* html;
        bool unsafe;
    };
    // The unsafe cases rest on how a browser parses: character references are decoded in attribute
    // values, a slash or a closing quote can end one part and start an attribute, and leading
    // control characters and inner tabs are dropped from a URL.
    const Case cases[] = {
        {"<a href=\"&#106;avascript:alert(1)\">x</a>", true},
        {"<a href=\"&#x6A;ava&#x73;cript&colon;alert(1)\">x</a>", true},
        {"<svg/onload=alert(1)>", true},
        {"<img src=\"x\"onerror=alert(1)>", true},
        {"<a href=\"https://x\"onclick=alert(1)>x</a>", true},
        {"<p><span data-x='1'ONMOUSEOVER='f()'>x</span></p>", true},
        {"<img src=\" \x01 jav&#x09;ascript:x\">", true},
        {"<div srcdoc\n=\"&lt;p&gt;\">", true},
        {"<a href=\"https://x/?q=javascript\">x</a>", false},
        {"<p title=\"one\">onion=3 &#106;avascript</p>", false},
        {"<img src=x/onerror=alert(1)>", false},  // one unquoted src value, as a browser reads it
        {"&lt;svg/onload=alert(1)&gt;", false},
        // Formula text that begins with a name and a colon is no link.
        {"<span class=\"math-node\" data-latex=\"C:\\frac{x^2}{4}+y^2=1\" title=\"l:y=kx+1\">f:A</span>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // Each case must get past the text rule, so that the verdict below comes from the tree
        // alone.
        EXPECT_FALSE(matches_unsafe_markup_text(c.html));
        EXPECT_EQ(contains_unsafe_markup(c.html), c.unsafe);
    }
    // The save check must use the full decision, not just the text rule, which misses this form.
    const RichContentApi stored = v1("<svg/onload=alert(1)>", "x");
    expect_outcome(validate_rich_content_slot("题干", stored, false), unsafe("题干中包含不安全的网页代码，已停止保存。"));
}

// The rule written out step by step, as the fast scan must behave.
bool unsafe_by_the_steps(std::string html) {
    // Lowers ASCII letters only, so the bytes of 中文 stay as they are whatever the locale.
    for (char& c : html)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    std::string joined, piece;
    // Ends the current word and adds it after one space. Empty words are skipped, so the joined
    // text has no blank at either end and no double blank.
    const auto flush = [&] {
        if (piece.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += piece;
        piece.clear();
    };
    for (char c : html) {
        // These are the five white space characters of HTML. std::isspace would also take the
        // vertical tab.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            flush();
        else
            piece += c;
    }
    // The last word has no blank after it and would be lost without this call.
    flush();
    for (const char* fragment : {"<script", "<iframe", "<object", "<embed", "<link", "<meta", "<base",
                                 "javascript:", "data:text/html", "srcdoc="})
        if (joined.find(fragment) != std::string::npos) return true;
    // At least one character must follow " on". The sum is on the left because size() - 4 would
    // wrap around for short text.
    for (std::size_t p = 0; p + 4 <= joined.size(); ++p) {
        if (joined.compare(p, 3, " on") != 0) continue;
        // Skips the letters after "on". The cast matters because isalpha is undefined for a
        // negative char, which bytes of 中文 can be.
        std::size_t at = p + 3;
        while (at < joined.size() && std::isalpha(static_cast<unsigned char>(joined[at]))) ++at;
        if (at == joined.size()) continue;
        while (at < joined.size() && (joined[at] == ' ')) ++at;
        // Something must lie between "on" and "=". In "x on = y" p is 1 and at reaches 5, past 4,
        // so it is unsafe. In "x on=y" at stays 4 and it is not.
        if (at < joined.size() && joined[at] == '=' && at > p + 3) return true;
    }
    return false;
}

TEST(UnsafeMarkup, AgreesWithTheRuleOnRandomText) {
    // The words are cut so that fragments form only when pieces meet, as "<", "ifr" and "ame" do.
    // The characters @ [ ` { sit right beside the letter ranges and would expose a careless
    // lowering of case.
    const std::vector<std::string> pieces = {"<",    "SCRIPT",     "script", "<Base",     "ifr",     "ame",  " ",
                                             "\t",   "\n\f\r",     "on",     "ON",        "click",   "=",    ":",
                                             "Java", "javascript", "data",   "text/html", "srcDoc",  "中文", "x",
                                             "\x01", "\x7f",       "Z@[`{",  "embed",     "<object", "link", "meta"};
    // The seed is fixed and the numbers are reduced with %, not a standard distribution, whose
    // results differ between libraries. Every run therefore tests the same strings.
    std::mt19937 random(11);
    for (int round = 0; round < 20000; ++round) {
        std::string html;
        const int parts = static_cast<int>(random() % 12);
        for (int i = 0; i < parts; ++i) html += pieces[random() % pieces.size()];
        // Compares the text rule only, as the model knows nothing of the parsed tree.
        ASSERT_EQ(matches_unsafe_markup_text(html), unsafe_by_the_steps(html)) << html;
    }
}

TEST(RichContentByteSize, SumsTheFourPartsAndSaturates) {
    RichContentApi c = v1("<p>中</p>", "中");
    // The html is 7 bytes of tags and 3 for 中, and the plain text is 3 more.
    EXPECT_EQ(rich_content_byte_size(c), 10u + 3u);
    c.source_ooxml = "<w/>";
    c.document = Json{{"type", "doc"}};
    // Adds 4 bytes of OOXML and 14 of compact JSON, 31 in all. The document counts although the
    // content is still version 1.
    EXPECT_EQ(rich_content_byte_size(c), 13u + 4u + std::string(R"({"type":"doc"})").size());
}

}  // namespace
}  // namespace kevrano::api
