#pragma once
// What a candidate data set holds, proven before it replaces live data (a restore) or becomes
// the active root (a moved copy): its database checked read-only at the current schema, its
// counts, and every managed file it lists present with the recorded size and SHA-256.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "restore/errors.hpp"
#include "restore/workflow/records.hpp"

namespace kevrano::restore {

struct CandidateFileCheck {
    enum class Kind { resource, word_template };
    std::string relative_path;
    db::Blob digest;
    std::int64_t size = 0;
    Kind kind = Kind::resource;
};

// "资源" or "Word 模板", the word that begins the messages about the file.
std::string_view candidate_file_kind_text(CandidateFileCheck::Kind kind);

RestoreResult<RestoreCandidateSummary> summarize_restore_candidate(const std::filesystem::path& candidate_root,
                                                                   std::string_view expected_database_uuid);

// Ready resources first, then Word templates, as the database returns them.
RestoreResult<std::vector<CandidateFileCheck>> verify_candidate_files(db::Connection& connection);

// One file under its kind's folder: a safe path through real folders to a regular file of the
// recorded size and SHA-256.
RestoreResult<void> verify_restore_file(const std::filesystem::path& folder, const CandidateFileCheck& check);
RestoreResult<void> verify_candidate_file_list(const std::vector<CandidateFileCheck>& checks,
                                               const std::filesystem::path& resources_root,
                                               const std::filesystem::path& templates_root);
// The same as one job on the blocking pool.
RestoreResult<void> run_candidate_file_verify_task(std::vector<CandidateFileCheck> checks,
                                                   std::filesystem::path resources_root,
                                                   std::filesystem::path templates_root);

RestoreResult<std::uint64_t> checked_summary_count(std::int64_t count, std::string_view label);

}  // namespace kevrano::restore
