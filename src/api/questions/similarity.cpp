/*
 * Measures how alike two questions are, as the Dice percentage of the character pairs they share.
 * Stem, options and answer are capped one by one and joined into a sequence, which is reduced to
 * sorted pair counts and a small table of buckets. may_reach_percent compares the buckets to rule
 * a pair of questions out cheaply, and dice_percent_from_counts walks the sorted counts for the
 * exact figure. A separate function shortens text for previews.
 */
#include "api/questions/similarity.hpp"

#include <algorithm>

#include "base/name_key.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

// Stands between the parts so that the end of one and the start of the next do not form a pair
// that neither text contains.
constexpr char32_t kPartSeparator = U'\x1F';

std::size_t capped_code_points(std::string_view text) {
    return std::min(base::code_point_count(text), kSimilarityPartMaxChars);
}

// Twice the shared pairs over the pairs of both sides, rounded to nearest by adding half of
// `total`: 1 shared of 3 gives 201 / 3 = 67. `total` must not be zero, which callers rule out
// first.
std::uint32_t percent_of(std::uint64_t shared, std::uint64_t total) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((200 * shared + total / 2) / total, 100));
}

// Shifts the count away first, so a pair lands in the same bucket on both sides however often it
// occurs. The top six bits of the product give 0 to 63.
std::size_t bucket_of(std::uint64_t entry) {
    return static_cast<std::size_t>(((entry >> BigramCounts::kCountBits) * 0x9E3779B97F4A7C15ull) >> 58);
}

std::string options_concatenated(const QuestionDraftApi& draft) {
    std::string joined;
    for (const auto& option : draft.options) joined.append(option.content.plain_text);
    return joined;
}

}  // namespace

SimilaritySequence similarity_chars(std::string_view text) {
    return base::comparable_code_points(text, kSimilarityPartMaxChars);
}

SimilaritySequence join_similarity_parts(SimilaritySequence stem, SimilaritySequence options,
                                         SimilaritySequence answer) {
    stem.reserve(stem.size() + options.size() + answer.size() + 2);
    // Both separators are added even around empty parts, so a joined sequence has at least two
    // characters and one pair.
    stem.push_back(kPartSeparator);
    stem.append(options);
    stem.push_back(kPartSeparator);
    stem.append(answer);
    return stem;
}

SimilaritySequence draft_similarity_text(const QuestionDraftApi& draft) {
    return join_similarity_parts(similarity_chars(draft.stem.plain_text), similarity_chars(options_concatenated(draft)),
                                 similarity_chars(draft.answer.plain_text));
}

SimilaritySequence scan_similarity_text(std::string_view stem_plain, std::string_view options_plain,
                                        std::string_view answer_plain) {
    return join_similarity_parts(similarity_chars(stem_plain), similarity_chars(options_plain),
                                 similarity_chars(answer_plain));
}

// The two separators are not counted, so this is two less than a joined sequence of the same part
// lengths.
std::int64_t draft_similarity_length(const QuestionDraftApi& draft) {
    return static_cast<std::int64_t>(capped_code_points(draft.stem.plain_text) +
                                     capped_code_points(options_concatenated(draft)) +
                                     capped_code_points(draft.answer.plain_text));
}

