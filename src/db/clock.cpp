/*
 * Clamps instead of failing, so callers get a plain number and no error to handle.
 */
#include "db/clock.hpp"

#include <ctime>
#include <limits>

namespace kevrano::db {

std::int64_t unix_ms_from_timespec(std::int64_t sec, std::int64_t nsec) {
    constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();
    if (sec < 0) {
        return 0;
    }
    std::int64_t whole = 0;
    std::int64_t total = 0;
    // Nanoseconds are cut to milliseconds before the sum: 1 s and 999,999,999 ns give 1000 + 999 =
    // 1999.
    if (__builtin_mul_overflow(sec, std::int64_t{1000}, &whole) ||
        __builtin_add_overflow(whole, nsec / 1'000'000, &total)) {
        return kSaturated;
    }
    // Only a negative nsec can bring the total below 0 here.
    return total < 0 ? 0 : total;
}

std::int64_t now_unix_ms() {
    timespec now{};
    // CLOCK_REALTIME always exists; a failure would leave the epoch, which maps to 0.
    clock_gettime(CLOCK_REALTIME, &now);
    return unix_ms_from_timespec(now.tv_sec, now.tv_nsec);
}

}  // namespace kevrano::db
