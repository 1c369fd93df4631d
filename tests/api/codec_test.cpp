/*
 * Pins the record codec down to exact texts: what it reads, how it words a refusal and what it
 * writes. Small records declared here and a few from api/records.hpp go through three routes:
 * parse_json followed by read_json_value, which copies, or by take_json_value, which moves texts
 * out, and read_json_text, which reads straight from text and reports positions. The routes can
 * treat the same input differently, for instance a repeated key, so a change to one has to be
 * checked against the others.
 */
#include <gtest/gtest.h>

#include "api/records.hpp"
#include "base/codec/record.hpp"

namespace kevrano::base::codec {
namespace {

using namespace kevrano::api;

// The order of the fields in codec() counts: it is the order of the list form, of missing-field
// reports and of written keys. For {} the message therefore names id, not name.
struct NamedStrict {
    std::string id;
    std::string name;
    static constexpr auto codec() {
        return record<NamedStrict>("NamedStrict", Strictness::strict, field("id", &NamedStrict::id),
                                   field("name", &NamedStrict::name));
    }
};

enum class Mode { fast, careful, exact };
// The texts stand in the order of the enumerators: index 1, careful, belongs to Mode::careful. The
// unnamed parameter only selects the overload.
constexpr std::array<std::string_view, 3> enum_texts(Mode) { return {"fast", "careful", "exact"}; }

// Puts different kinds of member side by side. An absent note reads as none and is written as
// null; an absent labels reads as an empty list, yet null is refused for it; mode also answers to
// mode_name but is written as mode; hidden leaves no trace in the output when it has no value.
struct Mixed {
    std::uint32_t count = 0;
    std::optional<std::string> note;
    std::vector<std::string> labels;
    Mode mode = Mode::fast;
    std::optional<std::int64_t> hidden;
    static constexpr auto codec() {
        return record<Mixed>(
            "Mixed", Strictness::lenient, field("count", &Mixed::count), field("note", &Mixed::note),
            field("labels", &Mixed::labels, {.presence = Presence::defaulted}),
            field("mode", &Mixed::mode, {.alias = "mode_name"}),
            field("hidden", &Mixed::hidden, {.presence = Presence::defaulted, .write = WriteRule::omit_when_none}));
    }
};

struct Empty {
    static constexpr auto codec() { return record<Empty>("Empty", Strictness::strict); }
};

struct WithValue {
    Json value;
    std::map<std::string, std::int64_t> counts;
    static constexpr auto codec() {
        return record<WithValue>("WithValue", Strictness::strict, field("value", &WithValue::value),
                                 field("counts", &WithValue::counts));
    }
};

// Returns the reader's message, or an empty string if the text was read after all, which then
// fails the caller's comparison too. Copying must come before taking, because taking empties the
// texts in the same value.
template <class T>
std::string value_error(std::string_view json_text) {
    auto value = parse_json(json_text);
    EXPECT_TRUE(value.has_value()) << json_text;
    auto r = read_json_value<T>(*value);
    EXPECT_FALSE(r.has_value()) << json_text;
    // Arguments are read by taking their texts: the failures must read the same.
    auto taken = take_json_value<T>(*value);
    EXPECT_EQ(taken ? std::string() : taken.error(), r ? std::string() : r.error()) << json_text;
    return r ? std::string() : r.error();
}

TEST(CodecReadValue, FailureMessagesAreExact) {
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // The objects arrive parsed and sorted by key, so with unknown keys b and a the message names
    // a, though b came first in the text. Present members are read before missing ones are looked
    // for: {"name":5} is refused for the 5 and not for the absent id.
    const Case strict_cases[] = {
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({})", "missing field `id`"},
        {R"({"id":"a"})", "missing field `name`"},
        {R"({"id":"a","name":"b","zz":1})", "unknown field `zz`, expected `id` or `name`"},
        {R"({"id":"a","b":1,"name":"b","a":true})", "unknown field `a`, expected `id` or `name`"},
        {R"(["a"])", "invalid length 1, expected struct NamedStrict with 2 elements"},
        {R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
        {R"("x")", R"(invalid type: string "x", expected struct NamedStrict)"},
        {R"(null)", "invalid type: null, expected struct NamedStrict"},
        {R"({"id":"a","name":[1]})", "invalid type: sequence, expected a string"},
        {R"({"id":"a","name":{}})", "invalid type: map, expected a string"},
        {R"({"id":"a","name":false})", "invalid type: boolean `false`, expected a string"},
        {R"({"id":"a","name":-0})", "invalid type: floating point `-0.0`, expected a string"},
    };
    for (const auto& c : strict_cases) EXPECT_EQ(value_error<NamedStrict>(c.input), c.expected) << c.input;

    // A number of the wrong kind is an invalid type, a whole number outside the range an invalid
    // value: 5.0 falls under the first although it equals 5, and 4294967296, one more than a u32
    // holds, under the second. An enum may also come as a map with one key, so no key or two keys
    // fail. mode and mode_name are two keys for one member, hence the duplicate.
    const Case mixed_cases[] = {
        {R"({"count":5.0,"note":null,"mode":"fast"})", "invalid type: floating point `5.0`, expected u32"},
        {R"({"count":5.5,"note":null,"mode":"fast"})", "invalid type: floating point `5.5`, expected u32"},
        {R"({"count":4294967296,"note":null,"mode":"fast"})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"count":-1,"note":null,"mode":"fast"})", "invalid value: integer `-1`, expected u32"},
        {R"({"count":1e20,"note":null,"mode":"fast"})",
         "invalid type: floating point `100000000000000000000.0`, expected u32"},
        {R"({"count":"7","note":null,"mode":"fast"})", R"(invalid type: string "7", expected u32)"},
        {R"({"count":1,"note":null,"labels":null,"mode":"fast"})", "invalid type: null, expected a sequence"},
        {R"({"count":1,"note":null,"mode":"slow"})",
         "unknown variant `slow`, expected one of `fast`, `careful`, `exact`"},
        {R"({"count":1,"note":null,"mode":{}})", "invalid value: map, expected map with a single key"},
        {R"({"count":1,"note":null,"mode":{"fast":null,"exact":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"count":1,"note":null,"mode":3})", "invalid type: integer `3`, expected string or map"},
        {R"({"count":1,"note":null,"mode":"fast","mode_name":"exact"})", "duplicate field `mode`"},
        {R"([1])", "invalid length 1, expected struct Mixed with 5 elements"},
        {R"([1,null,[],"fast",null,7])", "invalid length 6, expected fewer elements in array"},
        {R"({"count":1,"note":"a\"b\n\u0001","mode":"fast","labels":[1]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"count":1,"note":{"x":1},"mode":"fast"})", "invalid type: map, expected a string"},
    };
    for (const auto& c : mixed_cases) EXPECT_EQ(value_error<Mixed>(c.input), c.expected) << c.input;

    EXPECT_EQ(value_error<Empty>(R"({"k":1})"), "unknown field `k`, there are no fields");
    EXPECT_EQ(value_error<TagApi>(R"(["a","b",1,2])"), "invalid length 4, expected struct TagApi with 5 elements");
    EXPECT_EQ(value_error<TagApi>(R"(["a","b",1,2,3,4])"), "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(value_error<TagApi>(R"({"id":"a","name":"b","questionCount":1.0,"createdAt":1,"updatedAt":2})"),
              "invalid type: floating point `1.0`, expected i64");
    EXPECT_EQ(value_error<std::vector<TagApi>>(R"([5])"), "invalid type: integer `5`, expected struct TagApi");
    EXPECT_EQ(value_error<NamedStrict>(R"({"id":"q\"\\\t\u0000中"})"), "missing field `name`");
    EXPECT_EQ(value_error<std::uint32_t>(R"("a\"b\\c\td\u0000e\u0007中")"),
              R"(invalid type: string "a\"b\\c\td\0e\u{7}中", expected u32)");
}

TEST(CodecReadValue, AcceptsOrderAliasesNullsAndDefaults) {
    auto v = parse_json(R"({"name":"n","id":"i"})");
    auto a = read_json_value<NamedStrict>(*v);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->id, "i");
    EXPECT_EQ(a->name, "n");

