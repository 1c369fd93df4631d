#pragma once
// The wall clock as stored in records: UTC Unix milliseconds.
#include <cstdint>

namespace kevrano::db {

// Now, from the real-time clock at its finest resolution.
std::int64_t now_unix_ms();

// Whole seconds × 1000 plus nanoseconds / 1 000 000 (truncated). A time before 1970 gives 0;
// a value past the int64 range gives 9223372036854775807.
std::int64_t unix_ms_from_timespec(std::int64_t sec, std::int64_t nsec);

}  // namespace kevrano::db
