/*
 * Builds the shared wording of read failures and turns a parsed Json tree into the tokens that the
 * record readers pull. A scalar becomes one token, while an array or object becomes a start token
 * plus a frame on a stack. Each next_element or next_key call then steps through the innermost
 * frame and leaves the chosen child in pending_, which the following next_token call reads. When a
 * container ends, its frame is popped and the parent's walk resumes where it stood.
 */
#include "base/codec/record.hpp"

namespace kevrano::base::codec {

std::string quoted_in_graves(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('`');
    out.append(text);
    out.push_back('`');
    return out;
}

// A count of 0 would give a bare "one of ", so callers handle an empty list themselves.
std::string expected_list(const std::string_view* names, std::size_t count) {
    if (count == 1) return quoted_in_graves(names[0]);
    if (count == 2) return quoted_in_graves(names[0]) + " or " + quoted_in_graves(names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out.append(", ");
        out.append(quoted_in_graves(names[i]));
    }
    return out;
}

std::string invalid_type(std::string_view wording, std::string_view expected) {
    std::string out = "invalid type: ";
    out.append(wording).append(", expected ").append(expected);
    return out;
}

std::expected<Token, std::string> ValueSource::next_token() {
    const Json& v = *pending_;
    Token token;
    switch (v.type()) {
        case Json::value_t::boolean:
            token.kind = Token::Kind::Bool;
            token.boolean = v.get<bool>();
            break;
        case Json::value_t::number_unsigned:
            token.kind = Token::Kind::UInt;
            token.uint = v.get<std::uint64_t>();
            break;
        // A tree built in code may hold 5 as a signed integer. It is yielded as UInt, because
        // readers of unsigned types refuse every Int token.
        case Json::value_t::number_integer: {
            const auto i = v.get<std::int64_t>();
            if (i >= 0) {
                token.kind = Token::Kind::UInt;
                token.uint = static_cast<std::uint64_t>(i);
            } else {
                token.kind = Token::Kind::Int;
                token.sint = i;
            }
            break;
        }
        case Json::value_t::number_float:
            token.kind = Token::Kind::Float;
            token.number = v.get<double>();
            break;
        case Json::value_t::string:
            token.kind = Token::Kind::String;
            // The root was handed over as non-const when texts are taken.
            if (take_texts_)
                token.text = std::move(const_cast<Json&>(v).get_ref<std::string&>());
            else
                token.text = v.get_ref<const std::string&>();
            break;
        case Json::value_t::array:
        case Json::value_t::object:
            token.kind = v.is_array() ? Token::Kind::Array : Token::Kind::Object;
            frames_.push_back(Frame{&v, v.cbegin()});
            break;
        default:
            break;
    }
    return token;
}

std::expected<bool, std::string> ValueSource::next_element() {
    Frame& frame = frames_.back();
    if (frame.at == frame.container->cend()) {
        frames_.pop_back();
        return false;
    }
    pending_ = &*frame.at;
    // Step on before the child is read: entering a nested container pushes onto frames_, which can
    // invalidate `frame`.
    ++frame.at;
    return true;
}

std::expected<bool, std::string> ValueSource::next_key(std::string& key) {
    Frame& frame = frames_.back();
    if (frame.at == frame.container->cend()) {
        frames_.pop_back();
        return false;
    }
    key = frame.at.key();
    pending_ = &frame.at.value();
    ++frame.at;
    return true;
}

}  // namespace kevrano::base::codec
