#pragma once
// Writes one pulled entity (already checked and rewritten into local ids) into the bank on the
// caller's connection, inside the caller's transaction: upserts and deletions of question
// types, subjects, chapters, tags, resources with their image files, and questions with their
// options, tag links and image references. Begins, commits and logs nothing itself.
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/cloud/payloads.hpp"
#include "api/cloud/records.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "base/ids.hpp"
#include "db/data_root.hpp"
#include "platform/file_replace.hpp"

namespace kevrano::db {
class Connection;
}

namespace kevrano::api::cloud::sync {

// A pulled question's payload read and checked ahead of its write, on any thread: all its write
// takes from the payload alone. Its content was checked for `checked_behavior`; a write that
// finds its type's behaviour otherwise checks it again.
struct PreparedQuestion {
    struct Stored {
        std::string stem, answer, explanation;
        std::vector<std::string> options;
    };

    const codec::Json* from = nullptr;  // the payload it was made from
    ApiResult<QuestionPayload> record;
    ApiResult<QuestionDraftApi> draft;  // made once for the checks and the derived texts
    std::optional<std::string> checked_behavior;
    ApiResult<void> content;
    ApiResult<Stored> stored;  // the rich texts as the bank stores them
};

// A constraint of the bank that refused a pulled write (neither a missing parent nor a name held by
// another row, which the page settles otherwise) as the refusal of the pulled version.
bool is_refused_by_bank(const ApiError& error);
ApiError refused_by_bank(std::string_view kind, const codec::Json& payload);

// Each question type's behaviour by code, as the bank holds them.
using QuestionTypeBehaviors = std::unordered_map<std::string, std::string>;

// Without `behaviors` the content is left to be checked at the write.
PreparedQuestion prepare_pulled_question(const codec::Json& payload, const QuestionTypeBehaviors* behaviors);

// `prepared` is used when made from the entity's own payload. `read_back_as_pulled`, when given,
// tells whether a question written is read back by the upload step as its payload itself, as
// long as every id it names stands for itself.
ApiResult<void> apply_remote_entity(db::Connection& connection, const db::DataRootPaths& paths,
                                    const RemoteEntity& entity, platform::FileOps& files = platform::system_file_ops(),
                                    const PreparedQuestion* prepared = nullptr, bool* read_back_as_pulled = nullptr);

ApiResult<void> apply_remote_question(const codec::Json& payload, db::Connection& connection,
                                      const RemoteEntity& entity, const PreparedQuestion* prepared = nullptr,
                                      bool* read_back_as_pulled = nullptr);

struct StoredRemoteImage {
    std::string storage_rel_path;
    std::string availability_status;  // "ready" or "missing"
};

// The image under "images/<h2>/<hex>.<png|jpg|bin>": written from dataBase64 when no file holds
// the name, reused when one holds the same digest. Without dataBase64 nothing is written and the
// resource is ready only when a file with its size and digest is already in place.
ApiResult<StoredRemoteImage> store_remote_image(const db::DataRootPaths& paths, const ResourcePayload& payload,
                                                const base::Sha256Digest& expected_digest,
                                                platform::FileOps& files = platform::system_file_ops());

// "images/<h2>/<sha256Hex>.<ext>": "png" and "jpg" for exactly "image/png" and "image/jpeg",
// "bin" otherwise.
std::string remote_image_rel_path(std::string_view sha256_hex, std::string_view mime_type);

}  // namespace kevrano::api::cloud::sync
