#pragma once
// When this process started, as the wall clock read it while the program was loaded.
#include <chrono>

namespace kevrano::platform {

std::chrono::system_clock::time_point process_start_time();

}  // namespace kevrano::platform
