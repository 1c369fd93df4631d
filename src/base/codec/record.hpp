/*
 * Converts C++ values to and from JSON through templates that choose a branch from the type at
 * compile time. Reading wraps the input in a source and calls read_value, which pulls one token
 * and hands it to read_from_token; that recurses for list elements, map values and record members.
 * Sources are stateful: once next_element or next_key returns true, the readers take that value
 * with next_token or skip_value before stepping again. Writing goes through to_json_text, which
 * sizes a buffer with json_size_hint and lets write_json append to it. Failures travel up as
 * strings, and only read_json_text adds a position to them.
 */
#pragma once
// The record codec: one declarative descriptor per record drives reading from a parsed value
// (object or array form), reading from stored JSON text, and the compact writer.
//
// A record declares itself with a static `codec()`:
//
//   struct TagApi {
//       std::string id; ...
//       static constexpr auto codec() {
//           return record<TagApi>("TagApi", Strictness::lenient,
//                                 field("id", &TagApi::id), ...);
//       }
//   };
//
// Field kinds follow the member's type: std::string (text), integers (u32, i64, ...), bool,
// double, nested records, std::vector (list), std::optional (optional), std::map<std::string, T>
// (map), enumerations that declare `enum_texts` (enumerated text), Json (any JSON value), and
// Base64Bytes (bytes written as Base64 text; write only), HexBytes (bytes as hex text).
// Presence defaults to "required", or "optional" for std::optional members; a defaulted field
// keeps the member's initial value when absent.
#include <algorithm>
#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/codec/json_text.hpp"
#include "base/hex.hpp"
#include "platform/huge_pages.hpp"

namespace kevrano::base::codec {

// Bytes that an answer carries as standard Base64 text. The writer encodes them straight into
// the answer, so a large image is never held a second time as a separate Base64 string.
struct Base64Bytes {
    std::string bytes;
};

// Bytes carried as hex text: written with lower-case digits, read in either case.
struct HexBytes {
    std::string bytes;
    friend bool operator==(const HexBytes&, const HexBytes&) = default;
};

// An answer its command wrote itself, piece by piece, with write_json: passed on as it stands.
struct WrittenJson {
    std::string text;
};

// Strict records refuse an unknown key in object form; lenient ones skip its value. Surplus
// elements in array form are refused under both.
enum class Strictness { lenient, strict };
// In object form only a `required` field can be reported missing. In array form only `defaulted`
// fields may be left off the end, so an `optional` field can be absent from an object but not from
// a short array.
enum class Presence { automatic, required, optional, defaulted };
// omit_when_none leaves out an absent optional; omit_when_empty leaves out an empty list.
enum class WriteRule { automatic, always, omit_when_none, omit_when_empty };

struct FieldOptions {
    Presence presence = Presence::automatic;
    WriteRule write = WriteRule::automatic;
    // A second key accepted when reading an object; empty means there is none. Writing uses the
    // main key.
    std::string_view alias{};
};

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

// Key and alias are views, so their text must outlive the descriptor, as string literals do.
template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
    WriteRule write;
    std::string_view alias;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, FieldOptions options = {}) {
    Presence presence = options.presence;
    // `automatic` is settled here, so the readers never have to handle it: a std::optional<int>
    // member becomes optional, an int member required.
    if (presence == Presence::automatic) presence = is_optional_v<M> ? Presence::optional : Presence::required;
    // By default an empty optional is therefore written as null and an empty list as [].
    WriteRule write = options.write == WriteRule::automatic ? WriteRule::always : options.write;
    return Field<R, M>{key, member, presence, write, options.alias};
}

// The order of `fields` carries meaning: it is the order of elements in array form, of written
// members, and of the search for a missing field.
template <class R, class... Fs>
struct RecordDescriptor {
    std::string_view name;
    Strictness strictness;
    std::tuple<Fs...> fields;
    static constexpr std::size_t size = sizeof...(Fs);
};

// Every field must carry the same R, so a pointer to another type's member does not compile. That
// includes a member inherited from a base class, whose pointer has the base's type.
template <class R, class... M>
constexpr RecordDescriptor<R, Field<R, M>...> record(std::string_view name, Strictness strictness,
                                                     Field<R, M>... fields) {
    return {name, strictness, std::tuple<Field<R, M>...>(fields...)};
}

template <class T>
concept CodecRecord = requires {
    T::codec();
};

