#include "platform/process_start.hpp"

namespace kevrano::platform {
namespace {

// Read during static initialisation, before main and before any file of this process exists.
const std::chrono::system_clock::time_point kStarted = std::chrono::system_clock::now();

}  // namespace

std::chrono::system_clock::time_point process_start_time() { return kStarted; }

}  // namespace kevrano::platform
