#pragma once
// Overwriting existing questions from an import, 1 to 100 at a time, atomically and exactly once
// per operation id: the first completed run leaves a receipt bound to the request's hash, and a
// repeat of the same request answers from it without writing.
#include <cstdint>
#include <string>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/questions/records.hpp"
#include "db/pool.hpp"

namespace kevrano::api {

inline constexpr std::size_t kOverwriteBatchLimit = 100;

struct ImportedQuestionOverwriteItemApi {
    std::string client_id;
    QuestionDraftApi draft;

    static constexpr auto codec() {
        using T = ImportedQuestionOverwriteItemApi;
        return codec::record<T>("ImportedQuestionOverwriteItemApi", codec::Strictness::strict,
                                codec::field("clientId", &T::client_id), codec::field("draft", &T::draft));
    }
};

struct ImportedQuestionOverwriteRequestApi {
    std::string operation_id;
    std::vector<ImportedQuestionOverwriteItemApi> items;

    static constexpr auto codec() {
        using T = ImportedQuestionOverwriteRequestApi;
        return codec::record<T>("ImportedQuestionOverwriteRequestApi", codec::Strictness::strict,
                                codec::field("operationId", &T::operation_id), codec::field("items", &T::items));
    }
};

struct ImportedQuestionOverwriteResultItemApi {
    std::string client_id;
    std::string question_id;
    std::int64_t content_version = 0;

    static constexpr auto codec() {
        using T = ImportedQuestionOverwriteResultItemApi;
        return codec::record<T>("ImportedQuestionOverwriteResultItemApi", codec::Strictness::lenient,
                                codec::field("clientId", &T::client_id), codec::field("questionId", &T::question_id),
                                codec::field("contentVersion", &T::content_version));
    }
};

struct ImportedQuestionOverwriteResultApi {
    std::string operation_id;
    std::uint32_t updated_count = 0;
    std::vector<ImportedQuestionOverwriteResultItemApi> items;
    bool replayed = false;

    static constexpr auto codec() {
        using T = ImportedQuestionOverwriteResultApi;
        return codec::record<T>("ImportedQuestionOverwriteResultApi", codec::Strictness::lenient,
                                codec::field("operationId", &T::operation_id),
                                codec::field("updatedCount", &T::updated_count), codec::field("items", &T::items),
                                codec::field("replayed", &T::replayed));
    }
};

ApiResult<void> validate_import_overwrite_request(const ImportedQuestionOverwriteRequestApi& request);

// SHA-256 over a format tag and each item's client id and re-written draft, length-prefixed.
std::string import_overwrite_request_hash(const ImportedQuestionOverwriteRequestApi& request);

// The clock of one run: the command reads now_unix_ms; tests step it back.
using OverwriteClock = std::int64_t (*)();

ApiResult<ImportedQuestionOverwriteResultApi> apply_import_overwrites(
    db::ConnectionPool& pool, const ImportedQuestionOverwriteRequestApi& request, std::string_view app_version,
    OverwriteClock clock);

ApiResult<ImportedQuestionOverwriteResultApi> save_imported_question_overwrites(
    const CommandEnv& env, ImportedQuestionOverwriteRequestApi request);

}  // namespace kevrano::api
