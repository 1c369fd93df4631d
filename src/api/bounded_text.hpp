#pragma once
// Names and sort values shared by every area that keeps named, ordered rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/error.hpp"

namespace kevrano::api {

// The normalised text (base::normalize_name), or VALIDATION_ERROR "{label}不能为空。" /
// "{label}不能超过 {largest} 个字符。"; characters are code points, counted after NFKC.
ApiResult<std::string> normalize_bounded_text(std::string_view text, std::string_view label, std::size_t largest);

// The sort value after the largest stored one (none counts as 0), saturating at the int64 maximum.
std::int64_t next_sort_order(std::optional<std::int64_t> largest, std::int64_t step);

}  // namespace kevrano::api
