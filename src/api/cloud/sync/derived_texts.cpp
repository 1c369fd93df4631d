#include "api/cloud/sync/derived_texts.hpp"

#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/db_calls.hpp"
#include "api/questions/fingerprint.hpp"
#include "base/hex.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

ApiResult<std::vector<std::string>> local_tag_names(db::Connection& connection, const QuestionDraftApi& draft) {
    std::vector<std::string> names;
    names.reserve(draft.tag_ids.size());
    for (const std::string& id : draft.tag_ids) {
        ASSIGN_OR_RETURN(auto name, sql_optional<std::string>(connection, "SELECT name FROM tags WHERE id = ?", id));
        if (name) names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace

ApiResult<PulledQuestionTexts> derive_pulled_question_texts(db::Connection& connection, const QuestionPayload& payload,
                                                            const ApiResult<QuestionDraftApi>& draft) {
    if (!draft) {
        return std::unexpected(refused_version(kKindQuestion, pulled_question_title(payload), draft.error().message));
    }
    ASSIGN_OR_RETURN(const auto tag_names, local_tag_names(connection, *draft));
    PulledQuestionTexts texts;
    texts.stem_plain = draft->stem.plain_text;
    texts.answer_plain = draft->answer.plain_text;
    texts.explanation_plain = draft->explanation.plain_text;
    texts.option_plain.reserve(draft->options.size());
    for (const auto& option : draft->options) texts.option_plain.push_back(option.content.plain_text);
    texts.derived = derive_question_texts(*draft, tag_names);
    return texts;
}

void fingerprint_in_cloud_ids(codec::Json& payload, const EntityIdMappings& maps) {
    if (!renames_kind(maps, kKindResource)) return;
    const auto record = read_payload<QuestionPayload>(payload);
    if (!record) return;
    const auto draft = pulled_question_draft(*record);
    if (!draft) return;
    payload["exactFingerprintHex"] = base::hex_encode(std::span<const std::uint8_t>(exact_fingerprint(*draft)));
}

}  // namespace kevrano::api::cloud::sync
