/*
 * Makes the canonical text of each payload, and the prepared form of each live question, on the
 * compute pool before they are needed. The question type behaviours are read from the database
 * first, on the calling thread, so the workers need no connection. Results are matched to changes
 * by index, and a failed one is left empty.
 */
#include "api/cloud/sync/prepared_changes.hpp"

#include <tuple>

#include "api/cloud/sync/kinds.hpp"
#include "api/db_calls.hpp"
#include "base/codec/json_text.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"

namespace kevrano::api::cloud::sync {

namespace {

struct TypeBehaviorRow {
    std::string code, behavior;
    static constexpr auto columns() {
        return std::tuple{db::column("code", &TypeBehaviorRow::code),
                          db::column("behavior", &TypeBehaviorRow::behavior)};
    }
};

}  // namespace

// The vectors get their full size before the workers start, and each worker touches only slot i,
// so no lock is needed.
PreparedChanges::PreparedChanges(std::span<const RemoteEntity> changes, const QuestionTypeBehaviors& behaviors,
                                 std::span<const std::optional<std::string>> texts)
    : changes_(changes), texts_(changes.size()), questions_(changes.size()) {
    // Texts pair with changes by position alone, so a list of another length is ignored whole: 3
    // texts for 4 changes means all 4 are made from their payloads.
    if (texts.size() != changes.size()) texts = {};
    base::compute_pool().parallel_for(changes.size(), [&](std::size_t i) {
        const RemoteEntity& change = changes[i];
        if (!change.payload || change.payload->is_null()) {
            // Filled with an empty inner value: known to have no text, unlike the unfilled slot a
            // failure leaves.
            texts_[i].emplace(std::nullopt);
            return;
        }
        try {
            texts_[i].emplace(!texts.empty() && texts[i] ? *texts[i] : codec::canonical_json_text(*change.payload));
            if (change.entityKind == kKindQuestion && !change.deleted) {
                questions_[i] = prepare_pulled_question(*change.payload, &behaviors);
            }
        } catch (...) {
            // made again when it is needed
            texts_[i].reset();
            // Both go together, so a question whose preparation threw keeps no text either.
            questions_[i].reset();
        }
    });
}

ApiResult<PreparedChanges> prepare_changes(db::Connection& connection, std::span<const RemoteEntity> changes,
                                           std::span<const std::optional<std::string>> texts) {
    ASSIGN_OR_RETURN(const auto behaviors,
                     sql_all<TypeBehaviorRow>(connection, "SELECT code, behavior FROM question_types"));
    QuestionTypeBehaviors by_code;
    for (const auto& row : behaviors) by_code.insert_or_assign(row.code, row.behavior);
    return PreparedChanges(changes, by_code, texts);
}

}  // namespace kevrano::api::cloud::sync
