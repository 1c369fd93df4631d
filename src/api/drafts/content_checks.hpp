#pragma once
// The one content check every question held in a draft passes, on saving and on reading back:
// shape, identity, identifiers, safety and size, but not completeness. Pure.
#include <string_view>

#include "api/drafts/identity.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"

namespace kevrano::api {

inline constexpr std::uint64_t kDraftContentLimitMb = 12;
inline constexpr std::uint64_t kDraftContentLimit = kDraftContentLimitMb * 1024 * 1024;
inline constexpr std::size_t kDraftTypeMaxBytes = 64;

// An empty value passes; any other must be a UUID in one of the standard text forms.
ApiResult<void> check_optional_uuid_field(std::string_view value, std::string_view label);

ApiResult<void> validate_question_draft_content(const QuestionDraftApi& draft, const QuestionDraftIdentity& identity);

}  // namespace kevrano::api
