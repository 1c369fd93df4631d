#pragma once
// A pulled version meets the rules this bank's own saves keep before it is written: the question
// editor's content checks, the taxonomy's and the question types' name rules, and identifiers in
// the form this program writes. A version that fails is refused in words that name it; nothing of
// it is written, and the run goes on with the rest.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "api/cloud/payloads.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "api/taxonomy.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

inline constexpr std::string_view kRefusedVersionCode = "CLOUD_VERSION_REFUSED";

bool is_refused_version(const ApiError& error);

// CLOUD_VERSION_REFUSED "云端的{label}{name}未写入本机：{reason}本机内容保持不变。".
ApiError refused_version(std::string_view kind, std::string_view name, std::string_view reason);

// The payload that cannot be read as its kind's record.
ApiError unreadable_version(std::string_view kind, const codec::Json& payload);

// The name and key as the taxonomy's save stores them: the key made from the name, never the one
// sent beside it.
ApiResult<NormalizedName> pulled_taxonomy_name(std::string_view kind, std::string_view name);

// Identifiers (local ids by now) in the canonical form this program writes.
ApiResult<void> check_pulled_ids(std::string_view kind, std::string_view name,
                                 std::initializer_list<std::string_view> ids);

// The behaviour a pulled question's content is checked for: its type's when the bank holds the
// type (one it lacks leaves the write waiting for it, and the check runs again then).
ApiResult<std::string> pulled_question_behavior(db::Connection& connection, const QuestionPayload& payload);
// The same from the type's stored behaviour, none when the bank lacks the type.
std::string pulled_question_behavior(std::optional<std::string> stored, const QuestionPayload& payload);
// The words a pulled version is named by in a refusal: a question by its stem's own plain text
// (by the search text sent beside it only when the stem has none), a picture by its file name,
// the rest by their name.
std::string pulled_version_title(std::string_view kind, const codec::Json& payload);
// The same of a question read.
std::string pulled_question_title(const QuestionPayload& payload);
// The question as the editor would have sent it to be saved; VALIDATION_ERROR when a slot's
// content cannot be read.
ApiResult<QuestionDraftApi> pulled_question_draft(const QuestionPayload& payload);
// The content checks of the question editor's save for that behaviour.
// `draft` is pulled_question_draft of the payload.
ApiResult<void> check_pulled_question_content(const QuestionPayload& payload, const ApiResult<QuestionDraftApi>& draft,
                                              std::string_view behavior);

}  // namespace kevrano::api::cloud::sync
