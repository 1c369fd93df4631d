#pragma once
// What a candidate data root holds, checked before it replaces live data (a restore) or
// becomes the active root (a moved copy).
#include <filesystem>
#include <string_view>

#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

// Opens the root's database read-only and requires it to be a sound database of this
// application whose identity is `expected_database_uuid`. Changes nothing.
// This build cannot check a candidate yet and fails with database_identity_mismatch, so no
// candidate is ever accepted unchecked.
RestoreResult<RestoreCandidateSummary> summarize_restore_candidate(const std::filesystem::path& data_root,
                                                                   std::string_view expected_database_uuid);

}  // namespace kevrano::restore