// enum_texts is found through the enumeration's own namespace. Reading and writing use the
// enumerator's value as the index into its texts, so enumerators must run 0, 1, 2 and so on
// without gaps, in the order of the texts.
template <class E>
concept TextEnum = std::is_enum_v<E> && requires(E e) {
    enum_texts(e);
};

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;
template <class T>
inline constexpr bool is_map_v = false;
template <class T>
inline constexpr bool is_map_v<std::map<std::string, T>> = true;

// bool and char also satisfy std::integral. bool has a branch of its own in the reader and writer;
// char has none, so a char member does not compile.
template <class T>
concept CodecInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

// ---- messages ------------------------------------------------------------------------------

std::string quoted_in_graves(std::string_view text);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_list(const std::string_view* names, std::size_t count);
// For example "invalid type: integer `5`, expected a string".
std::string invalid_type(std::string_view wording, std::string_view expected);

// Names the type by size and sign rather than by its C++ spelling, so long and long long both give
// "i64" where both have 8 bytes.
template <CodecInteger T>
constexpr std::string_view integer_width_name() {
    constexpr bool s = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

// ---- sources -------------------------------------------------------------------------------

// Walks a parsed value with the same calls as TextLexer, so one reader serves both.
class ValueSource {
public:
    // Only a pointer to `root` is kept, so the value must outlive the source and keep its
    // structure while it is walked.
    explicit ValueSource(const Json& root) : pending_(&root) {}
    // Moves texts out of `root` instead of copying them (arguments that carry MiB of Base64).
    explicit ValueSource(Json& root, bool take_texts) : pending_(&root), take_texts_(take_texts) {}
    std::expected<Token, std::string> next_token();
    std::expected<bool, std::string> next_element();
    std::expected<bool, std::string> next_key(std::string& key);
    // Nothing needs doing: the step that chose the value has already moved its frame past it, and
    // only next_token opens a new frame.
    std::expected<void, std::string> skip_value() { return {}; }

private:
    // One open container, with `at` on the entry that the next step will yield.
    struct Frame {
        const Json* container;
        Json::const_iterator at;
    };
    // What the next next_token call reads: the root at first, afterwards the entry last stepped
    // to.
    const Json* pending_;
    // Innermost container last. The stepping calls use back() without a check, so they are valid
    // only after next_token has yielded an array or object that has not yet ended.
    std::vector<Frame> frames_;
    bool take_texts_ = false;
};

using ReadResult = std::expected<void, std::string>;

// Declared ahead because the record readers call it for their members, while it reaches them again
// through read_from_token.
template <class T, class Src>
ReadResult read_value(Src& src, T& out);

// Reads to the end of the current array and adds one to `count` per element. The caller passes in
// the number already read, so `count` ends as the full length.
template <class Src>
ReadResult skip_remaining_elements(Src& src, std::size_t& count) {
    for (;;) {
        auto more = src.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        ++count;
        if (auto r = src.skip_value(); !r) return r;
    }
}

// ---- records -------------------------------------------------------------------------------

template <class D, std::size_t... I>
constexpr auto descriptor_keys(const D& d, std::index_sequence<I...>) {
    // Same order as the fields, so an index from find_field picks the matching key.
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(d.fields).key...};
}

// The message lists main keys in declared order; aliases are accepted by the reader but not
// mentioned here.
template <class R>
std::string unknown_field_message(std::string_view key) {
    static constexpr auto d = R::codec();
    static constexpr auto keys = descriptor_keys(d, std::make_index_sequence<d.size>());
    if constexpr (d.size == 0) {
        return "unknown field " + quoted_in_graves(key) + ", there are no fields";
    } else {
        return "unknown field " + quoted_in_graves(key) + ", expected " + expected_list(keys.data(), keys.size());
    }
}

// Returns the index of the field whose key or alias equals `key`, or -1. The fold visits every
// field, but the test on `found` keeps the first match: with fields "id" and "name", "name" gives
// 1. An empty alias is passed over, otherwise the key "" would match any field without one.
template <class R>
int find_field(std::string_view key) {
    static constexpr auto d = R::codec();
    int found = -1;
    int index = 0;
    std::apply(
        [&](const auto&... f) {
            ((found < 0 && (f.key == key || (!f.alias.empty() && f.alias == key)) ? (found = index) : 0, ++index), ...);
        },
        d.fields);
    return found;
}

