#pragma once
// Two cloud chapters (of one subject) or two cloud tags that come to bear one name, by renames on
// different computers or a rename onto the name of a deleted one that a local row still holds:
// a bank holds one row per name, so they become one local entity, decided alike on every
// computer. A live cloud id keeps the name before a deleted one, the lower before the higher; the
// questions of the other row move to the one that stays and the other row goes.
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

// The other local row that holds the name of a pulled chapter, tag or question type (in local
// ids): its local id, the cloud id it stands for, and whether the service holds that cloud id
// alive as this bank last heard (a row never uploaded counts as alive: it goes up next).
struct NameHolder {
    std::string local_id;
    std::string cloud_id;
    bool live = false;
};

// None for another kind, or when no other row holds the name.
ApiResult<std::optional<NameHolder>> find_name_holder(db::Connection& connection, std::string_view account_id,
                                                      const EntityIdMappings& maps, const RemoteEntity& rewritten);

// Two rows of one page swapping names: one row's name key is taken out of the way inside the
// page's transaction until its own write follows. Returns the key to put back when it does not.
ApiResult<std::string> move_name_key_aside(db::Connection& connection, std::string_view kind,
                                           const std::string& local_id);
ApiResult<void> put_name_key_back(db::Connection& connection, std::string_view kind, const std::string& local_id,
                                  const std::string& name_key);

// Whether the holder keeps the name before the pulled entity.
bool holder_keeps_name(const NameHolder& holder, std::string_view pulled_cloud_id);

// Closes the open conflicts and waits of a cloud id that no local row stands for any more.
ApiResult<void> close_open_rows_of(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                   std::string_view cloud_id);

// Moves what files under local row `from` (questions and import items of a chapter, question links
// of a tag) to row `to` and deletes `from`, its pairing and its open conflicts with it; inside the
// caller's transaction. Nothing else of a moved question changes, so that every computer that folds
// the two makes the same version of it.
ApiResult<void> fold_local_entity(db::Connection& connection, std::string_view account_id, std::string_view kind,
                                  std::string_view from, std::string_view to, EntityIdMappings& maps);

// Two question types created apart under one name stay two: a type decides how its questions
// are edited and exported, so joining them could change a question. The custom type with the
// higher code takes a name of its own ("判断改错（2）"), alike on every computer; its time stamps
// stay, so that every computer uploads the same version of it.
// The code of the other type that holds the pulled type's name here, if any.
ApiResult<std::optional<std::string>> question_type_holding_name(db::Connection& connection,
                                                                 const RemoteEntity& pulled);
// Whether the pulled type is the one that takes another name (else the holder does).
bool pulled_type_moves_aside(std::string_view holder_code, bool holder_builtin, const RemoteEntity& pulled);
ApiResult<bool> is_builtin_question_type(db::Connection& connection, std::string_view code);
// The payload under the first name of the form "{name}（n）" that nothing of its kind holds here
// (a chapter: in its subject, which the payload names by its local id).
ApiResult<codec::Json> with_name_apart(db::Connection& connection, std::string_view kind, codec::Json payload);
// A local type, tag or chapter renamed the same way (a type by its code).
ApiResult<void> rename_local_row_apart(db::Connection& connection, std::string_view kind, const std::string& local_id);

}  // namespace kevrano::api::cloud::sync
