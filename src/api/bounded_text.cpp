/*
 * Checks names against a length limit and picks the next sort value without overflowing.
 */
#include "api/bounded_text.hpp"

#include <limits>

#include "base/name_key.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

ApiResult<std::string> normalize_bounded_text(std::string_view text, std::string_view label, std::size_t largest) {
    std::string normalized = base::normalize_name(text);
    if (normalized.empty()) return std::unexpected(validation_error(std::string(label) + "不能为空。"));
    // NFKC can lengthen text, as when the single ligature "ﬁ" becomes two letters, so the limit
    // applies to the result.
    if (base::code_point_count(normalized) > largest) {
        return std::unexpected(
            validation_error(std::string(label) + "不能超过 " + std::to_string(largest) + " 个字符。"));
    }
    return normalized;
}

std::int64_t next_sort_order(std::optional<std::int64_t> largest, std::int64_t step) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const std::int64_t base = largest.value_or(0);
    // Compared before adding, because signed overflow is undefined; step must not be negative.
    // With step 10, a largest of 20 gives 30.
    return base > kMax - step ? kMax : base + step;
}

}  // namespace kevrano::api
