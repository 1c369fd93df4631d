#pragma once
// Checks of a question's content that need no database: limits, empty slots, options against the
// question type's behaviour, repeated tags, total size; and the agreement between the images in
// the slots' HTML and the image references that are stored.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.hpp"
#include "api/questions/records.hpp"

namespace kevrano::api {

inline constexpr std::size_t kQuestionOptionLimit = 26;
inline constexpr std::size_t kQuestionTagLimit = 100;
inline constexpr std::uint64_t kQuestionContentByteLimit = 12ULL * 1024 * 1024;

// The label of the option at `index` (from 0): "选项 1", "选项 2", …
std::string option_label(std::size_t index);

ApiResult<void> prepare_question_content(const QuestionDraftApi& draft, std::string_view behavior);

// The option identifiers as sent are the ones stored: each a canonical UUID, none twice.
ApiResult<std::vector<std::string>> check_question_option_ids(const QuestionDraftApi& draft);

// One reference per image node, in slot order (stem, options, answer, explanation) and document
// order, reusing each declared reference at most once.
ApiResult<std::vector<QuestionResourceRefApi>> collect_question_image_nodes(
    const QuestionDraftApi& draft, std::span<const QuestionResourceRefApi> declared);

// QUESTION_RESOURCE_RELATIONSHIP_MISMATCH unless the image nodes and `refs` agree.
ApiResult<void> verify_question_image_relationships(const QuestionDraftApi& draft,
                                                    std::span<const QuestionResourceRefApi> refs);

}  // namespace kevrano::api
