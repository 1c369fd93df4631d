#pragma once
// A pulled question's search texts, tag text, schema version and exact fingerprint, made here
// from its content and its tags' names as a local save makes them. What the service sent of them
// is never stored: a forged text would be found by keyword search although no content holds it,
// and a forged fingerprint would pair or part duplicates.
#include <string>
#include <vector>

#include "api/cloud/payloads.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/error.hpp"
#include "api/questions/plain_text.hpp"
#include "api/questions/records.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

struct PulledQuestionTexts {
    std::string stem_plain, answer_plain, explanation_plain;
    std::vector<std::string> option_plain;  // each option's, in payload order
    DerivedQuestionTexts derived;
};

// The payload's tags (local ids by now) go by the names this bank holds, in link order, each once;
// a tag not here yet has none, and its link waits for it. A slot that cannot be read refuses the
// version in words that name it. `draft` is pulled_question_draft of the payload.
ApiResult<PulledQuestionTexts> derive_pulled_question_texts(db::Connection& connection, const QuestionPayload& payload,
                                                            const ApiResult<QuestionDraftApi>& draft);

// A question's payload on its way to the service, in the service's ids by now: pictures count
// in the fingerprint by their resource ids, so where this computer's pictures are paired with
// other ids the fingerprint is made again from the content as sent, the one every computer
// makes of it. A payload that cannot be read is left as it is.
void fingerprint_in_cloud_ids(codec::Json& payload, const EntityIdMappings& maps);

}  // namespace kevrano::api::cloud::sync
