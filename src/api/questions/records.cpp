/*
 * Turns question JSON text into records and back by handing each record type to the codec
 * templates. The three readers share one depth limit and report failure as plain text, and
 * parse_stored_rich_content wraps that text in a coded error for command callers.
 */
#include "api/questions/records.hpp"

namespace kevrano::api {

namespace {

// Stored question texts nest at most 127 levels, the record's own object counting as the first.
constexpr int kQuestionTextDepthLimit = 127;

}  // namespace

std::expected<QuestionApi, std::string> parse_question_json(std::string_view text) {
    return codec::read_json_text<QuestionApi>(text, kQuestionTextDepthLimit);
}

std::expected<QuestionDraftApi, std::string> parse_question_draft_json(std::string_view text) {
    return codec::read_json_text<QuestionDraftApi>(text, kQuestionTextDepthLimit);
}

std::expected<RichContentApi, std::string> parse_rich_content_json(std::string_view text) {
    return codec::read_json_text<RichContentApi>(text, kQuestionTextDepthLimit);
}

ApiResult<RichContentApi> parse_stored_rich_content(std::string_view text) {
    auto content = parse_rich_content_json(text);
    if (!content) return std::unexpected(api_error("CONTENT_CORRUPTED", "题目富内容无法读取：" + content.error()));
    // The move hands the parsed tree to the result; returning *content itself would copy it.
    return std::move(*content);
}

std::string write_question_draft_api(const QuestionDraftApi& draft) { return codec::to_json_text(draft); }

std::string write_rich_content_api(const RichContentApi& content) { return codec::to_json_text(content); }

}  // namespace kevrano::api
