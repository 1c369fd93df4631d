/*
 * Pins down the question fingerprint byte by byte and by comparison. draft_of builds a draft from
 * plain text alone and fingerprint_of reduces it to a hex digest, so the cases can simply compare
 * two digests. One test spells out the folded text with its digest, the next shows which spellings
 * fold together, and the last adds HTML to a draft of constant plain text to show what formulas
 * and pictures contribute. If a reference digest has to change, fingerprints computed before the
 * change no longer match new ones.
 */
#include "api/questions/fingerprint.hpp"
#include "base/hex.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kevrano::api {
namespace {

std::string hex_of(std::string_view bytes) { return base::hex_encode(bytes); }

QuestionDraftApi draft_of(std::string stem, std::vector<std::string> options, std::string answer) {
    QuestionDraftApi draft;
    draft.stem.plain_text = std::move(stem);
    draft.answer.plain_text = std::move(answer);
    for (auto& text : options) {
        QuestionOptionApi option;
        option.content.plain_text = std::move(text);
        draft.options.push_back(std::move(option));
    }
    return draft;
}

std::string fingerprint_of(std::string stem, std::vector<std::string> options, std::string answer) {
    return base::hex_encode(exact_fingerprint(draft_of(std::move(stem), std::move(options), std::move(answer))));
}

TEST(ExactFingerprint, ReferenceVectors) {
    const auto first = draft_of("\uFF28\uFF45\uFF4C\uFF4C\uFF4F\u3000World", {"\uFF21", "b "}, " \uFF22\n");
    // The views point into first, so it must stay alive and unmodified while they are in use.
    std::vector<std::string_view> options{first.options[0].content.plain_text, first.options[1].content.plain_text};
    // Read back, the bytes are helloworld, 1f, a, 1e, b, 1f, b. Full-width forms and capitals are
    // folded, blanks are gone, 1e stands between options and 1f sets off stem, options and answer.
    EXPECT_EQ(hex_of(exact_fingerprint_text(first.stem.plain_text, options, first.answer.plain_text)),
              "68656c6c6f776f726c641f611e621f62");
    EXPECT_EQ(base::hex_encode(exact_fingerprint(first)),
              "e59ad7e02b8ec9e81df47dc2ff303b9a7eb82bf9d6ee440d0a2ab56b945ec8c5");
    // With no options the two 1f bytes stand side by side: 31 2b 31 3d 3f, then 1f 1f, then 32.
    EXPECT_EQ(hex_of(exact_fingerprint_text("1+1=?", {}, "2")), "312b313d3f1f1f32");
    EXPECT_EQ(fingerprint_of("1+1=?", {}, "2"), "0e6a15a1d40afc18f2a63c1ac83a6d77495a42edb6478460910c769b56b535a7");
}

TEST(ExactFingerprint, WhatFoldsTogetherAndWhatStaysApart) {
    struct Case {
        const char* why;
        std::string a_stem;
        std::vector<std::string> a_options;
        std::string b_stem;
        std::vector<std::string> b_options;
        bool same;
    };
    // Some cases fix the order of the steps. U+00A8 decomposes to a space and U+0308 and the space
    // then goes, so compatibility normalisation comes before the removal of blanks. It is not
    // repeated afterwards: e, space, U+0301 loses its space but stays two code points, unlike
    // U+00E9.
    const Case cases[] = {
        {"case", "ABC", {"x"}, "abc", {"x"}, true},
        {"spaces", "ABC", {"x"}, "a b c", {"x"}, true},
        {"full-width letters", "ABC", {"x"}, "\uFF41\uFF42\uFF43", {"x"}, true},
        {"tab and ideographic space", "ABC", {"x"}, "A\tB\u3000C", {"x"}, true},
        {"option order", "q", {"a", "b"}, "q", {"b", "a"}, false},
        {"option boundaries", "q", {"a", "bc"}, "q", {"ab", "c"}, false},
        {"no options and one empty option", "q", {}, "q", {""}, true},
        {"ligature fi", "\uFB01", {}, "fi", {}, true},
        {"circled one", "\u2460", {}, "1", {}, true},
        {"diaeresis keeps its combining mark", "\u00A8", {}, "\u0308", {}, true},
        {"no normalisation after spaces go", "\u00E9", {}, "e \u0301", {}, false},
        {"zero width space is not white space", "ab", {}, "a\u200Bb", {}, false},
        {"BOM is not white space", "ab", {}, "a\uFEFFb", {}, false},
        {"dotted capital I lowers to two code points", "\u0130", {}, "i\u0307", {}, true},
        {"capital sigma always lowers to the medial form", "\u03A3\u03A3", {}, "\u03C3\u03C3", {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fingerprint_of(c.a_stem, c.a_options, "ans") == fingerprint_of(c.b_stem, c.b_options, "ans"), c.same)
            << c.why;
    }
    // The separators keep stem and answer apart.
    EXPECT_NE(fingerprint_of("ab", {}, "c"), fingerprint_of("a", {}, "bc"));
}

// Formulas and pictures have no plain text; they count where they stand, and content without
// them hashes exactly its folded texts.
TEST(ExactFingerprint, FormulasAndPicturesWhereTheyStand) {
    // The plain text is the same in each call, so two digests can differ only through the HTML of
    // stem or answer.
    const auto with = [](std::string stem_html, std::string answer_html = "<p>2</p>") {
        QuestionDraftApi draft = draft_of("x", {"a"}, "2");
        draft.stem.html = std::move(stem_html);
        draft.answer.html = std::move(answer_html);
        return base::hex_encode(exact_fingerprint(draft));
    };
    const std::string formula = R"(<p>x <span data-latex="\frac{1}{x}"></span></p>)";
    const std::string picture = R"(<p>x <img data-resource-id="0190a4c2-0000-7000-8000-000000000001"></p>)";
    struct Case {
        const char* why;
        std::string a;
        std::string b;
        bool same;
    };
    // Letter case counts in LaTeX, unlike in plain text, while blanks at its ends do not. The
    // swapped pair holds the same formula and picture on both sides, so their sequence counts as
    // well as their presence.
    const Case cases[] = {
        {"another formula", formula, R"(<p>x <span data-latex="\frac{1}{x^2}"></span></p>)", false},
        {"the formula's case", formula, R"(<p>x <span data-latex="\frac{1}{X}"></span></p>)", false},
        {"blanks around the formula", formula, R"(<p>x <span data-latex=" \frac{1}{x} "></span></p>)", true},
        {"another picture", picture, R"(<p>x <img data-resource-id="0190a4c2-0000-7000-8000-000000000002"></p>)",
         false},
        {"a picture more", picture, picture + picture, false},
        {"formula and picture swapped", formula + picture, picture + formula, false},
        {"markup without either", "<p><strong>x</strong></p>", "<p>x</p>", true},
    };
    for (const Case& c : cases) EXPECT_EQ(with(c.a) == with(c.b), c.same) << c.why;
    EXPECT_NE(with(formula), with("<p>x</p>", "<p>2</p>" + formula)) << "the same formula in another slot";
    EXPECT_EQ(with("<p><em>x</em></p>"), fingerprint_of("x", {"a"}, "2")) << "formula-free fingerprints stay";
}

}  // namespace
}  // namespace kevrano::api

