#pragma once
// One SHA-256 over every folder and file below a candidate root, so that what the teacher
// confirmed can be proven unchanged when it is scheduled and again before the switch.
#include <filesystem>
#include <string>
#include <vector>

#include "restore/errors.hpp"

namespace kevrano::restore {

struct CandidateEntry {
    std::string relative_path;  // components joined by "/"
    std::filesystem::path absolute_path;
    bool is_directory = false;
};

// Adds every entry below `directory`, depth first, each folder before its contents. Links and
// special files are refused.
RestoreResult<void> collect_candidate_entries(const std::filesystem::path& root, const std::filesystem::path& directory,
                                              std::vector<CandidateEntry>& entries);

// 64 lower-case hex digits over the header "kevrano-restore-candidate-tree-v1" and one record
// per entry in byte order of the relative paths.
RestoreResult<std::string> hash_restore_candidate_tree(const std::filesystem::path& root);

}  // namespace kevrano::restore
