#pragma once
// What the service sends is checked before anything of it is written: a pulled page as a whole,
// each entity's digest, and the small payload helpers that the later steps share.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/cloud/records.hpp"
#include "api/error.hpp"
#include "base/ids.hpp"

namespace kevrano::api::cloud::sync {

// CLOUD_RESPONSE_INVALID with the given message.
ApiError cloud_response_invalid(std::string message);

// Backward cursor first, then change by change the entity check before the order, the page's
// end last. Changes set apart (PullResponse::unheld) count in the order and the page's end by the
// positions they told.
ApiResult<void> validate_pull_page(const PullResponse& page, std::int64_t request_cursor);
ApiResult<void> verify_remote_content_hash(const RemoteEntity& entity);
// The digest fault of verify_remote_content_hash.
bool is_digest_mismatch(const ApiError& error);
// The member's text inside the entity's payload (a view into it).
ApiResult<std::string_view> required_payload_string(const RemoteEntity& entity, std::string_view name);
ApiResult<void> check_remote_entity_identity(std::string_view payload_id, std::string_view entity_id);
// 64 hexadecimal digits of either case into 32 bytes.
ApiResult<base::Sha256Digest> decode_content_hash(std::string_view text);

// A cloud entity rebuilt from a stored envelope (changeCursor 1) and checked again.
ApiResult<RemoteEntity> conflict_record_corrupted(std::string_view kind, std::string_view id,
                                                  std::string_view envelope_text);

}  // namespace kevrano::api::cloud::sync