// Turns a run-time index into a compile-time field. The || fold compares `index` with 0, 1, 2 and
// so on, and stops at the match because that operand ends in `true` whether or not the read
// succeeded; the outcome is kept in `result`. An index that matches no field would report success
// with nothing read, so callers rule out -1 first.
template <class R, class Src, std::size_t... I>
ReadResult read_field_at(Src& src, R& out, int index, std::index_sequence<I...>) {
    [[maybe_unused]] static constexpr auto d = R::codec();
    ReadResult result;
    (void)((index == static_cast<int>(I) ? (result = read_value(src, out.*(std::get<I>(d.fields).member)), true)
                                         : false) ||
           ...);
    return result;
}

// Expects the Object token to have been pulled already and reads members in input order up to the
// end of the object. On failure `out` may be partly filled; read_from_token passes a local for
// that reason.
template <class R, class Src>
ReadResult read_record_object(Src& src, R& out) {
    static constexpr auto d = R::codec();
    std::array<bool, d.size> seen{};
    std::string key;
    for (;;) {
        auto more = src.next_key(key);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const int index = find_field<R>(key);
        if (index < 0) {
            if (d.strictness == Strictness::strict) return std::unexpected(unknown_field_message<R>(key));
            // The unwanted value still has to be consumed, or the text lexer would be standing at
            // it when the next key is asked for.
            if (auto r = src.skip_value(); !r) return r;
            continue;
        }
        // A key and its alias share one index, so an object that gives both is refused as a
        // duplicate. The message names the main key, whichever spelling came second.
        if (seen[static_cast<std::size_t>(index)]) {
            static constexpr auto keys = descriptor_keys(d, std::make_index_sequence<d.size>());
            return std::unexpected("duplicate field " + quoted_in_graves(keys[static_cast<std::size_t>(index)]));
        }
        seen[static_cast<std::size_t>(index)] = true;
        if (auto r = read_field_at(src, out, index, std::make_index_sequence<d.size>()); !r) return r;
    }
    // `missing` tests true while it holds no failure, so the fold stops looking after the first
    // absent required field in declared order. Absent optional and defaulted fields keep their
    // initial values.
    ReadResult missing;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            ((missing && !seen[index] && f.presence == Presence::required
                  ? (missing = std::unexpected("missing field " + quoted_in_graves(f.key)), 0)
                  : 0,
              ++index),
             ...);
        },
        d.fields);
    return missing;
}

