/*
 * Writes JSON values as text, words the descriptions used in error messages, and reads JSON text
 * token by token. Both writers share one recursive routine and differ only in how a float's
 * exponent is signed; the canonical form feeds the content digest. On the reading side, a lexer
 * holds a position and a stack of open containers: a caller takes a token and, for an array or
 * object, keeps asking for the next element or key until told there is none. Errors are bare
 * messages, and the position at the moment of failure supplies their line and column, so it must
 * not move in between.
 */
#include "base/codec/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/hex.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::base::codec {

namespace {

// Shortest round-trip digits of a finite double and the decimal exponent of the first digit.
struct Decimal {
    bool negative = false;
    std::string digits;  // no leading zeros except "0"
    int point = 0;       // value = 0.digits * 10^point
};

// Takes the digits and exponent from to_chars in scientific form. 1234.5 prints as "1.2345e+03",
// giving digits "12345" and point 4; 0.00012 prints as "1.2e-04", giving "12" and point -3. The
// value must be finite, since "inf" and "nan" have no exponent to read.
Decimal shortest_decimal(double value) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    auto e = text.find('e');
    for (char c : text.substr(0, e))
        if (c != '.') d.digits.push_back(c);
    int exponent = 0;
    std::string_view exp_text = text.substr(e + 1);
    // from_chars does not accept a leading '+', so without this step positive exponents would stay
    // 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // The exponent counts from after the first digit, the point from before it, hence the one
    // added.
    d.point = exponent + 1;
    return d;
}

// Length of the valid UTF-8 sequence at text[i], or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t len;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else
        return 0;
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // The smallest code point that needs each length. Overlong forms fall below it: C0 80 decodes
    // to 0, less than 0x80. Surrogates (ED A0 80 is U+D800) and values above U+10FFFF are refused
    // as well.
    static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

// ---- writing -------------------------------------------------------------------------------

namespace {

using Block = unsigned char __attribute__((vector_size(16)));

// Whether any of the 16 bytes must be escaped: a control byte, '"' or '\\'.
bool block_needs_escape(const char* bytes) {
    Block block;
    std::memcpy(&block, bytes, sizeof block);
    // Each comparison sets a matching byte to all ones and the others to zero, so any nonzero bit
    // in the two halves means a hit. The bytes are unsigned; otherwise UTF-8 bytes from 0x80 up
    // would count as below 0x20.
    const auto escape = (block < 0x20) | (block == '"') | (block == '\\');
    std::uint64_t halves[2];
    std::memcpy(halves, &escape, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

}  // namespace

// Appends the quoted text. `run` marks the start of the stretch not yet copied, so plain text is
// appended in whole pieces, and only when an escape or the end is reached. Bytes from 0x80 up pass
// through unchecked, so the caller answers for valid UTF-8.
void write_json_string(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Long texts (Base64 images among them) are mostly plain: sixteen bytes are passed over at once.
        if (text.size() - i >= sizeof(Block) && !block_needs_escape(text.data() + i)) {
            i += sizeof(Block);
            continue;
        }
        // After a block with a hit, or near the end, at most 16 bytes are examined singly before
        // the block test is tried again.
        const std::size_t stop = std::min(text.size(), i + sizeof(Block));
        for (; i < stop; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            // Copies what precedes the special character and moves `run` past it, so that the
            // character itself appears only in its escaped form.
            out.append(text.substr(run, i - run));
            run = i + 1;
            switch (c) {
                case '"':
                    out.append("\\\"");
                    break;
                case '\\':
                    out.append("\\\\");
                    break;
                case '\b':
                    out.append("\\b");
                    break;
                case '\t':
                    out.append("\\t");
                    break;
                case '\n':
                    out.append("\\n");
                    break;
                case '\f':
                    out.append("\\f");
                    break;
                case '\r':
                    out.append("\\r");
                    break;
                default:
                    out.append("\\u00");
                    append_hex_byte(out, c);
            }
        }
    }
    out.append(text.substr(run));
    out.push_back('"');
}

namespace {

// The exponent's sign is the one difference between the stored form ("1e16") and the
// canonical form of digests ("1e+16").
void write_float(std::string& out, double value, bool signed_exponent) {
    // JSON has no spelling for NaN or infinity, so both become null and do not read back as
    // numbers.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    Decimal d = shortest_decimal(value);
    if (d.negative) out.push_back('-');
    const int n = static_cast<int>(d.digits.size());
    const int kk = d.point;
    const int k = kk - n;
    // With n digits and point kk, 1500 (digits "15", kk 4) gets two zeros and becomes "1500.0";
    // the ".0" makes it read back as a float. 1234.5 is split after 4 digits, and 0.00001 (kk -4)
    // is written with four zeros after the point. Outside these ranges the exponent form is used:
    // 1e16 has kk 17, and 0.000001 has kk -5 and becomes "1e-6".
    if (k >= 0 && kk <= 16) {
        out.append(d.digits).append(static_cast<std::size_t>(k), '0').append(".0");
    } else if (kk > 0 && kk <= 16) {
        out.append(d.digits, 0, static_cast<std::size_t>(kk)).push_back('.');
        out.append(d.digits, static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-kk), '0').append(d.digits);
    } else {
        out.push_back(d.digits[0]);
        if (n > 1) out.append(".").append(d.digits, 1);
        out.push_back('e');
        if (signed_exponent && kk - 1 >= 0) out.push_back('+');
        out.append(std::to_string(kk - 1));
    }
}

}  // namespace

