#pragma once
// JSON text primitives shared by the codec: a pull lexer over text with positions, the parser into
// a value tree, and the compact writer's pieces (strings, numbers, whole values).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace kevrano::base::codec {

// Objects keep their keys in ascending byte order and the last of repeated keys.
using Json = nlohmann::json;

// Nesting limit of stored JSON text.
inline constexpr int kTextDepthLimit = 128;
// Parsed command arguments stay shallower so that whatever is accepted can later be stored
// inside a record and still be read back.
inline constexpr int kArgumentDepthLimit = 96;

struct JsonSyntaxError {
    std::string message;  // ends with " at line L column C"
};

// Parses one JSON document into a value tree; only white space may follow it.
std::expected<Json, JsonSyntaxError> parse_json(std::string_view text, int depth_limit = kTextDepthLimit);

// Writers: compact, no white space, non-ASCII unescaped.
void write_json_string(std::string& out, std::string_view text);
void write_json_float(std::string& out, double value);       // shortest form, whole values with ".0"
void write_json_value(std::string& out, const Json& value);  // object keys in ascending byte order
std::string json_value_text(const Json& value);
// The canonical text that content digests are taken of: compact, object members in byte order,
// integers in plain decimal, other numbers as write_json_float but with a signed exponent.
void write_canonical_json(std::string& out, const Json& value);
std::string canonical_json_text(const Json& value);
// SHA-256 hex of the canonical text; of empty input when there is no payload.
std::string content_digest(const Json* payload);

// The shortest decimal that reads back as the same finite double, never in exponent form:
// 1 gives "1", 0.1 "0.1", 1.2345678901234567e19 "12345678901234567000".
std::string plain_decimal_text(double value);

// Wordings used in reading failures ("integer `5`", "floating point `5.0`", "string \"a\"").
std::string float_display(double value);
std::string debug_quoted(std::string_view text);
std::string describe_unexpected(const Json& value);

// A scalar or the start of a container, as the pull lexer yields it.
struct Token {
    enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t uint = 0;
    std::int64_t sint = 0;
    double number = 0;
    std::string text;
};
std::string describe_unexpected(const Token& token);

// Pull lexer over JSON text. Containers are entered by next_token() and walked with
// next_element()/next_key(); skip_value() consumes one whole value.
class TextLexer {
public:
    TextLexer(std::string_view text, int depth_limit);

    std::expected<Token, std::string> next_token();
    std::expected<bool, std::string> next_element();              // false at ']'
    std::expected<bool, std::string> next_key(std::string& key);  // false at '}'
    std::expected<void, std::string> skip_value();
    std::expected<void, std::string> finish();  // only white space left

    // The message with the position where reading stopped.
    std::string located(std::string_view message) const;

private:
    std::expected<void, std::string> enter(bool object);
    std::expected<std::string, std::string> read_string();
    std::expected<Token, std::string> read_number();
    std::expected<void, std::string> expect_literal(std::string_view word);
    void skip_space();
    bool at_end() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_limit_;
    std::string frames_;  // 'o' or 'a' per open container, 'O'/'A' once its first entry was read
};

// Builds the value that `token` starts, taking the rest of it from `src`: the text lexer, or the
// record reader's walk over a parsed value (both pull tokens the same way).
template <class Src>
std::expected<Json, std::string> build_json(Src& src, Token&& token);

// The next whole value of `src`.
template <class Src>
std::expected<Json, std::string> next_json(Src& src) {
    auto token = src.next_token();
    if (!token) return std::unexpected(std::move(token.error()));
    return build_json(src, std::move(*token));
}

template <class Src>
std::expected<Json, std::string> build_json(Src& src, Token&& token) {
    switch (token.kind) {
        case Token::Kind::Null:
            return Json(nullptr);
        case Token::Kind::Bool:
            return Json(token.boolean);
        case Token::Kind::UInt:
            return Json(token.uint);
        case Token::Kind::Int:
            return Json(token.sint);
        case Token::Kind::Float:
            return Json(token.number);
        case Token::Kind::String:
            return Json(std::move(token.text));
        case Token::Kind::Array: {
            Json array = Json::array();
            for (;;) {
                auto more = src.next_element();
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) return array;
                auto element = next_json(src);
                if (!element) return element;
                array.push_back(std::move(*element));
            }
        }
        case Token::Kind::Object: {
            Json object = Json::object();
            std::string key;
            for (;;) {
                auto more = src.next_key(key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) return object;
                auto member = next_json(src);
                if (!member) return member;
                object[key] = std::move(*member);
            }
        }
    }
    return Json(nullptr);
}

}  // namespace kevrano::base::codec
