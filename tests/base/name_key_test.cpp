#include "base/name_key.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kevrano::base {
namespace {

TEST(NameKeys, StoredNameAndBothKeys) {
    struct Case {
        const char* what;
        std::string text;
        std::string stored;
        std::string key;
        std::string type_key;
    };
    const Case cases[] = {
        {"outer spaces", " 数学 ", "数学", "数学", "数学"},
        {"trailing ideographic space", "数学\u3000", "数学", "数学", "数学"},
        {"outer tab, no-break space, paragraph separator", "\t\u00A0Math\u2029", "Math", "math", "math"},
        {"full-width letters", "\uFF21\uFF22\uFF23", "ABC", "abc", "abc"},
        {"full-width MATH", "\uFF2D\uFF21\uFF34\uFF28", "MATH", "math", "math"},
        {"inner ideographic space becomes a space", "\uFF21\u3000\uFF22", "A B", "a b", "ab"},
        {"inner spaces stay in the name key", "a  b", "a  b", "a  b", "ab"},
        {"zero width space is no white space", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
        {"byte order mark is no white space", "\uFEFFx", "\uFEFFx", "\uFEFFx", "\uFEFFx"},
        {"capital sigma at the end", "\u03A3\u0391\u03A3", "\u03A3\u0391\u03A3", "\u03C3\u03B1\u03C3",
         "\u03C3\u03B1\u03C2"},
        {"sigma ending each word", "\u03A3\u0391\u03A3 \u03A3\u0391\u03A3", "\u03A3\u0391\u03A3 \u03A3\u0391\u03A3",
         "\u03C3\u03B1\u03C3 \u03C3\u03B1\u03C3", "\u03C3\u03B1\u03C2\u03C3\u03B1\u03C2"},
        {"lone capital sigma", "\u03A3", "\u03A3", "\u03C3", "\u03C3"},
        {"dotted capital I takes two code points", "\u0130", "\u0130", "i\u0307", "i\u0307"},
        {"square sign expands to four ideographs", "\u337F", "株式会社", "株式会社", "株式会社"},
        {"ligature", "\uFB01le", "file", "file", "file"},
        {"space left by NFKC is trimmed again", "\u00A8", "\u0308", "\u0308", "\u0308"},
        {"white space only", "\u3000\u3000", "", "", ""},
        {"empty", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(normalize_name(c.text), c.stored);
        EXPECT_EQ(name_key(c.stored), c.key);
        EXPECT_EQ(question_type_name_key(c.text), c.type_key);
    }
}

TEST(NameKeys, TypedAndStoredFormsShareTheNameKey) {
    // The key trims and normalises itself, so a typed name and its stored form agree.
    EXPECT_EQ(name_key(" \uFF2D\uFF21\uFF34\uFF28\u3000"), "math");
    EXPECT_NE(name_key("A B"), name_key("AB"));
    EXPECT_NE(name_key("a b"), name_key("a  b"));
}

}  // namespace
}  // namespace kevrano::base

namespace kevrano::base {
namespace {

TEST(EntryMarkerKeys, FoldWidthCaseAndEveryBlank) {
    EXPECT_EQ(entry_marker_key("Q"), entry_marker_key("q"));
    EXPECT_EQ(entry_marker_key("\xEF\xBC\xB1"), "q");  // full-width Q through NFKC
    EXPECT_EQ(entry_marker_key("答 案："), entry_marker_key("答案:"));
    EXPECT_EQ(entry_marker_key("\u3000题型：\u00A0"), "题型:");
    // A capital sigma at the end of the blank-free text takes the final form.
    EXPECT_EQ(entry_marker_key("ΑΣ"), "ας");
}

TEST(EntryMarkerKeys, NfcComposesButKeepsWidth) {
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(nfc("\xEF\xBC\xA1"), "\xEF\xBC\xA1");
}

}  // namespace
}  // namespace kevrano::base