// Fills the fields from the elements in declared order; keys play no part. With three fields of
// which only the last is defaulted, two elements are enough, while one element fails with "invalid
// length 1, expected struct ... with 3 elements".
template <class R, class Src>
ReadResult read_record_array(Src& src, R& out) {
    static constexpr auto d = R::codec();
    bool ended = false;
    ReadResult result;
    std::size_t position = 0;
    auto one = [&](const auto& f) {
        // The fold over the fields cannot break off, so after a failure the remaining calls do
        // nothing.
        if (!result) return;
        // After the end was seen, next_element must not be called again: the source has left this
        // array, and another call would act on the enclosing container.
        if (!ended) {
            auto more = src.next_element();
            if (!more) {
                result = std::unexpected(more.error());
                return;
            }
            ended = !*more;
        }
        if (ended) {
            if (f.presence != Presence::defaulted) {
                result = std::unexpected("invalid length " + std::to_string(position) + ", expected struct " +
                                         std::string(d.name) + " with " + std::to_string(d.size) +
                                         (d.size == 1 ? " element" : " elements"));
            }
        } else {
            result = read_value(src, out.*(f.member));
        }
        ++position;
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, d.fields);
    // `ended` means that the end of the array is already consumed. Otherwise every field got an
    // element and the source is still inside the array.
    if (!result || ended) return result;
    // Counting goes on from the fields just read. This also consumes the end of an array of
    // exactly the right length. With two fields and four elements the count reaches 4 and the
    // message says "invalid length 4".
    std::size_t length = d.size;
    if (auto r = skip_remaining_elements(src, length); !r) return r;
    if (length > d.size) {
        return std::unexpected("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    }
    return {};
}

// ---- values --------------------------------------------------------------------------------

template <class T, class Src>
ReadResult read_from_token(Src& src, Token&& token, T& out) {
    using K = Token::Kind;
    // `token` has already been pulled; the entries of a container are still in `src`. Each branch
    // assigns `out` only once its whole value has been read, so a failure leaves the earlier
    // content in place.
    if constexpr (is_optional_v<T>) {
        // Null is handled before the inner type sees it, so an optional Json reads null as absent
        // and not as a Json null.
        if (token.kind == K::Null) {
            out.reset();
            return {};
        }
        typename T::value_type inner{};
        // The token is passed on as it is; read_value would pull another one from the source.
        if (auto r = read_from_token(src, std::move(token), inner); !r) return r;
        out = std::move(inner);
        return {};
    } else if constexpr (std::same_as<T, Json>) {
        auto built = build_json(src, std::move(token));
        if (!built) return std::unexpected(built.error());
        out = std::move(*built);
        return {};
    } else if constexpr (std::same_as<T, std::string>) {
        if (token.kind != K::String) return std::unexpected(invalid_type(describe_unexpected(token), "a string"));
        out = std::move(token.text);
        return {};
    } else if constexpr (std::same_as<T, HexBytes>) {
        if (token.kind != K::String) return std::unexpected(invalid_type(describe_unexpected(token), "a string"));
        auto decoded = hex_decode(token.text);
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        out.bytes = std::move(*decoded);
        return {};
    } else if constexpr (std::same_as<T, bool>) {
        if (token.kind != K::Bool) return std::unexpected(invalid_type(describe_unexpected(token), "a boolean"));
        out = token.boolean;
        return {};
    } else if constexpr (CodecInteger<T>) {
        constexpr auto width = integer_width_name<T>();
        if (token.kind == K::UInt) {
            // The limit is compared as unsigned, which works for signed T as well: for an 8-bit
            // signed member it is 127, so 200 gives "invalid value: integer `200`, expected i8".
            if (token.uint > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::unexpected("invalid value: " + describe_unexpected(token) + ", expected " +
                                       std::string(width));
            }
            out = static_cast<T>(token.uint);
            return {};
        }
        // Int tokens are taken to be negative: an unsigned target refuses them without looking at
        // the number, and a signed one checks only its lower bound.
        if (token.kind == K::Int) {
            if constexpr (std::is_unsigned_v<T>) {
                return std::unexpected("invalid value: " + describe_unexpected(token) + ", expected " +
                                       std::string(width));
            } else {
                if (token.sint < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    return std::unexpected("invalid value: " + describe_unexpected(token) + ", expected " +
                                           std::string(width));
                }
                out = static_cast<T>(token.sint);
                return {};
            }
        }
        // Floating-point tokens end here too, even whole ones: 5.0 is not converted to an integer.
        return std::unexpected(invalid_type(describe_unexpected(token), width));
    } else if constexpr (std::floating_point<T>) {
        // Integers are accepted for floating-point members and may be rounded: 9007199254740993
        // read into a double becomes 9007199254740992.
        switch (token.kind) {
            case K::UInt:
                out = static_cast<T>(token.uint);
                return {};
            case K::Int:
                out = static_cast<T>(token.sint);
                return {};
            case K::Float:
                out = static_cast<T>(token.number);
                return {};
            default:
                return std::unexpected(invalid_type(describe_unexpected(token), sizeof(T) == 4 ? "f32" : "f64"));
        }
    } else if constexpr (is_vector_v<T>) {
        if (token.kind != K::Array) return std::unexpected(invalid_type(describe_unexpected(token), "a sequence"));
        T list;
        for (;;) {
            auto more = src.next_element();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            typename T::value_type element{};
            if (auto r = read_value(src, element); !r) return r;
            list.push_back(std::move(element));
        }
        out = std::move(list);
        return {};
    } else if constexpr (is_map_v<T>) {
        if (token.kind != K::Object) return std::unexpected(invalid_type(describe_unexpected(token), "a map"));
        T map;
        std::string key;
        for (;;) {
            auto more = src.next_key(key);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            typename T::mapped_type value{};
            if (auto r = read_value(src, value); !r) return r;
            // A key that comes again replaces the earlier value, whereas a record refuses a
            // repeated field.
            map.insert_or_assign(key, std::move(value));
        }
        out = std::move(map);
        return {};
    } else if constexpr (TextEnum<T>) {
        static constexpr auto texts = enum_texts(T{});
        auto variant_of = [&](std::string_view text) -> std::expected<T, std::string> {
            // The position of the text is the enumerator's value: with texts "low" and "high",
            // "high" gives static_cast<T>(1).
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (texts[i] == text) return static_cast<T>(i);
            if constexpr (texts.size() == 0) {
                return std::unexpected("unknown variant " + quoted_in_graves(text) + ", there are no variants");
            } else {
                return std::unexpected("unknown variant " + quoted_in_graves(text) + ", expected " +
                                       expected_list(texts.data(), texts.size()));
            }
        };
        if (token.kind == K::String) {
            auto v = variant_of(token.text);
            if (!v) return std::unexpected(v.error());
            out = *v;
            return {};
        }
        // A variant may also come as an object with one member whose value is null, so
        // {"high":null} reads the same as "high". An empty object or a second key is refused.
        if (token.kind == K::Object) {
            static const std::string single = "invalid value: map, expected map with a single key";
            std::string key;
            auto more = src.next_key(key);
            if (!more) return std::unexpected(more.error());
            if (!*more) return std::unexpected(single);
            auto v = variant_of(key);
            if (!v) return std::unexpected(v.error());
            auto unit = src.next_token();
            if (!unit) return std::unexpected(unit.error());
            if (unit->kind != K::Null) return std::unexpected(invalid_type(describe_unexpected(*unit), "unit variant"));
            // This call is needed for more than the check: it consumes the end of the object.
            // Without it the object would stay open in the source, and the enclosing container's
            // next step would land inside it.
            auto rest = src.next_key(key);
            if (!rest) return std::unexpected(rest.error());
            if (*rest) return std::unexpected(single);
            out = *v;
            return {};
        }
        return std::unexpected(invalid_type(describe_unexpected(token), "string or map"));
    } else if constexpr (CodecRecord<T>) {
        static constexpr auto d = T::codec();
        // Starting from a fresh T gives absent optional and defaulted fields their member
        // initialisers; reading straight into `out` would let its old content show through.
        T value{};
        ReadResult r;
        if (token.kind == K::Object) {
            r = read_record_object(src, value);
        } else if (token.kind == K::Array) {
            r = read_record_array(src, value);
        } else {
            return std::unexpected(invalid_type(describe_unexpected(token), "struct " + std::string(d.name)));
        }
        if (!r) return r;
        out = std::move(value);
        return {};
    } else {
        // The condition depends on T so that it fails only when an unsupported type reaches this
        // branch, and not for the template itself.
        static_assert(sizeof(T) == 0, "type has no JSON kind");
    }
}

template <class T, class Src>
ReadResult read_value(Src& src, T& out) {
    auto token = src.next_token();
    if (!token) return std::unexpected(token.error());
    return read_from_token(src, std::move(*token), out);
}

// ---- writing back -------------------------------------------------------------------------

template <class T>
bool writes_back(const Json& value);

// Predicts, without reading or writing anything, whether write_record would reproduce `value`:
// each field is checked for its presence and its type, and the members found are counted.
template <class R>
bool record_writes_back(const Json& value) {
    static constexpr auto d = R::codec();
    // The reader also accepts the array form, but write_record emits an object, so an array cannot
    // come back unchanged.
    if (!value.is_object()) return false;
    std::size_t matched = 0;
    bool alike = true;
    auto one = [&](const auto& f) {
        using M = std::remove_cvref_t<decltype(std::declval<const R&>().*(f.member))>;
        if (!alike) return;
        const auto found = value.find(f.key);
        // An absent member stays absent only for an optional under omit_when_none; under `always`
        // it would come back as null. Any other absent member counts as a difference, including a
        // list under omit_when_empty.
        if (found == value.end()) {
            if constexpr (is_optional_v<M>) {
                alike = f.write == WriteRule::omit_when_none;
            } else {
                alike = false;
            }
            return;
        }
        ++matched;
        if constexpr (is_optional_v<M>) {
            // Null reads as an empty optional, which this rule then leaves out: {"a":null} would
            // come back as {}.
            if (f.write == WriteRule::omit_when_none && found->is_null()) alike = false;
        }
        if constexpr (is_vector_v<M>) {
            // In the same way, an empty list that is present would disappear on writing.
            if (f.write == WriteRule::omit_when_empty && found->is_array() && found->empty()) alike = false;
        }
        alike = alike && writes_back<M>(*found);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, d.fields);
    // A member the record does not know, or names by an alias, is not written back.
    return alike && matched == value.size();
}

// Whether writing what read_json_value<T> reads of `value` gives `value` itself back: every
// member under its own key, no value the reader converts. False where that is not told member
// by member (fractions, maps, enumerations, bytes).
template <class T>
bool writes_back(const Json& value) {
    if constexpr (is_optional_v<T>) {
        return value.is_null() || writes_back<typename T::value_type>(value);
    } else if constexpr (std::same_as<T, Json>) {
        return true;
    } else if constexpr (std::same_as<T, std::string>) {
        return value.is_string();
    } else if constexpr (std::same_as<T, bool>) {
        return value.is_boolean();
    } else if constexpr (CodecInteger<T>) {
        if (value.is_number_unsigned()) {
            return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
        }
        // is_number_integer is true for unsigned numbers as well, but those have returned above,
        // so only numbers held as signed get past this line.
        if (!value.is_number_integer()) return false;
        // For an unsigned T the answer is false even when the signed number is not negative, such
        // as a Json made from the int 5, although the reader accepts that one.
        if constexpr (std::is_unsigned_v<T>) {
            return false;
        } else {
            const auto number = value.get<std::int64_t>();
            return number >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                   number <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
        }
    } else if constexpr (is_vector_v<T>) {
        return value.is_array() && std::ranges::all_of(value, [](const Json& e) {
                   return writes_back<typename T::value_type>(e);
               });
    } else if constexpr (CodecRecord<T>) {
        return record_writes_back<T>(value);
    } else {
        return false;
    }
}

// ---- entry points --------------------------------------------------------------------------

// Reads T from a parsed value (command arguments, values taken out of a parsed reply).
template <class T>
std::expected<T, std::string> read_json_value(const Json& value) {
    ValueSource src(value);
    T out{};
    if (auto r = read_value(src, out); !r) return std::unexpected(r.error());
    return out;
}

// As read_json_value, but the texts of `value` are moved into the result and left empty.
template <class T>
std::expected<T, std::string> take_json_value(Json& value) {
    ValueSource src(value, true);
    T out{};
    // Texts are moved as they are read, so even after a failure `value` may already have lost some
    // of them.
    if (auto r = read_value(src, out); !r) return std::unexpected(r.error());
    return out;
}

// Reads T from JSON text in document order; failures end with " at line L column C".
template <class T>
std::expected<T, std::string> read_json_text(std::string_view text, int depth_limit = kTextDepthLimit) {
    TextLexer lexer(text, depth_limit);
    T out{};
    // located() reports where the lexer stands now, so it has to be called before anything more is
    // read.
    if (auto r = read_value(lexer, out); !r) return std::unexpected(lexer.located(r.error()));
    // Without this check, text after the value would go unnoticed: "1 2" read as an integer would
    // give 1.
    if (auto r = lexer.finish(); !r) return std::unexpected(lexer.located(r.error()));
    return out;
}

// Declared ahead because write_record calls it for each member, and it calls write_record for
// nested records.
template <class T>
void write_json(std::string& out, const T& value);

template <class R>
void write_record(std::string& out, const R& value) {
    static constexpr auto d = R::codec();
    out.push_back('{');
    bool first = true;
    // Members come out in the order the record declares them, unlike write_json_value, which sorts
    // object keys by bytes.
    auto one = [&](const auto& f) {
        const auto& member = value.*(f.member);
        if constexpr (is_optional_v<std::remove_cvref_t<decltype(member)>>) {
            // Both omissions return before the comma is placed, so leaving out the first member
            // does not produce a leading comma.
            if (f.write == WriteRule::omit_when_none && !member) return;
        }
        if constexpr (is_vector_v<std::remove_cvref_t<decltype(member)>>) {
            if (f.write == WriteRule::omit_when_empty && member.empty()) return;
        }
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        // The key is appended without escaping, so a descriptor's keys must not contain quotes,
        // backslashes or control characters.
        out.append(f.key);
        out.append("\":");
        write_json(out, member);
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, d.fields);
    out.push_back('}');
}

template <class T>
void write_json(std::string& out, const T& value) {
    if constexpr (std::same_as<T, Base64Bytes>) {
        // The alphabet needs no escaping.
        const std::size_t start = out.size();
        const std::size_t length = base64_encoded_size(value.bytes.size());
        // `text` points at the start of the whole string, hence the offsets by `start`; what was
        // written before is kept. The new part has no defined content until the callback fills it,
        // so all length + 2 bytes must be set. Three bytes encode to 4 characters, so with the
        // quotes the text grows by 6.
        out.resize_and_overwrite(start + length + 2, [&](char* text, std::size_t) {
            text[start] = '"';
            base64_encode_into(text + start + 1, value.bytes);
            text[start + length + 1] = '"';
            return start + length + 2;
        });
    } else if constexpr (std::same_as<T, HexBytes>) {
        out.push_back('"');
        // char may be signed; the cast turns the byte 0xff into 255 rather than -1.
        for (char byte : value.bytes) append_hex_byte(out, static_cast<std::uint8_t>(byte));
        out.push_back('"');
    } else if constexpr (is_optional_v<T>) {
        if (value)
            write_json(out, *value);
        else
            out.append("null");
    } else if constexpr (std::same_as<T, Json>) {
        write_json_value(out, value);
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
        write_json_string(out, value);
    } else if constexpr (std::same_as<T, bool>) {
        out.append(value ? "true" : "false");
    } else if constexpr (CodecInteger<T>) {
        // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
        // characters each, so to_chars has enough room and its error code is not looked at.
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, r.ptr);
    } else if constexpr (std::floating_point<T>) {
        write_json_float(out, static_cast<double>(value));
    } else if constexpr (is_vector_v<T>) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            write_json(out, element);
        }
        out.push_back(']');
    } else if constexpr (is_map_v<T>) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, element] : value) {
            if (!first) out.push_back(',');
            first = false;
            // Map keys are data and may hold any character, so they are escaped, unlike the fixed
            // keys of a record.
            write_json_string(out, key);
            out.push_back(':');
            write_json(out, element);
        }
        out.push_back('}');
    } else if constexpr (TextEnum<T>) {
        static constexpr auto texts = enum_texts(T{});
        // The index is not checked, so `value` must be an enumerator that has a text.
        write_json_string(out, texts[static_cast<std::size_t>(value)]);
    } else if constexpr (CodecRecord<T>) {
        write_record(out, value);
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON kind");
    }
}

