/*
 * Pins down how question text is turned into comparable code points and how two such sequences are
 * scored. Text is folded, stripped of white space and capped, then the stem, options and answer
 * are joined with U+001F, and the score is the share of common neighbouring pairs in percent. The
 * scoring is checked against a plain map-based version on random texts, together with the quick
 * bound that may skip a comparison. The last test covers the shortened text shown to the user.
 */
#include "api/questions/similarity.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kevrano::api {
namespace {

std::u32string repeat(char32_t c, std::size_t n) { return std::u32string(n, c); }
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.append(piece);
    return out;
}

TEST(Similarity, SequencesOfOneText) {
    const struct {
        std::string text;
        std::u32string expected;
        const char* why;
    } cases[] = {
        {"\uFF21 \uFF22\tc", U"abc", "full-width letters fold, white space goes"},
        {std::string(10000, 'x'), repeat(U'x', 8192), "result cut to 8192"},
        {repeat(" ", 8192) + "abc", U"", "the raw cut comes before white space is dropped"},
        {repeat("\u337F", 8192),
         [] {
             // The 8192 square characters fold to 32768 code points, of which the first 8192
             // remain. That is 2048 whole groups of these four, so the loop below ends exactly on
             // the limit.
             const std::u32string four = U"\u682A\u5F0F\u4F1A\u793E";
             std::u32string all;
             while (all.size() < 8192) all += four;
             return all;
         }(),
         "a square character becomes four, the result is cut again"},
        {"\u0130", U"i\u0307", "U+0130 lower-cases to two code points"},
        {"\u03A3\u03A3", U"\u03C3\u03C3", "capital sigma never takes the final form"},
        {"a\u200B\uFEFF\x1F"
         "b",
         U"a\u200B\uFEFF\x1F"
         "b",
         "format and control characters stay"},
        {"a\xFF"
         "b\xE4\xB8",
         U"a\uFFFDb\uFFFD", "ill-formed UTF-8 reads as U+FFFD"},
        {"\u3000\u00A0\u2028x\u0085", U"x", "every white-space code point goes"},
    };
    for (const auto& c : cases) EXPECT_EQ(similarity_chars(c.text), c.expected) << c.why;
}

// The separators stay even when there are no options, so a stem and an answer alone have two
// U+001F between them.
TEST(Similarity, JoinedSequencesAndLengths) {
    QuestionDraftApi draft;
    draft.stem.plain_text = "A";
    draft.answer.plain_text = "B";
    EXPECT_EQ(draft_similarity_text(draft),
              U"a\x1F\x1F"
              "b");
    // Four code points make three pairs: a with the separator, the separator with itself, and the
    // separator with b.
    EXPECT_EQ(char_bigram_counts(draft_similarity_text(draft)).entries().size(), 3u);

    draft.options.resize(2);
    draft.options[0].content.plain_text = "ab";
    draft.options[1].content.plain_text = "c";
    // The options are joined with a space, which is then dropped like other white space, so "ab"
    // and "c" read as "abc".
    EXPECT_EQ(draft_similarity_text(draft), scan_similarity_text("A", "ab c", "B"));
    EXPECT_EQ(draft_similarity_text(draft),
              U"a\x1F"
              "abc\x1F"
              "b");
    // The length counts neither the separators nor the space between options: 1 for the stem, 2 +
    // 1 for the options, 1 for the answer.
    EXPECT_EQ(draft_similarity_length(draft), 1 + 3 + 1);

    draft.stem.plain_text = std::string(9000, 'x');
    draft.options[0].content.plain_text = repeat("\u4E00", 5000);
    draft.options[1].content.plain_text = repeat("\u4E00", 5000);
    // The options share one cap: neither reaches 8192 alone, but their 10000 together are cut to
    // it.
    EXPECT_EQ(draft_similarity_length(draft), 8192 + 8192 + 1) << "raw code points, each part capped";
}

