/*
 * Refuses to go on while a restore journal is present, without reading it; a path that cannot be
 * inspected counts as none.
 */
#include "restore/pending_restore.hpp"

#include "platform/safe_files.hpp"

namespace kevrano::restore {

RestoreResult<void> apply_pending_restore(const std::filesystem::path& data_root) {
    if (!platform::inspect_target(data_root / ".restore" / "active.json")) return {};
    return std::unexpected(
        RestoreError{RestoreFault::journal_version_unsupported, "待执行恢复使用了当前软件不支持的状态版本。"});
}

}  // namespace kevrano::restore