void write_json_float(std::string& out, double value) { write_float(out, value, false); }

// Never uses an exponent, so 1e20 comes out as a 1 and twenty zeros, and whole numbers get no
// ".0". The value must be finite; float_display sorts out the others before calling.
std::string plain_decimal_text(double value) {
    const Decimal d = shortest_decimal(value);
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    if (d.point <= 0) {
        out.append("0.").append(static_cast<std::size_t>(-d.point), '0').append(d.digits);
    } else if (d.point >= n) {
        out.append(d.digits).append(static_cast<std::size_t>(d.point - n), '0');
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(d.point)).push_back('.');
        out.append(d.digits, static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string float_display(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out = plain_decimal_text(value);
    // Keeps a float distinguishable from an integer in messages: 3 is shown as "3.0".
    if (out.find('.') == std::string::npos) out.append(".0");
    return out;
}

namespace {

// Appends without any white space and recurses once per nesting level. Canonical only reaches the
// float case, but must be handed on to every child, or nested floats would be written in the
// stored form and change the digest.
template <bool Canonical>
void write_value(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out.append("null");
            break;
        case Json::value_t::boolean:
            out.append(value.get<bool>() ? "true" : "false");
            break;
        case Json::value_t::number_integer:
            out.append(std::to_string(value.get<std::int64_t>()));
            break;
        case Json::value_t::number_unsigned:
            out.append(std::to_string(value.get<std::uint64_t>()));
            break;
        case Json::value_t::number_float:
            write_float(out, value.get<double>(), Canonical);
            break;
        case Json::value_t::string:
            write_json_string(out, value.get_ref<const std::string&>());
            break;
        // Binary values cannot be expressed in JSON text and are written as null, so their bytes
        // are lost.
        case Json::value_t::binary:
            out.append("null");
            break;
        case Json::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value) {
                if (!first) out.push_back(',');
                first = false;
                write_value<Canonical>(out, element);
            }
            out.push_back(']');
            break;
        }
        case Json::value_t::object: {
            out.push_back('{');
            bool first = true;
            // Members are written in the order the Json object iterates them; nothing is sorted
            // here.
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                write_json_string(out, key);
                out.push_back(':');
                write_value<Canonical>(out, member);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

void write_json_value(std::string& out, const Json& value) { write_value<false>(out, value); }

void write_canonical_json(std::string& out, const Json& value) { write_value<true>(out, value); }

std::string canonical_json_text(const Json& value) {
    std::string out;
    write_canonical_json(out, value);
    return out;
}

std::string content_digest(const Json* payload) {
    // No payload and a JSON null are different things: the first hashes the empty text, the second
    // the four characters "null".
    if (!payload) return sha256_hex("");
    return sha256_hex(canonical_json_text(*payload));
}

std::string json_value_text(const Json& value) {
    std::string out;
    write_json_value(out, value);
    return out;
}

// ---- wordings ------------------------------------------------------------------------------

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\0':
                out.append("\\0");
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out.append(buf);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

// The wording must match the Token overload below, so that a mismatch reads the same whether it is
// found in a parsed value or directly in the text. Containers are named by kind only; their
// contents are not shown.
std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_integer:
            return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned:
            return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float:
            return "floating point `" + float_display(value.get<double>()) + "`";
        case Json::value_t::string:
            return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "null";
    }
}

std::string describe_unexpected(const Token& token) {
    switch (token.kind) {
        case Token::Kind::Null:
            return "null";
        case Token::Kind::Bool:
            return token.boolean ? "boolean `true`" : "boolean `false`";
        case Token::Kind::UInt:
            return "integer `" + std::to_string(token.uint) + "`";
        case Token::Kind::Int:
            return "integer `" + std::to_string(token.sint) + "`";
        case Token::Kind::Float:
            return "floating point `" + float_display(token.number) + "`";
        case Token::Kind::String:
            return "string " + debug_quoted(token.text);
        case Token::Kind::Array:
            return "sequence";
        case Token::Kind::Object:
            return "map";
    }
    return "null";
}

// ---- lexer ---------------------------------------------------------------------------------

TextLexer::TextLexer(std::string_view text, int depth_limit) : text_(text), depth_limit_(depth_limit) {}

void TextLexer::skip_space() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

std::string TextLexer::located(std::string_view message) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
}

