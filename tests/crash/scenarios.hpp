#pragma once
// Each area's crash scenarios, built under a work folder (their template HOMEs live there).
#include <filesystem>
#include <vector>

#include "crash/crash_harness.hpp"

namespace kevrano::crash {

// A scheduled restore applied at start-up, and the prepare and schedule that lead to it.
std::vector<CrashScenario> restore_crash_scenarios(const std::filesystem::path& work);

}  // namespace kevrano::crash