// For "abcd" and "abce" two pairs are shared out of 3 + 3, and 400 / 6 rounds to 67. For
// "abcdefghi" and "abzzzzzzz" it is one of 8 + 8, and 12.5 rounds up to 13. Repeats count only as
// often as both texts have them: "aaaa" and "aa" share one of 3 + 1, which is 50.
TEST(Similarity, DicePercentages) {
    const struct {
        std::u32string a, b;
        std::uint32_t percent;
    } cases[] = {
        {U"abc", U"abd", 50}, {U"abcd", U"abce", 67}, {U"abcdefghi", U"abzzzzzzz", 13},
        {U"aaaa", U"aa", 50}, {U"a", U"a", 100},      {U"a", U"ab", 0},
        {U"", U"abc", 0},     {U"", U"", 0},          {U"\u4E00\u4E8C\u4E09", U"\u4E00\u4E8C\u4E09", 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dice_percent(c.a, c.b), c.percent) << std::string(c.a.begin(), c.a.end());
        EXPECT_EQ(dice_percent(c.b, c.a), c.percent) << "symmetric";
    }
}

// The measure as written: a map of pairs, the sum of the smaller counts.
std::uint32_t reference_dice(const std::u32string& a, const std::u32string& b) {
    // This must come first, since size() - 1 further down would wrap around for an empty text.
    if (a.empty() || b.empty()) return 0;
    const auto counts = [](const std::u32string& s) {
        std::map<std::pair<char32_t, char32_t>, std::uint64_t> m;
        // A single character has no neighbour, so it counts as one pair with 0. Without this, "a"
        // against "a" would score 0 and not 100.
        if (s.size() == 1) m[{s[0], 0}] = 1;
        for (std::size_t i = 0; i + 1 < s.size(); ++i) ++m[{s[i], s[i + 1]}];
        return m;
    };
    const auto ma = counts(a), mb = counts(b);
    std::uint64_t shared = 0;
    for (const auto& [pair, n] : ma)
        if (auto found = mb.find(pair); found != mb.end()) shared += std::min(n, found->second);
    const std::uint64_t total = std::max<std::size_t>(a.size() - 1, 1) + std::max<std::size_t>(b.size() - 1, 1);
    // Adding half the total before dividing rounds halves up: one shared pair of 16 gives (200 +
    // 8) / 16 = 13.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((200 * shared + total / 2) / total, 100));
}

// The bucket bound must never rule out the true percentage, however the pairs collide.
TEST(Similarity, ProfileMergeMatchesReferenceOnRandomTexts) {
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(13);
    // Few letters make pairs repeat and overlap often. The separator, the highest code point and
    // U+0000 put the ends of the value range into the pairs.
    const char32_t alphabet[] = {U'a', U'b', U'c', U'\u4E00', U'\u4E8C', U'\x1F', U'\U0010FFFF', U'\0'};
    const auto make = [&] {
        // Lengths run from 0 to 39, so empty and one-character texts can come up too.
        std::u32string s(random() % 40, U'a');
        for (auto& c : s) c = alphabet[random() % std::size(alphabet)];
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        const auto a = make(), b = make();
        ASSERT_EQ(dice_percent(a, b), reference_dice(a, b));
        ASSERT_EQ(dice_percent(a, b), dice_percent(b, a));
        if (!a.empty() && !b.empty()) {
            // The bound is asked for exactly the true percentage, the highest one it has to let
            // through. A false here would mean a real match is skipped.
            ASSERT_TRUE(may_reach_percent(char_bigram_counts(a), char_bigram_counts(b), reference_dice(a, b)));
        }
    }
}

// The limit counts code points, not bytes: U+4E00 takes three bytes in UTF-8, and 160 of them
// still fit.
TEST(Similarity, Previews) {
    const struct {
        std::string text, expected;
        const char* why;
    } cases[] = {
        {"  a \n\n b  ", "a b", "runs collapse, ends trimmed"},
        {repeat("\u4E00", 200), repeat("\u4E00", 160) + "\u2026", "cut after 160 with an ellipsis"},
        {repeat("\u4E00", 160), repeat("\u4E00", 160), "exactly 160 stays whole"},
        {repeat("\u4E00", 160) + "  ", repeat("\u4E00", 160), "trailing white space is no overflow"},
        {repeat("x", 159) + " y", repeat("x", 159) + " \u2026", "a space at the 160th place stays"},
        {"a\xFF", "a\uFFFD", "ill-formed bytes shown as U+FFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(preview_text(c.text), c.expected) << c.why;
}

}  // namespace
}  // namespace kevrano::api
