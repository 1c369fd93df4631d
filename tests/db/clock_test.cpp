/*
 * Checks the conversion of seconds and nanoseconds to Unix milliseconds, above all at its limits,
 * and that the current time agrees with the system clock. Results are clamped to the range from 0
 * to the largest int64 instead of going negative or overflowing.
 */
#include "db/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace kevrano::db {
namespace {

struct TimespecCase {
    std::int64_t sec;
    std::int64_t nsec;
    std::int64_t expected_ms;
};

TEST(Clock, ConvertsTimespecToUnixMilliseconds) {
    // The largest int64 splits into 9'223'372'036'854'775 seconds and 807 milliseconds, so the
    // cases step across that point from both parts.
    const TimespecCase cases[] = {
        {0, 0, 0},
        {0, 999'999, 0},  // below a millisecond truncates
        {0, 1'000'000, 1},
        {1, 999'999'999, 1'999},
        {1'700'000'000, 123'456'789, 1'700'000'000'123},
        {-1, 999'999'999, 0},  // before 1970
        {-1'700'000'000, 0, 0},
        {INT64_MIN, 0, 0},
        {9'223'372'036'854'775, 806'999'999, 9'223'372'036'854'775'806},
        {9'223'372'036'854'775, 807'000'000, 9'223'372'036'854'775'807},  // exactly the largest
        {9'223'372'036'854'775, 808'000'000, 9'223'372'036'854'775'807},  // sum overflows
        {9'223'372'036'854'776, 0, 9'223'372'036'854'775'807},            // product overflows
        {INT64_MAX, 999'999'999, 9'223'372'036'854'775'807},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unix_ms_from_timespec(c.sec, c.nsec), c.expected_ms) << c.sec << " s " << c.nsec << " ns";
    }
}

TEST(Clock, NowMatchesTheSystemWallClock) {
    const auto system_ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Two system readings bracket the call, so no tolerance is needed; the clock must not be set
    // back in between.
    const std::int64_t before = system_ms();
    const std::int64_t now = now_unix_ms();
    const std::int64_t after = system_ms();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace kevrano::db
