#pragma once
// Start-up maintenance: turns the data-location state read at start-up into the one AppState
// of the process. A scheduled move of the data root is verified and settled, restore
// maintenance runs on the root about to be used, and its database is opened.
//
// None of this fails: whatever goes wrong ends in a state whose database is closed and whose
// error slot holds the reason, so the window opens and the page can show it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/state.hpp"
#include "data_move/active_data_root.hpp"
#include "db/upgrade_progress.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::lib {

// The whole sequence; `bootstrap_folder` is where the move's outcome is recorded.
// Every file step of settling the move and of restore maintenance goes through `ops`;
// `upgrade_progress` hears how far an upgrade of the database has come.
std::shared_ptr<api::AppState> run_startup_maintenance(const data_move::DataLocationState& location,
                                                       std::string_view version,
                                                       const std::filesystem::path& bootstrap_folder,
                                                       platform::FileOps& ops = platform::system_file_ops(),
                                                       const db::UpgradeProgressSink& upgrade_progress = {});

// Nothing when no move is pending or its target may be used; otherwise why it must not be:
// the target must still be the real folder, tree and database that were scheduled.
std::optional<std::string> verify_pending_move_target(const data_move::DataLocationState& location);

// Restore maintenance, then the database. Closed with "恢复维护未完成，数据库保持关闭：" and
// the restore's message, or with the opening failure's text for the teacher
// (db::explain_database_initialization_error).
std::shared_ptr<api::AppState> open_data_root(const std::filesystem::path& data_root, std::string_view version,
                                              platform::FileOps& ops = platform::system_file_ops(),
                                              const db::UpgradeProgressSink& upgrade_progress = {});

// After a move was rolled back: the old root is opened only when it still holds its folders
// and a database file. Otherwise the state is closed for good (retrying would lay out an
// empty bank there) with "迁移目标未启用，但原数据目录也无法安全打开：" and the check's message.
std::shared_ptr<api::AppState> open_rolled_back_root(const std::filesystem::path& old_root, std::string_view version,
                                                     platform::FileOps& ops = platform::system_file_ops(),
                                                     const db::UpgradeProgressSink& upgrade_progress = {});

std::shared_ptr<api::AppState> closed_app_state(const std::filesystem::path& data_root, std::string_view version,
                                                std::string reason, api::Reopen reopen = api::Reopen::allowed);

}  // namespace kevrano::lib