    // A repeated key in the arguments keeps its last value.
    auto dup = read_json_value<NamedStrict>(*parse_json(R"({"id":"first","name":"n","id":"last"})"));
    ASSERT_TRUE(dup.has_value());
    EXPECT_EQ(dup->id, "last");

    auto m = read_json_value<Mixed>(*parse_json(R"({"count":4294967295,"mode_name":{"exact":null},"x":[{}]})"));
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->count, 4294967295u);
    EXPECT_EQ(m->mode, Mode::exact);
}

// Taking reads what copying reads, texts inside nested and parsed values included, and leaves
// the texts it took empty.
TEST(CodecReadValue, TakingMovesTextsOut) {
    const std::string_view text = R"({"value":{"b":["x",{"c":"y"}],"a":"z"},"counts":{"k":1}})";
    auto copied = read_json_value<WithValue>(*parse_json(text));
    Json source = *parse_json(text);
    auto taken = take_json_value<WithValue>(source);
    ASSERT_TRUE(copied.has_value() && taken.has_value());
    EXPECT_EQ(to_json_text(*taken), to_json_text(*copied));
    // C++ leaves the content of a moved-from string open, so an empty text here is a rule of
    // take_json_value itself, also for short texts and inside a nested value.
    EXPECT_EQ(source["value"]["a"], "");
    Json names = *parse_json(R"({"id":"first","name":"n"})");
    auto named = take_json_value<NamedStrict>(names);
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->id + named->name, "firstn");
    EXPECT_EQ(names["id"], "");
}

