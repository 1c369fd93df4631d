#include "base/xml/xml_reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kevrano::base::xml {
namespace {

// Events as "Kind[start,end)name|content" joined by spaces, or "error@pos: message".
std::string trace(std::string_view input) {
    static constexpr const char* kNames[] = {"Start", "EndTag", "Empty",   "Text", "CData", "Comment",
                                             "Decl",  "PI",     "Doctype", "Ref",  "End"};
    XmlReader reader(input);
    std::string out;
    while (true) {
        auto event = reader.next();
        if (!event) return out + "error@" + std::to_string(event.error().position) + ": " + event.error().message;
        out += std::string(kNames[static_cast<int>(event->kind)]) + "[" + std::to_string(event->start) + "," +
               std::to_string(event->end) + ")" + std::string(event->name) + "|" + std::string(event->content);
        if (event->kind == EventKind::End) return out;
        out += " ";
    }
}

TEST(XmlReader, EventsSpansAndErrors) {
    struct Case {
        const char* why;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"element with text", "<a>hi</a>", "Start[0,3)a| Text[3,5)|hi EndTag[5,9)a| End[9,9)|"},
        {"empty element keeps one event", "<a x='1'/>", "Empty[0,10)a| End[10,10)|"},
        {"references split text", "<a>x&amp;y&#65;</a>",
         "Start[0,3)a| Text[3,4)|x Ref[4,9)amp| Text[9,10)|y Ref[10,15)#65| EndTag[15,19)a| End[19,19)|"},
        {"quoted > inside a tag", "<a t='>'/>", "Empty[0,10)a| End[10,10)|"},
        {"declaration, comment, PI, CDATA", "<?xml version='1.0'?><!--c--><?pi x?><![CDATA[<&]]>",
         "Decl[0,21)|xml version='1.0' Comment[21,29)|c PI[29,37)|pi x CData[37,51)|<& End[51,51)|"},
        {"BOM skipped", "\xEF\xBB\xBF<a/>", "Empty[3,7)a| End[7,7)|"},
        {"DOCTYPE with internal subset is one event", "<!DOCTYPE a [<!ENTITY e 'x>'>]><a/>",
         "Doctype[0,31)| a [<!ENTITY e 'x>'>] Empty[31,35)a| End[35,35)|"},
        {"open elements at the end are not reported", "<a><b>", "Start[0,3)a| Start[3,6)b| End[6,6)|"},
        {"comments are not tested for --", "<!-- a -- b -->", "Comment[0,15)| a -- b  End[15,15)|"},
        {"mismatched end tag", "<a></b>", "Start[0,3)a| error@3: expected `</a>`, but `</b>` was found"},
        {"end tag without start", "</a>", "error@0: end tag `</a>` has no open start tag"},
        {"bare ampersand", "<a>x & y</a>",
         "Start[0,3)a| Text[3,5)|x  error@5: unclosed reference: `&` must begin a reference ending in `;`"},
        {"unclosed tag", "<a", "error@0: unclosed start tag"},
        {"UTF-16 byte-order mark", "\xFF\xFE<\0a\0/\0>\0", "error@0: only UTF-8 XML parts are supported"},
        {"UTF-16 without mark", std::string("<\0a\0", 4), "error@0: only UTF-8 XML parts are supported"},
        {"declared other encoding", "<?xml version='1.0' encoding='UTF-16'?><a/>",
         "error@0: only UTF-8 XML parts are supported"},
        {"declared utf-8 in lower case", "<?xml version='1.0' encoding='utf-8'?>",
         "Decl[0,38)|xml version='1.0' encoding='utf-8' End[38,38)|"},
        {"malformed namespace declaration", "<a xmlns:p=''/>", "error@2: malformed namespace declaration `xmlns:p`"},
    };
    for (const auto& c : cases) EXPECT_EQ(trace(c.input), c.expected) << c.why;
}

