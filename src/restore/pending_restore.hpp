#pragma once
// The pending restore of a data root, settled before its database is opened: a restore
// scheduled before the restart is applied, or one that a crash interrupted is rolled back.
#include <filesystem>

#include "restore/errors.hpp"

namespace kevrano::restore {

// Nothing to do when the root holds no ".restore" folder or no readable journal
// ".restore/active.json". This build cannot apply a journal yet: one that is present fails
// with journal_version_unsupported, so the database stays closed and untouched.
// Callers use only the failure's message.
RestoreResult<void> apply_pending_restore(const std::filesystem::path& data_root);

}  // namespace kevrano::restore