std::expected<void, std::string> TextLexer::enter(bool object) {
    // Bounds the stack, and with it the recursion of those who read nested values. With a limit of
    // 2, "[[[" fails at the third bracket.
    if (static_cast<int>(frames_.size()) >= depth_limit_) return std::unexpected("recursion limit exceeded");
    // A lowercase letter means that nothing has been read from the container yet; next_element and
    // next_key switch to uppercase once a comma is required.
    frames_.push_back(object ? 'o' : 'a');
    return {};
}

std::expected<void, std::string> TextLexer::expect_literal(std::string_view word) {
    for (char expected : word) {
        if (at_end()) return std::unexpected("EOF while parsing a value");
        // The character is consumed even when it does not match, so that the reported column
        // includes it.
        if (text_[pos_++] != expected) return std::unexpected("expected ident");
    }
    return {};
}

// Reads one scalar whole, but only the opening bracket of a container. After an Array or Object
// token the caller must drive next_element or next_key until it returns false, which also closes
// the frame.
std::expected<Token, std::string> TextLexer::next_token() {
    skip_space();
    if (at_end()) return std::unexpected("EOF while parsing a value");
    Token token;
    switch (text_[pos_]) {
        case 'n':
            RETURN_IF_ERROR(expect_literal("null"));
            // Nothing is set for null: the token is returned as constructed.
            return token;
        case 't':
        case 'f': {
            const bool value = text_[pos_] == 't';
            RETURN_IF_ERROR(expect_literal(value ? "true" : "false"));
            token.kind = Token::Kind::Bool;
            token.boolean = value;
            return token;
        }
        case '"': {
            // read_string expects to start just after the opening quote.
            ++pos_;
            ASSIGN_OR_RETURN(token.text, read_string());
            token.kind = Token::Kind::String;
            return token;
        }
        case '[':
        case '{': {
            const bool object = text_[pos_] == '{';
            ++pos_;
            RETURN_IF_ERROR(enter(object));
            token.kind = object ? Token::Kind::Object : Token::Kind::Array;
            return token;
        }
        default:
            if (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9')) return read_number();
            ++pos_;
            return std::unexpected("expected value");
    }
}

// Checks the JSON grammar by hand first, because from_chars alone would accept forms such as "01".
// The text is then converted to the narrowest fitting kind: unsigned for plain integers, signed
// for negative ones, and double for the rest.
std::expected<Token, std::string> TextLexer::read_number() {
    const std::size_t start = pos_;
    auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    if (!digit()) {
        if (at_end()) return std::unexpected("EOF while parsing a value");
        ++pos_;
        return std::unexpected("invalid number");
    }
    // A leading zero must stand alone: "0" and "0.5" pass, "01" fails at the 1.
    if (text_[pos_] == '0') {
        ++pos_;
        if (digit()) {
            ++pos_;
            return std::unexpected("invalid number");
        }
    } else {
        while (digit()) ++pos_;
    }
    bool is_float = false;
    if (!at_end() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (!digit()) {
            if (!at_end()) ++pos_;
            return std::unexpected(at_end() ? "EOF while parsing a value" : "invalid number");
        }
        while (digit()) ++pos_;
    }
    if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
        if (!digit()) {
            if (!at_end()) ++pos_;
            return std::unexpected(at_end() ? "EOF while parsing a value" : "invalid number");
        }
        while (digit()) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    Token token;
    if (!is_float) {
        if (!negative) {
            auto r = std::from_chars(first, last, token.uint);
            // 18446744073709551615 still fits; one more overflows, fails this test and goes on to
            // the conversion to double, which rounds it.
            if (r.ec == std::errc() && r.ptr == last) {
                token.kind = Token::Kind::UInt;
                return token;
            }
        } else {
            auto r = std::from_chars(first, last, token.sint);
            // The zero test lets "-0" through to the double conversion, as an integer would lose
            // its sign.
            if (r.ec == std::errc() && r.ptr == last && token.sint != 0) {
                token.kind = Token::Kind::Int;
                return token;
            }
        }
    }
    // Fractions, exponents, integers beyond 64 bits and "-0" are floating point.
    auto r = std::from_chars(first, last, token.number);
    // A number too large for a double, such as 1e400, is an error and never becomes infinity.
    if (r.ec != std::errc() || !std::isfinite(token.number)) return std::unexpected("number out of range");
    token.kind = Token::Kind::Float;
    return token;
}

// Decodes up to and including the closing quote. Plain stretches are validated as they are passed
// and copied in one piece; the loop starts a new stretch after each escape.
std::expected<std::string, std::string> TextLexer::read_string() {
    std::string out;
    for (;;) {
        const std::size_t run = pos_;
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            if (c < 0x80) {
                ++pos_;
                continue;
            }
            std::size_t len = utf8_sequence_length(text_, pos_);
            if (len == 0) {
                ++pos_;
                return std::unexpected("invalid unicode code point");
            }
            pos_ += len;
        }
        out.append(text_.substr(run, pos_ - run));
        if (at_end()) return std::unexpected("EOF while parsing a string");
        // The scan stops only at the end, a quote, a backslash or a control byte, so whatever is
        // neither quote nor backslash here is a raw control character and is refused.
        const char c = text_[pos_++];
        if (c == '"') return out;
        if (c != '\\') return std::unexpected("control character (\\u0000-\\u001F) found while parsing a string");
        if (at_end()) return std::unexpected("EOF while parsing a string");
        const char e = text_[pos_++];
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto read_hex4 = [&]() -> std::expected<std::uint32_t, std::string> {
                    std::uint32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        if (at_end()) return std::unexpected("EOF while parsing a string");
                        int h = hex_digit_value(text_[pos_++]);
                        if (h < 0) return std::unexpected("invalid escape");
                        v = (v << 4) | static_cast<std::uint32_t>(h);
                    }
                    return v;
                };
                ASSIGN_OR_RETURN(std::uint32_t cp, read_hex4());
                if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (text_.substr(pos_, 2) != "\\u") {
                        if (pos_ + 2 > text_.size()) pos_ = text_.size();
                        return std::unexpected(at_end() ? "EOF while parsing a string"
                                                        : "unexpected end of hex escape");
                    }
                    pos_ += 2;
                    ASSIGN_OR_RETURN(const std::uint32_t low, read_hex4());
                    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, cp);
                break;
            }
            default:
                return std::unexpected("invalid escape");
        }
    }
}