TEST(CodecReadValue, OptionalAbsentAndNullReadAsNone) {
    for (std::string_view input : {R"({"count":0,"mode":"exact"})", R"({"count":0,"note":null,"mode":"exact"})"}) {
        auto m = read_json_value<Mixed>(*parse_json(input));
        ASSERT_TRUE(m.has_value()) << input << ": " << m.error();
        EXPECT_FALSE(m->note.has_value());
        EXPECT_TRUE(m->labels.empty());
        EXPECT_EQ(m->mode, Mode::exact);
        EXPECT_EQ(to_json_text(*m), R"({"count":0,"note":null,"labels":[],"mode":"exact"})");
    }
    // Four elements are enough for five members because the missing last one, hidden, has a
    // default. An optional member without one, like note, must be present in the list form, which
    // is why [1] fails above with invalid length 1.
    auto array_form = read_json_value<Mixed>(*parse_json(R"([7,"n",["x"],"careful"])"));
    ASSERT_TRUE(array_form.has_value()) << array_form.error();
    EXPECT_EQ(array_form->count, 7u);
    EXPECT_EQ(to_json_text(*array_form), R"({"count":7,"note":"n","labels":["x"],"mode":"careful"})");
    auto unit_map = read_json_value<Mixed>(*parse_json(R"({"count":0,"mode_name":{"careful":null},"hidden":-3})"));
    ASSERT_TRUE(unit_map.has_value()) << unit_map.error();
    EXPECT_EQ(unit_map->mode, Mode::careful);
    EXPECT_EQ(to_json_text(*unit_map), R"({"count":0,"note":null,"labels":[],"mode":"careful","hidden":-3})");
}

