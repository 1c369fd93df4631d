#pragma once
// What a process of this program that was killed, or lost its power, left in its data root:
// working files under our own temporary names, restore and move preparations that never wrote
// their plan (or whose plan ran out), template copies no catalogue row names, tombstones of
// template deletions that never finished, and paper exports still marked running.
//
// Swept once at start-up while this process holds the data root's lock and before any command
// runs, so nothing of ours can still be writing there. Only names of our own patterns inside the
// data root are touched; nothing is swept while the database is closed, since then restore
// maintenance may still need its folders. A removal that fails is left for the next start.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "api/state.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::lib {

struct LeftoverSweep {
    std::vector<std::filesystem::path> removed;   // files and folders, with everything below them
    std::vector<std::filesystem::path> restored;  // template files put back from their tombstone
    std::int64_t failed_export_runs = 0;
};

LeftoverSweep sweep_leftovers(const api::AppState& state, platform::FileOps& ops = platform::system_file_ops());

}  // namespace kevrano::lib