// Call only while an array is the innermost open container, with its previous element fully read.
// True leaves the position before the next element; false means the bracket was consumed and the
// frame removed.
std::expected<bool, std::string> TextLexer::next_element() {
    skip_space();
    if (at_end()) return std::unexpected("EOF while parsing a list");
    const bool first = frames_.back() == 'a';
    const char c = text_[pos_++];
    if (c == ']') {
        frames_.pop_back();
        return false;
    }
    if (first) {
        // The character read belongs to the element, so it is handed back. In "[,1]" that is the
        // comma, which next_token then refuses.
        --pos_;  // the element starts here
        frames_.back() = 'A';
        return true;
    }
    if (c != ',') return std::unexpected("expected `,` or `]`");
    skip_space();
    // Looks ahead without consuming, since any other character begins the next element.
    if (!at_end() && text_[pos_] == ']') {
        ++pos_;
        return std::unexpected("trailing comma");
    }
    return true;
}

// The object's counterpart of next_element: true means the key and its colon are consumed and the
// value comes next, which the caller must read or skip before calling again. Repeated keys are
// reported each time; what to do with them is the caller's decision.
std::expected<bool, std::string> TextLexer::next_key(std::string& key) {
    skip_space();
    if (at_end()) return std::unexpected("EOF while parsing an object");
    const bool first = frames_.back() == 'o';
    char c = text_[pos_++];
    if (c == '}') {
        frames_.pop_back();
        return false;
    }
    if (!first) {
        if (c != ',') return std::unexpected("expected `,` or `}`");
        skip_space();
        if (at_end()) return std::unexpected("EOF while parsing an object");
        // After a comma the quote of the next key has to be fetched anew, so that both the first
        // and later keys reach the check below with `c` on their first character.
        c = text_[pos_++];
        if (c == '}') return std::unexpected("trailing comma");
    }
    frames_.back() = 'O';
    if (c != '"') return std::unexpected("key must be a string");
    ASSIGN_OR_RETURN(key, read_string());
    skip_space();
    if (at_end()) return std::unexpected("EOF while parsing an object");
    if (text_[pos_++] != ':') return std::unexpected("expected `:`");
    return true;
}