TEST(CodecReadText, MessagesCarryPositionsAndDocumentOrder) {
    struct Case {
        std::string_view input;
        std::string expected;
    };
    // Columns count from 1. In the second line of the third case, "name" takes columns 1 to 6 and
    // the colon 7, so the 5 is at 8. A missing field is reported at the closing brace, column 12
    // of {"name":"n"}, and empty input at column 0. Unlike a parsed value, which keeps the last of
    // two equal keys, the text reader refuses a duplicate.
    const Case cases[] = {
        {R"({"id":"a","name":"b"} x)", "trailing characters at line 1 column 23"},
        {R"({"id":"a","id":"b","name":"c"})", "duplicate field `id` at line 1 column 15"},
        {"{\"id\":\"a\",\n\"name\":5}", "invalid type: integer `5`, expected a string at line 2 column 8"},
        {R"({"name":"n"})", "missing field `id` at line 1 column 12"},
        {R"({"zz":1,"id":"a","name":"b"})", "unknown field `zz`, expected `id` or `name` at line 1 column 6"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
        {R"({"id":"a",})", "trailing comma at line 1 column 11"},
        {R"({"id" "a"})", "expected `:` at line 1 column 7"},
        {R"({"id":"a" "name":"b"})", "expected `,` or `}` at line 1 column 11"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto r = read_json_text<NamedStrict>(c.input);
        ASSERT_FALSE(r.has_value()) << c.input;
        EXPECT_EQ(r.error(), c.expected) << c.input;
    }
    auto ok = read_json_text<NamedStrict>(" {\"name\":\"n\" ,\n\"id\":\"i\"}\r\n\t ");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->id, "i");

    // A lenient record skips unknown keys, but their values must still be well-formed.
    auto lenient = read_json_text<TagApi>(
        R"({"colour":{"deep":[1,2,{"x":null}]},"id":"t","name":"n","questionCount":1,"createdAt":2,"updatedAt":3})");
    ASSERT_TRUE(lenient.has_value()) << lenient.error();
    EXPECT_EQ(to_json_text(*lenient), R"({"id":"t","name":"n","questionCount":1,"createdAt":2,"updatedAt":3})");
    // The comma after 1 calls for another element, so the brace at column 14 is the error, even
    // though colour itself would be skipped.
    auto broken = read_json_text<TagApi>(R"({"colour":[1,},"id":"t"})");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error(), "expected value at line 1 column 14");
}

TEST(CodecReadText, NestingLimit) {
    // nested(2) gives [[]], so the depth equals the number of opening brackets. With a limit of
    // 128 the 129th bracket is the one refused, which puts the error at column 129.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_json_text<Json>(nested(128)).has_value());
    auto deep = read_json_text<Json>(nested(129));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
    EXPECT_TRUE(parse_json(nested(kArgumentDepthLimit), kArgumentDepthLimit).has_value());
    EXPECT_FALSE(parse_json(nested(kArgumentDepthLimit + 1), kArgumentDepthLimit).has_value());
}

TEST(CodecWrite, StringsAndValuesAreCanonical) {
    std::string out;
    write_json_string(out, "q\"b\\t\t\x01/\x7f中\b\f\n\r");
    EXPECT_EQ(out, "\"q\\\"b\\\\t\\t\\u0001/\x7f中\\b\\f\\n\\r\"");

    WithValue w;
    // The numbers cover signed values, fractions, exponents and 18446744073709551615, which is
    // 2^64 - 1 and fits only an unsigned 64-bit integer. Keys come out sorted, content before type
    // and a before b, whatever order they were given in.
    w.value = *parse_json(R"({"type":"doc","content":[1,-2,2.5,1e300,0.0001,1e-7,null,true,18446744073709551615]})");
    w.counts = {{"b", 2}, {"a", 1}};
    EXPECT_EQ(to_json_text(w),
              R"({"value":{"content":[1,-2,2.5,1e300,0.0001,1e-7,null,true,18446744073709551615],"type":"doc"},)"
              R"("counts":{"a":1,"b":2}})");
    auto back = read_json_text<WithValue>(to_json_text(w));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(to_json_text(*back), to_json_text(w));
}

// Long texts are scanned sixteen bytes at a time: an escape at any place of a block, and bytes
// just outside the escaped set, must come out as in a short text.
TEST(CodecWrite, LongStringsEscapeAtEveryOffset) {
    const std::string special = std::string("\"\\\x1f\x00", 4);
    for (std::size_t offset = 0; offset < 40; ++offset) {
        for (const char c : special) {
            std::string text(40, 'A');
            text[offset] = c;
            // Brings the text to 48 bytes, three blocks of sixteen. The added bytes include the
            // neighbours of the escaped ones: 0x20 above the control range, ! and # around the
            // quote, [ and ] around the backslash. 0x80 and 0xff are negative where char is
            // signed.
            text += "\x20!#[]\x7f\x80\xff";
            std::string long_out, short_out = "\"";
            write_json_string(long_out, text);
            for (const char one : text) {
                std::string piece;
                write_json_string(piece, std::string(1, one));
                short_out += piece.substr(1, piece.size() - 2);
            }
            EXPECT_EQ(long_out, short_out + "\"") << offset;
        }
    }
}

