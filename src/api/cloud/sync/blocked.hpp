#pragma once
// Why a cloud version cannot be written into this bank, in words a teacher can act on: a
// deletion of something local rows still use, a version whose parent is gone, a name another
// local entity already holds.
#include <optional>
#include <string>
#include <string_view>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/error.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

// A write refused by a unique name key (or another unique rule).
bool is_name_clash(const ApiError& error);

// The name the cloud last gave an entity (cloud id) as this bank agreed on it; empty when none is kept.
ApiResult<std::string> synced_name(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                   std::string_view cloud_id);

// What local rows still use the local entity, e.g. "3 道题目、1 个章节"; empty when nothing does.
ApiResult<std::string> local_dependants(db::Connection& connection, std::string_view kind,
                                        std::string_view local_id);

// The text a content conflict keeps for a pulled deletion that local rows hold back.
ApiResult<std::string> held_deletion_message(db::Connection& connection, std::string_view kind,
                                             std::string_view local_id);

// VALIDATION_ERROR for a cloud version (in local ids) whose write failed with `error`, naming
// what stands in its way; `error` itself when it is neither a missing parent nor a name clash.
ApiResult<ApiError> blocked_cloud_version(db::Connection& connection, const RemoteEntity& rewritten,
                                          const ApiError& error);

// VALIDATION_ERROR for a waiting cloud version (in cloud ids) that this bank has never held,
// naming the parent gone here if one is: neither choice can be taken on this computer, the wait
// completes by itself once the parent is back. None when the bank holds the entity.
ApiResult<std::optional<ApiError>> not_yet_here(db::Connection& connection, std::string_view account_id,
                                                const RemoteEntity& entity, const EntityIdMappings& maps);

}  // namespace kevrano::api::cloud::sync