TEST(XmlReader, NamespacesFollowScope) {
    XmlReader reader("<w:a xmlns:w='urn:w' xmlns='urn:d'><b q:x='1'/><w:c/></w:a><z/>");
    auto a = reader.next();
    EXPECT_EQ(reader.resolve_element(a->name).uri, "urn:w");
    auto b = reader.next();
    EXPECT_EQ(reader.resolve_element(b->name).uri, "urn:d");
    EXPECT_EQ(reader.resolve_attribute("x").kind, NameResolution::Kind::Unbound);
    EXPECT_EQ(reader.resolve_attribute("q:x").kind, NameResolution::Kind::UndeclaredPrefix);
    reader.next();  // w:c
    auto end = reader.next();
    // An end tag is named in its own element's scope, not the parent's.
    EXPECT_EQ(reader.resolve_element(end->name).uri, "urn:w");
    auto z = reader.next();
    EXPECT_EQ(z->name, "z");
    EXPECT_EQ(reader.resolve_element(z->name).kind, NameResolution::Kind::Unbound);
}

TEST(XmlReader, AttributesAreCheckedWhenReached) {
    XmlReader reader("<a x='1' y=\"2\" x='3'/>");
    auto tag = reader.next();
    ASSERT_TRUE(tag);
    auto cursor = reader.attributes(*tag);
    EXPECT_EQ((*cursor.next())->raw_value, "1");
    EXPECT_EQ((*cursor.next())->key, "y");
    auto third = cursor.next();
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message, "duplicate attribute `x`");

    // A repeat is found however many attributes come between.
    XmlReader long_tag("<a k0='' k1='' k2='' k3='' k4='' k5='' k6='' k7='' k8='' k9='' k8='x'/>");
    auto long_cursor = long_tag.attributes(*long_tag.next());
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(long_cursor.next()) << i;
    auto repeat = long_cursor.next();
    ASSERT_FALSE(repeat);
    EXPECT_EQ(repeat.error().message, "duplicate attribute `k8`");
}

TEST(XmlText, ReferencesAndNormalisation) {
    struct Case {
        const char* why;
        std::string raw;
        std::string expected;  // or "error: message"
    };
    const Case cases[] = {
        {"tab and line ends become spaces", "a\tb\r\nc\rd\ne", "a b c d e"},
        {"a referenced tab stays a tab", "a&#9;b", "a\tb"},
        {"predefined entities", "&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
        {"decimal and hexadecimal", "&#65;&#x41;&#x1F600;", "AA\xF0\x9F\x98\x80"},
        {"capital X", "&#X41;", "error: invalid character reference `&#X41;`"},
        {"zero", "&#0;", "error: invalid character reference `&#0;`"},
        {"surrogate", "&#xD800;", "error: invalid character reference `&#xD800;`"},
        {"beyond Unicode", "&#x110000;", "error: invalid character reference `&#x110000;`"},
        {"custom entity", "&nbsp;", "error: custom entity '&nbsp;' is not allowed"},
    };
    for (const auto& c : cases) {
        auto got = normalize_attribute_value(c.raw, 0);
        EXPECT_EQ(got ? *got : "error: " + got.error().message, c.expected) << c.why;
    }
    EXPECT_EQ(decode_text("a\r\nb\rc", 0).value(), "a\nb\nc");
    EXPECT_EQ(decode_text("\r\r\n\n\r", 0).value(), "\n\n\n\n");
    std::string appended = "x";
    EXPECT_TRUE(append_decoded_text(appended, "y\r\n", 0));
    EXPECT_FALSE(append_decoded_text(appended, "\xFF\r", 0));
    EXPECT_EQ(appended, "xy\n");  // a refused text adds nothing
}

TEST(XmlEventWriter, WritesEventsBackByteForByte) {
    const std::string source = "<?xml version='1.0'?>\n<a  x = '1' ><!--c--><b/>t&amp;</a >";
    XmlReader reader(source);
    XmlEventWriter writer(source);
    while (true) {
        auto event = reader.next();
        ASSERT_TRUE(event);
        if (event->kind == EventKind::End) break;
        writer.write(*event);
    }
    EXPECT_EQ(writer.text(), source);
}

}  // namespace
}  // namespace kevrano::base::xml
