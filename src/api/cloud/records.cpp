#include "api/cloud/records.hpp"

#include <utility>

#include "base/ids.hpp"

namespace kevrano::api::cloud {

std::string payload_digest(const std::optional<codec::Json>& payload) {
    return codec::content_digest(payload && !payload->is_null() ? &*payload : nullptr);
}

codec::Json push_mutation_json(const PushMutation& m) {
    return codec::Json{{"mutationId", m.mutationId},
                       {"entityKind", m.entityKind},
                       {"entityId", m.entityId},
                       {"baseRevision", m.baseRevision},
                       {"deleted", m.deleted},
                       {"payload", m.payload ? *m.payload : codec::Json(nullptr)},
                       {"contentHash", m.contentHash}};
}

codec::Json push_request_body(std::vector<PushMutation> mutations) {
    codec::Json changes = codec::Json::array();
    for (PushMutation& m : mutations) {
        // The payload moves into the body instead of being copied.
        auto payload = std::exchange(m.payload, std::nullopt);
        codec::Json change = push_mutation_json(m);
        if (payload) change["payload"] = std::move(*payload);
        changes.push_back(std::move(change));
    }
    return codec::Json{{"changes", std::move(changes)}};
}

PushMutation new_push_mutation(std::string entity_kind, std::string entity_id, std::int64_t base_revision,
                               std::optional<codec::Json> payload) {
    if (payload && payload->is_null()) payload.reset();
    std::string digest = payload_digest(payload);
    const bool deleted = !payload;
    return PushMutation{base::new_uuid_v7(), std::move(entity_kind), std::move(entity_id), base_revision, deleted,
                        std::move(payload), std::move(digest)};
}

StoredRemoteEnvelope envelope_of(const RemoteEntity& entity) {
    return StoredRemoteEnvelope{entity.deleted, entity.payload, entity.revision, entity.contentHash};
}

std::string stored_remote_envelope_text(const StoredRemoteEnvelope& envelope) {
    return codec::json_value_text(codec::Json{{"deleted", envelope.deleted},
                                              {"payload", envelope.payload ? *envelope.payload : codec::Json(nullptr)},
                                              {"revision", envelope.revision},
                                              {"contentHash", envelope.contentHash}});
}

std::expected<StoredRemoteEnvelope, std::string> read_stored_remote_envelope(std::string_view text) {
    return codec::read_json_text<StoredRemoteEnvelope>(text);
}

}  // namespace kevrano::api::cloud
