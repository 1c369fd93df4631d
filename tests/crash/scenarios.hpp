#pragma once
// Each area's crash scenarios, built under a work folder (their template HOMEs live there).
#include <filesystem>
#include <vector>

#include "crash/crash_harness.hpp"

namespace kevrano::crash {

// A scheduled restore applied at start-up, and the prepare and schedule that lead to it.
std::vector<CrashScenario> restore_crash_scenarios(const std::filesystem::path& work);

// A move of the data root into an empty folder: prepare and schedule, and the next start that
// switches. Built at run_home_of(`run_work`), where every run of them happens.
std::vector<CrashScenario> data_move_crash_scenarios(const std::filesystem::path& work,
                                                     const std::filesystem::path& run_work);

// A due daily rebuild of the keyword index, killed while it runs beside keyword searches.
std::vector<CrashScenario> search_index_crash_scenarios(const std::filesystem::path& work);

// Backups, restore preparations, exports and template imports killed at random moments on one
// data root (`kills_per_operation` each), then a start and one run of each: what is left
// unfinished in the data root and the output folder is a violation each.
Tally run_leftover_kills(const std::filesystem::path& work, unsigned seed, int kills_per_operation);

}  // namespace kevrano::crash