// Twin of WithText below, with the same keys in the same order and only the type of data
// different, so the two outputs can be compared directly. A member added to one must be added to
// the other.
struct WithBytes {
    std::string name;
    Base64Bytes data;
    std::optional<std::int64_t> width;
    static constexpr auto codec() {
        return record<WithBytes>("WithBytes", Strictness::strict, field("name", &WithBytes::name),
                                 field("data", &WithBytes::data), field("width", &WithBytes::width));
    }
};
struct WithText {
    std::string name;
    std::string data;
    std::optional<std::int64_t> width;
    static constexpr auto codec() {
        return record<WithText>("WithText", Strictness::strict, field("name", &WithText::name),
                                field("data", &WithText::data), field("width", &WithText::width));
    }
};

// Bytes encoded straight into the answer must give the text that encoding them first gave, after
// text already written (every padding, and a size past the doubling steps of the buffer); the
// hint sizes such an answer from above, so it is written without growing.
TEST(CodecWrite, Base64BytesMatchTheirEncodedText) {
    // 3,145,729 bytes leave a remainder of 1 when divided by 3, so the encoded text ends in two
    // padding characters; it is 4,194,308 characters long, 4 past 4 MiB.
    std::string large(3 * 1'048'576 + 1, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    std::vector<WithBytes> bytes;
    std::vector<WithText> texts;
    for (const std::string& data :
         {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string("\xff\x00\"\\"), large}) {
        bytes.push_back({"n\"" + std::to_string(data.size()),
                         {data},
                         data.size() % 2 ? std::optional<std::int64_t>(7) : std::nullopt});
        texts.push_back({bytes.back().name, base64_encode(data), bytes.back().width});
    }
    EXPECT_EQ(to_json_text(bytes), to_json_text(texts));
    EXPECT_EQ(to_json_text(bytes[3]), R"({"name":"n\"3","data":"YWJj","width":7})");
    // Numbers are guessed at 16 characters: the hint may pass the text by that, never fall short.
    const WithBytes one{"image", {large}, 3};
    // The width 3 takes one character of the 16 guessed for it, which uses up 15 of the 16
    // characters the hint may run over.
    const std::size_t written = to_json_text(one).size();
    EXPECT_GE(json_size_hint(one), written);
    EXPECT_LE(json_size_hint(one), written + 16);
}

TEST(CodecWrite, FloatForms) {
    // The rows mark where plain digits give way to an exponent: 1e15 is still written out and 1e16
    // is not, 1e-5 still is and 1.25e-6 is not. Whole values keep .0, so they read back as
    // floating point, and zero keeps its sign.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {5.5, "5.5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {1.25e-6, "1.25e-6"},
        {123456.789, "123456.789"},
        {-2.5e-300, "-2.5e-300"},
    };
    for (const auto& [value, text] : cases) {
        std::string out;
        write_json_float(out, value);
        EXPECT_EQ(out, text) << value;
    }
    // The form seen in error messages does without the exponent here: 1e-7, which the JSON writer
    // gives as 1e-7, becomes 0.0000001.
    EXPECT_EQ(float_display(1e20), "100000000000000000000.0");
    EXPECT_EQ(float_display(1e-7), "0.0000001");
    EXPECT_EQ(float_display(5.0), "5.0");
}

