#pragma once
// The exact fingerprint (version 1): SHA-256 of stem, options and answer plain texts after NFKC,
// per-code-point lower-casing and the removal of white space, followed by the formulas and
// pictures of those slots, which have no plain text. Content without formulas and pictures hashes
// exactly its folded texts, as fingerprints stored before formulas counted. Duplicate detection
// computes the same value, so this is the one implementation.
#include <span>
#include <string_view>

#include "api/questions/records.hpp"
#include "base/ids.hpp"

namespace kevrano::api {

inline constexpr std::int64_t kFingerprintVersion = 1;

// The folded text: stem U+001F options (joined by U+001E) U+001F answer.
std::string exact_fingerprint_text(std::string_view stem, std::span<const std::string_view> options,
                                   std::string_view answer);

// What follows the folded text: for each formula (its trimmed LaTeX) and picture (its resource
// id) of the stem, the options and the answer, in that order and in document order within a
// slot, U+001D, the slot ("s", "o" and the option's index, "a"), the kind ("f" or "p"), the
// value's byte length, ":" and the value as written. Empty when there are none.
std::string exact_fingerprint_atoms(const RichContentApi& stem, std::span<const RichContentApi* const> options,
                                    const RichContentApi& answer);

base::Sha256Digest exact_fingerprint(const QuestionDraftApi& draft);
base::Sha256Digest exact_fingerprint(const QuestionApi& question);

// Whether a slot's stored HTML may hold a formula or a picture (a cheap test on the text).
bool may_hold_formula_or_picture(std::string_view html);

}  // namespace kevrano::api
