#pragma once
// The records that cross the synchronisation endpoints, and the copy of a service entity kept
// with a conflict. Payloads are opaque JSON values here (their records are in payloads.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/codec.hpp"

namespace kevrano::api::cloud {

struct SyncStatusResponse {
    std::int64_t activeEntityCount = 0;
    std::int64_t activeQuestionCount = 0;

    static constexpr auto codec() {
        using namespace codec;
        return record<SyncStatusResponse>("SyncStatusResponse", Strictness::lenient,
                                          field("activeEntityCount", &SyncStatusResponse::activeEntityCount),
                                          field("activeQuestionCount", &SyncStatusResponse::activeQuestionCount));
    }
};

struct RemoteEntity {
    std::string entityKind;
    std::string entityId;
    std::int64_t revision = 0;
    std::int64_t changeCursor = 0;
    bool deleted = false;
    std::optional<codec::Json> payload;  // absent and null alike: none
    std::string contentHash;

    friend bool operator==(const RemoteEntity&, const RemoteEntity&) = default;
    static constexpr auto codec() {
        using namespace codec;
        return record<RemoteEntity>(
            "RemoteEntity", Strictness::lenient, field("entityKind", &RemoteEntity::entityKind),
            field("entityId", &RemoteEntity::entityId), field("revision", &RemoteEntity::revision),
            field("changeCursor", &RemoteEntity::changeCursor), field("deleted", &RemoteEntity::deleted),
            field("payload", &RemoteEntity::payload), field("contentHash", &RemoteEntity::contentHash));
    }
};

// A change of a pulled page that this computer cannot hold (sync/page_reader.hpp): what of its
// entity could be read, never its payload, and why.
struct UnheldChange {
    RemoteEntity entity;
    std::string reason;       // for the teacher
    std::string fault;        // the reader's own words, for the log
    std::size_t before = 0;   // how many of the page's readable changes came before it
};

struct PullResponse {
    std::vector<RemoteEntity> changes;
    std::int64_t nextCursor = 0;
    bool hasMore = false;
    std::vector<UnheldChange> unheld;  // beside the changes, never on the wire

    static constexpr auto codec() {
        using namespace codec;
        return record<PullResponse>("PullResponse", Strictness::lenient, field("changes", &PullResponse::changes),
                                    field("nextCursor", &PullResponse::nextCursor),
                                    field("hasMore", &PullResponse::hasMore));
    }
};

struct PushMutation {
    std::string mutationId;
    std::string entityKind;
    std::string entityId;
    std::int64_t baseRevision = 0;
    bool deleted = false;
    std::optional<codec::Json> payload;
    std::string contentHash;
    // What this computer compares the version by when that is not contentHash (a question's
    // digest without its tags' names); never on the wire.
    std::string comparedHash{};
};

// One mutation as it travels: every member, null for no payload.
codec::Json push_mutation_json(const PushMutation& mutation);
// The upload body {"changes":[...]}: every member written, null for no payload, members of
// every object in byte order.
codec::Json push_request_body(std::vector<PushMutation> mutations);
// A mutation with a fresh id and the digest of its payload.
PushMutation new_push_mutation(std::string entity_kind, std::string entity_id, std::int64_t base_revision,
                               std::optional<codec::Json> payload);

struct PushResult {
    std::string mutationId;
    std::string status;
    std::optional<RemoteEntity> current;
    std::optional<UnheldChange> unheld;  // in place of a current this computer cannot hold, never on the wire

    static constexpr auto codec() {
        using namespace codec;
        return record<PushResult>("PushResult", Strictness::lenient, field("mutationId", &PushResult::mutationId),
                                  field("status", &PushResult::status), field("current", &PushResult::current));
    }
};

struct PushResponse {
    std::vector<PushResult> results;

    static constexpr auto codec() {
        using namespace codec;
        return record<PushResponse>("PushResponse", Strictness::lenient, field("results", &PushResponse::results));
    }
};

// Kept in cloud_sync_conflicts.remote_payload_json.
struct StoredRemoteEnvelope {
    bool deleted = false;
    std::optional<codec::Json> payload;
    std::int64_t revision = 0;
    std::string contentHash;

    friend bool operator==(const StoredRemoteEnvelope&, const StoredRemoteEnvelope&) = default;
    static constexpr auto codec() {
        using namespace codec;
        return record<StoredRemoteEnvelope>(
            "StoredRemoteEnvelope", Strictness::lenient, field("deleted", &StoredRemoteEnvelope::deleted),
            field("payload", &StoredRemoteEnvelope::payload), field("revision", &StoredRemoteEnvelope::revision),
            field("contentHash", &StoredRemoteEnvelope::contentHash));
    }
};

StoredRemoteEnvelope envelope_of(const RemoteEntity& entity);
// Compact, members in byte order: contentHash, deleted, payload, revision.
std::string stored_remote_envelope_text(const StoredRemoteEnvelope& envelope);
std::expected<StoredRemoteEnvelope, std::string> read_stored_remote_envelope(std::string_view text);

// The digest of a payload, or of empty input for none.
std::string payload_digest(const std::optional<codec::Json>& payload);

}  // namespace kevrano::api::cloud