TEST(SharedRecords, WriteInDeclarationOrderWithNulls) {
    SubjectApi subject{.id = "s",
                       .name = "数学",
                       .sort_order = 1024,
                       .question_count = 0,
                       .last_accessed_at = std::nullopt,
                       .chapters = {}};
    EXPECT_EQ(to_json_text(subject),
              R"({"id":"s","name":"数学","sortOrder":1024,"questionCount":0,"lastAccessedAt":null,"chapters":[]})");
    // Only two members are set; the rest of the expected text pins the defaults, among them
    // databaseHealthy as false.
    AppInitializeResultApi init;
    init.data_root = "/d";
    init.app_version = "0.1.0";
    EXPECT_EQ(to_json_text(init),
              R"({"initialized":false,"dataRoot":"/d","subjects":[],"tags":[],"questionTypes":[],)"
              R"("pendingDraftCount":0,"databaseHealthy":false,"databaseError":null,"appVersion":"0.1.0"})");
    PageApi<TagApi> page{.items = {}, .total = 3, .page = 2, .page_size = 20};
    EXPECT_EQ(to_json_text(page), R"({"items":[],"total":3,"page":2,"pageSize":20})");
}

}  // namespace
}  // namespace kevrano::base::codec

namespace kevrano::base::codec {
namespace {

// Gathers members whose reading and writing can differ: an optional with an alias that is left out
// when none, an optional written as null, a raw Json value and nested strict records, all in a
// lenient record.
struct Written {
    std::string id;
    std::uint32_t count = 0;
    std::optional<std::int64_t> at;
    Json content;
    std::vector<NamedStrict> parts;
    std::optional<std::string> note;
    static constexpr auto codec() {
        using W = Written;
        return record<W>("Written", Strictness::lenient, field("id", &W::id), field("count", &W::count),
                         field("at", &W::at), field("content", &W::content), field("parts", &W::parts),
                         field("note", &W::note, {.write = WriteRule::omit_when_none, .alias = "remark"}));
    }
};

// Whatever it calls alike must be what the record writes of what it reads.
TEST(CodecWritesBack, OnlyWhatTheWriterGivesBackMemberForMember) {
    const std::string parts = R"("parts":[{"id":"p","name":"n"}])";
    const std::string base = R"("id":"a","count":3,"at":null,"content":{"x":[1.5,"y",null]},)" + parts;
    struct Case {
        std::string text;
        bool alike;
    };
    // False does not mean unreadable. The remark case can be read but would be written with the
    // key note, whereas a count of 3.0 is refused by the reader outright. Both are false because
    // the writer would not give the same text back.
    const Case cases[] = {
        {"{" + base + "}", true},
        {"{" + base + R"(,"note":"n"})", true},
        {R"({"id":"a","count":3,"at":-7,"content":1,"parts":[]})", true},
        {"{" + base + R"(,"note":null})", false},   // the writer leaves it out
        {"{" + base + R"(,"remark":"n"})", false},  // written under its own key
        {"{" + base + R"(,"other":1})", false},     // the lenient reader skips it
        {R"({"id":"a","count":3,"content":1,"parts":[]})", false},           // `at` is written as null
        {R"({"id":"a","count":3.0,"at":null,"content":1,"parts":[]})", false},  // a fraction
        {R"({"id":"a","count":-3,"at":null,"content":1,"parts":[]})", false},   // past the member's range
        {R"({"id":"a","count":4294967296,"at":null,"content":1,"parts":[]})", false},
        {R"({"id":"a","count":3,"at":null,"content":1,"parts":[["p","n"]]})", false},  // a record as a list
        {R"({"id":"a","count":3,"at":null,"content":1,"parts":[{"id":"p","name":"n","x":1}]})", false},
        {R"({"id":1,"count":3,"at":null,"content":1,"parts":[]})", false},
        {R"(["a",3,null,1,[]])", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(writes_back<Written>(*value), c.alike);
        const auto read = read_json_value<Written>(*value);
        // For the false cases the answer of writes_back is all that is checked. For the true ones
        // the claim is tested by reading, writing and parsing again; comparing parsed values
        // leaves key order and spacing out of it.
        if (c.alike) {
            ASSERT_TRUE(read.has_value());
            const auto written = parse_json(to_json_text(*read));
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(*written, *value);
        }
    }
}

}  // namespace
}  // namespace kevrano::base::codec
