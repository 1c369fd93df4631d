#include "base/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kevrano::base {
namespace {

TEST(Saturating, SumsStopAtTheBoundTheyWouldCross) {
    constexpr auto u_max = std::numeric_limits<std::uint64_t>::max();
    constexpr auto i_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto i_min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(saturating_add(std::uint64_t{2}, 3), 5u);
    EXPECT_EQ(saturating_add(u_max - 1, 1), u_max);
    EXPECT_EQ(saturating_add(u_max, u_max), u_max);
    EXPECT_EQ(saturating_add(i_max, std::int64_t{1}), i_max);
    EXPECT_EQ(saturating_add(i_min, std::int64_t{-1}), i_min);
    EXPECT_EQ(saturating_add(i_min, i_max), -1);
}

}  // namespace
}  // namespace kevrano::base
