#pragma once
// The similarity measure "nfkc_char_bigram_dice_v1": stem, options and answer plain texts folded
// into comparable sequences, joined, and compared by the Dice coefficient of their adjacent
// character pairs in whole percent. Pure functions; none fails.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/questions/records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kSimilarityPartMaxChars = 8192;
inline constexpr std::uint32_t kSuspectedThresholdPercent = 82;
inline constexpr std::string_view kSimilarityMethod = "nfkc_char_bigram_dice_v1";
inline constexpr std::size_t kPreviewChars = 160;

using SimilaritySequence = std::u32string;

// The comparable sequence of one text: at most 8192 code points.
SimilaritySequence similarity_chars(std::string_view text);
// stem U+001F options U+001F answer.
SimilaritySequence join_similarity_parts(SimilaritySequence stem, SimilaritySequence options,
                                         SimilaritySequence answer);
SimilaritySequence draft_similarity_text(const QuestionDraftApi& draft);
// Of the three stored plain texts; the spaces between stored options vanish as white space.
SimilaritySequence scan_similarity_text(std::string_view stem_plain, std::string_view options_plain,
                                        std::string_view answer_plain);
// Raw code points of stem, options together and answer, each at most 8192.
std::int64_t draft_similarity_length(const QuestionDraftApi& draft);

// The multiset of ordered adjacent pairs, as a profile: distinct pairs in ascending order, each
// entry holding the two 21-bit code points above a 22-bit count (a joined sequence has fewer
// than 2^22 pairs). A one-character sequence is the pair (c, U+0000).
// Beside it, the counts summed into 64 buckets by a hash of the pair (a similarity text has at
// most 24,577 pairs, so 16 bits hold them).
class BigramCounts {
public:
    static constexpr unsigned kCountBits = 22;
    static constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kCountBits) - 1;
    static constexpr std::size_t kBuckets = 64;

    std::uint64_t total() const noexcept { return total_; }
    const std::vector<std::uint64_t>& entries() const noexcept { return entries_; }
    const std::array<std::uint16_t, kBuckets>& buckets() const noexcept { return buckets_; }
    std::size_t byte_size() const noexcept { return sizeof(*this) + entries_.capacity() * sizeof(std::uint64_t); }

private:
    friend BigramCounts char_bigram_counts(std::u32string_view sequence);
    std::vector<std::uint64_t> entries_;
    std::uint64_t total_ = 0;
    std::array<std::uint16_t, kBuckets> buckets_{};
};

BigramCounts char_bigram_counts(std::u32string_view sequence);
// round(200·S / T) with halves up, 0 when either total is 0, integers only.
std::uint32_t dice_percent_from_counts(const BigramCounts& a, const BigramCounts& b);
// False only when dice_percent_from_counts(a, b) is certainly below `percent`: a pair is shared
// at most as often as the smaller of its two buckets' sums, so the buckets bound S from above
// for a fraction of the cost of the merge.
bool may_reach_percent(const BigramCounts& a, const BigramCounts& b, std::uint32_t percent);
std::uint32_t dice_percent(std::u32string_view a, std::u32string_view b);

// White-space runs collapsed to one space, trimmed, cut to 160 code points plus "…".
std::string preview_text(std::string_view text);

}  // namespace kevrano::api
