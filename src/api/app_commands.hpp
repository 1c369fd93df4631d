#pragma once
// The application-level commands the page sends first: what to show at start, and another
// attempt at opening the database when start-up could not.
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/records.hpp"

namespace kevrano::api {

struct CommandEnv;

// Subjects with chapters, tags, question types, pending drafts, the database's health and
// the version. Never fails because the database is closed: the answer then carries the
// stored reason as databaseError and empty lists.
ApiResult<AppInitializeResultApi> app_initialize(const CommandEnv& env);

// Repeats start-up's restore maintenance and opening while every other command waits.
// Null when the database is (now) open. RESTORE_MAINTENANCE_UNRESOLVED or
// DATABASE_INITIALIZATION_FAILED otherwise, the reason being stored for app_initialize.
// A state whose start-up refused reopening (an unsettled move of the data root, or an old
// root whose database is gone) is not opened: it fails with DATABASE_INITIALIZATION_FAILED
// and the stored reason, which stays as it was.
ApiResult<void> retry_database_initialize(const CommandEnv& env);

// The command rows of this area, joined by the dispatcher.
std::span<const CommandEntry> app_commands();

}  // namespace kevrano::api