// About how many bytes write_json makes of a value: exact for Base64 bytes, texts without
// escapes and records of them; a guess for numbers and parsed values. Answers that carry
// images of several MiB are then written into one buffer instead of one that keeps doubling.
template <class T>
std::size_t json_size_hint(const T& value) {
    if constexpr (std::same_as<T, Base64Bytes>) {
        return base64_encoded_size(value.bytes.size()) + 2;
    } else if constexpr (std::same_as<T, HexBytes>) {
        return value.bytes.size() * 2 + 2;
    } else if constexpr (is_optional_v<T>) {
        return value ? json_size_hint(*value) : 4;
    } else if constexpr (std::same_as<T, std::string> || std::same_as<T, std::string_view>) {
        return value.size() + 2;
    } else if constexpr (is_vector_v<T>) {
        // Two brackets and one comma per element, which is one comma too many for a list that is
        // not empty: strings of 3 and 4 characters give 2 + 2 + 5 + 6 = 15 for 14 bytes written.
        std::size_t size = 2 + value.size();
        for (const auto& element : value) size += json_size_hint(element);
        return size;
    } else if constexpr (is_map_v<T>) {
        std::size_t size = 2;
        for (const auto& [key, element] : value) size += key.size() + 4 + json_size_hint(element);
        return size;
    } else if constexpr (CodecRecord<T>) {
        static constexpr auto d = T::codec();
        std::size_t size = 2;
        // The 4 stands for two quotes, a colon and a comma. One field "id" holding "ab" gives 2 +
        // 2 + 4 + 4 = 12, while {"id":"ab"} has 11 characters. Members that their write rule
        // leaves out are counted as well.
        std::apply([&](const auto&... f) { ((size += f.key.size() + 4 + json_size_hint(value.*(f.member))), ...); },
                   d.fields);
        return size;
    } else {
        // A flat figure for numbers, booleans, enumerations and Json values, whatever their real
        // size.
        return 16;
    }
}

// Compact JSON text of a value, in a buffer sized from json_size_hint (at least 128 bytes).
template <class T>
std::string to_json_text(const T& value) {
    std::string out;
    // The hint affects only the capacity: where it is too low, the appends in write_json still
    // grow the string.
    platform::reserve_with_huge_pages(out, std::max<std::size_t>(128, json_size_hint(value)));
    write_json(out, value);
    return out;
}

// Takes temporaries only, so the answer must be handed over with std::move. A named WrittenJson
// would select the template above, and write_json has no branch for it, so that would not compile.
inline std::string to_json_text(WrittenJson&& value) { return std::move(value.text); }

}  // namespace kevrano::base::codec
