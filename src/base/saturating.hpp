#pragma once
// Sums of sizes and counts that stop at the type's bounds instead of overflowing: a total that
// has gone past any limit still compares as past it.
#include <concepts>
#include <limits>
#include <type_traits>

namespace kevrano::base {

template <std::integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
    T sum{};
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

}  // namespace kevrano::base