BigramCounts char_bigram_counts(std::u32string_view sequence) {
    BigramCounts counts;
    if (sequence.empty()) return counts;
    std::vector<std::uint64_t> pairs;
    const auto pair_key = [](char32_t a, char32_t b) {
        // A code point fits in 21 bits, so two of them and the count share one integer without
        // overlapping, and sorting the integers sorts by pair.
        return ((std::uint64_t{a} << 21) | std::uint64_t{b}) << BigramCounts::kCountBits;
    };
    // A single character is paired with NUL, so that it still has something to compare.
    if (sequence.size() == 1) {
        pairs.push_back(pair_key(sequence[0], U'\0'));
    } else {
        pairs.reserve(sequence.size() - 1);
        for (std::size_t at = 0; at + 1 < sequence.size(); ++at)
            pairs.push_back(pair_key(sequence[at], sequence[at + 1]));
    }
    counts.total_ = pairs.size();
    std::sort(pairs.begin(), pairs.end());
    auto& entries = counts.entries_;
    entries.reserve(pairs.size());
    // Equal pairs are neighbours after the sort, and the low bits count them: "abab" gives ab, ab,
    // ba, stored as ab with 2 and ba with 1, while the total stays 3.
    for (const std::uint64_t key : pairs) {
        if (!entries.empty() && (entries.back() & ~BigramCounts::kCountMask) == key)
            ++entries.back();
        else
            entries.push_back(key | 1);
    }
    entries.shrink_to_fit();
    for (const std::uint64_t entry : entries)
        counts.buckets_[bucket_of(entry)] += static_cast<std::uint16_t>(entry & BigramCounts::kCountMask);
    return counts;
}

std::uint32_t dice_percent_from_counts(const BigramCounts& a, const BigramCounts& b) {
    if (a.total() == 0 || b.total() == 0) return 0;
    constexpr std::uint64_t mask = BigramCounts::kCountMask;
    const auto& x = a.entries();
    const auto& y = b.entries();
    std::uint64_t shared = 0;
    std::size_t i = 0, j = 0;
    // Branch-free steps: which side advances is data the predictor cannot learn.
    while (i < x.size() && j < y.size()) {
        const std::uint64_t kx = x[i] & ~mask, ky = y[j] & ~mask;
        const std::uint64_t smaller = std::min(x[i] & mask, y[j] & mask);
        shared += kx == ky ? smaller : 0;
        // Equal keys advance both sides, otherwise the smaller key moves on. For ab 2, ba 1
        // against ab 1, bc 1 the shared count is 1 of 5 pairs, which gives 40 percent.
        i += kx <= ky;
        j += ky <= kx;
    }
    return percent_of(shared, a.total() + b.total());
}

bool may_reach_percent(const BigramCounts& a, const BigramCounts& b, std::uint32_t percent) {
    if (a.total() == 0 || b.total() == 0) return percent == 0;
    if (a.total() > UINT16_MAX || b.total() > UINT16_MAX) return true;  // a bucket may have wrapped
    std::uint64_t bound = 0;
    // Pairs that share a bucket can only raise this sum above the true shared count, so a false
    // result is certain while a true one still needs the exact comparison.
    for (std::size_t k = 0; k < BigramCounts::kBuckets; ++k) bound += std::min(a.buckets()[k], b.buckets()[k]);
    return percent_of(bound, a.total() + b.total()) >= percent;
}

std::uint32_t dice_percent(std::u32string_view a, std::u32string_view b) {
    if (a.empty() || b.empty()) return 0;
    return dice_percent_from_counts(char_bigram_counts(a), char_bigram_counts(b));
}

std::string preview_text(std::string_view text) {
    // Makes the text valid UTF-8, which the decoding below relies on when it takes a character's
    // length from its first byte.
    const std::string readable = base::to_utf8_lossy(text);
    std::string out;
    std::size_t kept = 0;
    bool pending_space = false;
    std::string_view rest = readable;
    // Goes on once the preview is full to learn whether anything visible follows; trailing white
    // space alone adds no ellipsis.
    while (!rest.empty() && kept <= kPreviewChars) {
        const auto lead = static_cast<unsigned char>(rest[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(rest[k]) & 0x3F);
        rest.remove_prefix(length);
        if (base::is_unicode_white_space(c)) {
            // White space at the start is dropped, and a run of it becomes one space, written when
            // the next visible character comes.
            pending_space = kept > 0;
            continue;
        }
        if (pending_space) {
            if (kept == kPreviewChars) return out + "\u2026";
            out.push_back(' ');
            ++kept;
            pending_space = false;
        }
        // Tested again because the space just written may have taken the last place.
        if (kept == kPreviewChars) return out + "\u2026";
        base::append_utf8(out, c);
        ++kept;
    }
    return out;
}

}  // namespace kevrano::api
