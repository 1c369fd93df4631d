#pragma once
// How a command reads its JSON arguments and answers: what every table row is built from.
#include <algorithm>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/codec.hpp"
#include "api/commands.hpp"

namespace kevrano::api {

// Rejects the call with a plain JSON string.
CommandAnswer reject_with_text(std::string_view text);

// "invalid args `key` for command `command`: failure"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view failure);

// Argument keys as template arguments, so each command's table row names its keys.
template <std::size_t N>
struct Key {
    char text[N];
    constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// Reads the argument under `key`, moving its texts out of `call.args`; an std::optional type
// makes it optional (absent or null).
template <class T>
std::expected<T, std::string> read_argument(CommandCall& call, std::string_view key) {
    if (call.bytes_payload) {
        return std::unexpected(invalid_args(key, call.name,
                                            "command " + call.name + " expected a value for key " + std::string(key) +
                                                " but the IPC call used a bytes payload"));
    }
    const auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (found == call.args.end()) {
        if constexpr (codec::is_optional_v<T>) {
            return T{};
        } else {
            return std::unexpected(
                invalid_args(key, call.name, "command " + call.name + " missing required key " + std::string(key)));
        }
    }
    auto value = codec::take_json_value<T>(*found);
    if (!value) return std::unexpected(invalid_args(key, call.name, value.error()));
    return std::move(*value);
}

template <class R>
CommandAnswer answer_of(ApiResult<R>&& result) {
    if (!result) return CommandAnswer{false, write_api_error(result.error())};
    if constexpr (std::is_void_v<R>) {
        return CommandAnswer{true, "null"};
    } else {
        return CommandAnswer{true, codec::to_json_text(std::move(*result))};
    }
}

template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<ApiResult<R> (*)(const CommandEnv&, P...)> {
    using Params = std::tuple<std::decay_t<P>...>;
};

// Reads the arguments in order (the first failure rejects the call before the body runs),
// then runs the body and turns its outcome into the answer.
template <auto Body, Key... Keys>
CommandAnswer run_command(const CommandEnv& env, CommandCall& call) {
    using Params = typename BodyTraits<decltype(Body)>::Params;
    static_assert(std::tuple_size_v<Params> == sizeof...(Keys), "one key per JSON argument");
    Params params;
    std::string failure;
    auto read_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, std::string_view key) {
        if (!failure.empty()) return;
        auto value = read_argument<std::tuple_element_t<I, Params>>(call, key);
        if (value)
            std::get<I>(params) = std::move(*value);
        else
            failure = std::move(value.error());
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (read_one(std::integral_constant<std::size_t, I>{}, Keys.view()), ...);
    }
    (std::make_index_sequence<sizeof...(Keys)>());
    if (!failure.empty()) return reject_with_text(failure);
    return answer_of(std::apply([&](auto&&... p) { return Body(env, std::move(p)...); }, std::move(params)));
}

}  // namespace kevrano::api
