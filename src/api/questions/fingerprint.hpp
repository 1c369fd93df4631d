#pragma once
// The exact fingerprint (version 1): SHA-256 of stem, options and answer plain texts after NFKC,
// per-code-point lower-casing and the removal of white space. Duplicate detection computes the
// same value, so this is the one implementation.
#include <span>
#include <string_view>

#include "api/questions/records.hpp"
#include "base/ids.hpp"

namespace kevrano::api {

inline constexpr std::int64_t kFingerprintVersion = 1;

// The text that is hashed: stem U+001F options (joined by U+001E) U+001F answer, folded.
std::string exact_fingerprint_text(std::string_view stem, std::span<const std::string_view> options,
                                   std::string_view answer);

base::Sha256Digest exact_fingerprint(const QuestionDraftApi& draft);

}  // namespace kevrano::api
