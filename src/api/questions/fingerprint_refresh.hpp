#pragma once
// Exact fingerprints stored before formulas and pictures counted: the rows that hold any are
// recomputed once per database, in slices of short write transactions, and an operation_logs row
// marks the database as done. The after-paint checks start it; the duplicate commands wait for it
// (their exact groups are not known before), so no answer rests on an outdated fingerprint.
#include <cstdint>
#include <string_view>

#include "api/error.hpp"
#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::string_view kFingerprintRefreshAction = "question.fingerprint.refresh";

struct FingerprintRefreshOutcome {
    std::int64_t examined = 0;  // rows that hold a formula or a picture
    std::int64_t changed = 0;
};

// The pass itself over one database; nothing when its operation_logs row is already there.
ApiResult<FingerprintRefreshOutcome> refresh_exact_fingerprints(const OpenDatabase& database,
                                                                std::string_view app_version);

// Once per process and open database (the state's flag), one caller at a time.
ApiResult<void> ensure_exact_fingerprints_current(AppState& state, const OpenDatabase& database);

}  // namespace kevrano::api