// Discards a value but still checks its syntax in full, so malformed text inside an ignored member
// is an error. The recursion is bounded by the depth limit, because next_token refuses to open
// deeper containers.
std::expected<void, std::string> TextLexer::skip_value() {
    ASSIGN_OR_RETURN(const Token token, next_token());
    if (token.kind == Token::Kind::Array) {
        for (;;) {
            ASSIGN_OR_RETURN(const bool more, next_element());
            if (!more) return {};
            RETURN_IF_ERROR(skip_value());
        }
    }
    if (token.kind == Token::Kind::Object) {
        std::string key;
        for (;;) {
            ASSIGN_OR_RETURN(const bool more, next_key(key));
            if (!more) return {};
            RETURN_IF_ERROR(skip_value());
        }
    }
    return {};
}

// Allows only white space after the value. The first other character is consumed so that the
// reported column points at it.
std::expected<void, std::string> TextLexer::finish() {
    skip_space();
    if (!at_end()) {
        ++pos_;
        return std::unexpected("trailing characters");
    }
    return {};
}

// Accepts exactly one value. Each error is located at once, while the lexer still stands where it
// failed.
std::expected<Json, JsonSyntaxError> parse_json(std::string_view text, int depth_limit) {
    TextLexer lexer(text, depth_limit);
    auto value = next_json(lexer);
    if (!value) return std::unexpected(JsonSyntaxError{lexer.located(value.error())});
    if (auto end = lexer.finish(); !end) return std::unexpected(JsonSyntaxError{lexer.located(end.error())});
    return std::move(*value);
}

}  // namespace kevrano::base::codec
