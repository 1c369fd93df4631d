#pragma once
// The one gate every paper passes before it is stored: everything that can be judged from the
// record alone, in a fixed order, first failure only. Nothing here touches the database.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "api/codec.hpp"
#include "api/error.hpp"
#include "api/papers/records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kPaperTitleLimit = 200;
inline constexpr std::size_t kPaperItemLimit = 1000;
inline constexpr std::size_t kGenerationChapterLimit = 10000;
inline constexpr std::uint64_t kGenerationTotalLimit = 1000;
inline constexpr std::size_t kSnapshotTypeByteLimit = 64;
inline constexpr std::uint64_t kSnapshotByteLimit = 16ULL * 1024 * 1024;
inline constexpr std::uint64_t kSnapshotTotalByteLimit = 128ULL * 1024 * 1024;
inline constexpr std::uint64_t kLayoutByteLimit = 32ULL * 1024 * 1024;
inline constexpr double kPageSideMinMm = 90;
inline constexpr double kPageSideMaxMm = 600;

// The title after trimming, NFKC and trimming again.
ApiResult<std::string> validate_paper(const PaperApi& paper);
ApiResult<void> validate_paper_layout(const std::optional<codec::Json>& layout);
ApiResult<std::uint64_t> total_generation_count(const std::map<std::string, std::uint32_t>& counts);

}  // namespace kevrano::api
