#pragma once
// The stored pairing of local and cloud ids per account and kind, and the rewriting of every id
// and reference inside a payload: pulled payloads toward local ids before they are written,
// local payloads toward cloud ids before they are hashed and pushed.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/cloud/records.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/error.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

enum class RewriteDirection { toward_local, toward_cloud };

ApiResult<EntityIdMappings> load_cloud_entity_mappings(db::Connection& connection, std::string_view account_id);
// The pairings of some kinds only.
ApiResult<EntityIdMappings> load_cloud_entity_mappings_of_kinds(db::Connection& connection,
                                                                std::string_view account_id,
                                                                std::span<const std::string_view> kinds);
// Adds the pairings of some local ids of one kind.
ApiResult<void> load_cloud_entity_mappings_of_local_ids(db::Connection& connection, std::string_view account_id,
                                                        std::string_view kind, std::span<const std::string> local_ids,
                                                        EntityIdMappings& mappings);
// What a pulled page is matched and decided by, at the cost of the page rather than the bank:
// every pairing of the other kinds, and of the questions those of the page's own (a question's
// payload names no other question).
ApiResult<EntityIdMappings> load_cloud_entity_mappings_for_changes(db::Connection& connection,
                                                                   std::string_view account_id,
                                                                   std::span<const RemoteEntity> changes);
// The kinds whose pairings rewriting a payload of `kind` consults: its own and those it refers to.
std::vector<std::string_view> kinds_consulted_by(std::string_view kind);
// Upsert on the local id; a cloud id paired with another local id is CLOUD_IDENTITY_CONFLICT.
// The caller enters the pair into its maps itself.
ApiResult<void> save_cloud_entity_mapping(db::Connection& connection, std::string_view account_id,
                                          std::string_view kind, std::string_view local_id,
                                          std::string_view cloud_id);

// Forgets which local entity the cloud id stood for.
ApiResult<void> drop_mapping_of_cloud(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                      std::string_view cloud_id);
// Forgets which cloud id the local entity stood for.
ApiResult<void> drop_mapping_of_local(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                      std::string_view local_id);

// Sets one string member; CLOUD_RESPONSE_INVALID when the payload is no object.
ApiResult<void> require_json_object(codec::Json& payload, std::string_view member, std::string_view text);
// Rewrites one string member as an id of `reference_kind`.
ApiResult<void> remap_payload_member(codec::Json& payload, std::string_view member, std::string_view reference_kind,
                                     const EntityIdMappings& mappings, RewriteDirection direction);

// A copy of the pulled entity in local ids; the entity itself is left as it came.
ApiResult<RemoteEntity> remap_payload_references(const RemoteEntity& entity, const EntityIdMappings& mappings);
// The same, or none when the copy would be exactly the entity as it came (the caller writes the
// entity itself then). Not sure is a copy. `resources_renamed` is renames_kind(mappings, "resource"),
// worked out once for many entities.
ApiResult<std::optional<RemoteEntity>> remap_payload_references_unless_same(const RemoteEntity& entity,
                                                                             const EntityIdMappings& mappings,
                                                                             bool resources_renamed);
// Whether the rewrite toward local ids would leave the entity exactly as it came.
bool stays_toward_local_ids(const RemoteEntity& entity, const EntityIdMappings& mappings, bool resources_renamed);
// Whether some pair of `kind` has a local id other than its cloud id.
bool renames_kind(const EntityIdMappings& mappings, std::string_view kind);
// In place toward cloud ids; on failure the payload may be half rewritten.
ApiResult<void> remap_payload_references_for_push(codec::Json& payload, std::string_view kind,
                                                  std::string_view own_cloud_id, const EntityIdMappings& mappings);

// Image references in a question's stem, answer, explanation and option contents.
void rewrite_rich_content_resource_ids(codec::Json& question, const EntityIdMappings& mappings,
                                       RewriteDirection direction);
// One rich content value: the data-resource-id attributes of its html text, then every
// resourceId member of the whole value.
void rewrite_resource_ids_in_html(codec::Json& value, const EntityIdMappings& mappings, RewriteDirection direction);
void rewrite_resource_id_members(codec::Json& value, const EntityIdMappings& mappings, RewriteDirection direction);
// The text scan behind rewrite_resource_ids_in_html: the rewritten text, or nothing when no
// value changed.
std::optional<std::string> rewritten_resource_id_html(std::string_view html, const EntityIdMappings& mappings,
                                                      RewriteDirection direction);

}  // namespace kevrano::api::cloud::sync
