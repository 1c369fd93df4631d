#include "api/questions/overwrite_import.hpp"

#include <array>
#include <limits>
#include <unordered_set>

#include "api/db_calls.hpp"
#include "api/questions/write_core.hpp"
#include "api/state.hpp"
#include "api/uuid.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kHashFormatTag{"kevrano.import-overwrite.v1\0", 28};

std::unexpected<ApiError> refuse(std::string_view code, std::string message) {
    return std::unexpected(api_error(code, std::move(message)));
}

void update_with_length(base::Sha256& digest, std::string_view bytes) {
    std::array<char, 8> length{};
    std::uint64_t value = bytes.size();
    for (int i = 7; i >= 0; --i, value >>= 8) length[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
    digest.update(std::string_view(length.data(), length.size()));
    digest.update(bytes);
}

struct ReceiptRow {
    std::string request_sha256_hex;
    std::optional<std::string> result_json;

    static constexpr auto columns() {
        using R = ReceiptRow;
        return std::tuple{db::column("request_sha256_hex", &R::request_sha256_hex),
                          db::column("result_json", &R::result_json)};
    }
};

ApiResult<ImportedQuestionOverwriteResultApi> replay_receipt(db::Connection& c,
                                                             const ImportedQuestionOverwriteRequestApi& request,
                                                             std::string_view request_hash) {
    ASSIGN_OR_RETURN(const auto receipt,
                     sql_optional<ReceiptRow>(c,
                                              "SELECT request_sha256_hex, result_json FROM "
                                              "question_import_overwrite_operations WHERE operation_id = ?",
                                              request.operation_id));
    if (!receipt) return std::unexpected(database_error_from_text("批量覆盖操作登记在读取时意外消失，请稍后重试。"));
    if (receipt->request_sha256_hex != request_hash) {
        return refuse("IMPORT_OVERWRITE_OPERATION_CONFLICT", "这个批量覆盖操作标识已经用于其他内容，请重新发起导入。");
    }
    if (!receipt->result_json) {
        return refuse("IMPORT_OVERWRITE_IN_PROGRESS", "这批覆盖仍在处理中，请稍后使用同一操作标识重试。");
    }
    auto stored = codec::read_json_text<ImportedQuestionOverwriteResultApi>(*receipt->result_json);
    if (!stored) return refuse("IMPORT_OVERWRITE_RECEIPT_INVALID", "批量覆盖完成记录无法读取：" + stored.error());
    if (stored->operation_id != request.operation_id || stored->items.size() != request.items.size()) {
        return refuse("IMPORT_OVERWRITE_RECEIPT_INVALID", "批量覆盖完成记录与当前请求不一致，请联系维护人员检查数据。");
    }
    stored->replayed = true;
    return std::move(*stored);
}

ApiResult<ImportedQuestionOverwriteResultApi> run_overwrites(db::Connection& c,
                                                             const ImportedQuestionOverwriteRequestApi& request,
                                                             std::string_view request_hash,
                                                             std::string_view app_version, std::int64_t created_at,
                                                             OverwriteClock clock) {
    ImportedQuestionOverwriteResultApi result{request.operation_id, 0, {}, false};
    result.items.reserve(request.items.size());
    for (const auto& item : request.items) {
        ASSIGN_OR_RETURN(auto question_id, save_question_record(c, item.draft, std::nullopt, app_version));
        const std::int64_t base = *item.draft.base_content_version;
        const std::int64_t next = base == std::numeric_limits<std::int64_t>::max() ? base : base + 1;
        result.items.push_back({item.client_id, std::move(question_id), next});
    }
    result.updated_count = static_cast<std::uint32_t>(result.items.size());
    // A clock that stepped back must not fail a valid batch on completed_at_ms >= created_at_ms.
    const std::int64_t completed_at = std::max(clock(), created_at);
    ASSIGN_OR_RETURN(const auto completed,
                     sql_changes(c,
                                 "UPDATE question_import_overwrite_operations SET result_json = ?, completed_at_ms = ? "
                                 "WHERE operation_id = ? AND request_sha256_hex = ? AND result_json IS NULL",
                                 codec::to_json_text(result), completed_at, request.operation_id, request_hash));
    if (completed != 1) {
        return std::unexpected(database_error_from_text("批量覆盖已写入，但无法登记完成状态；本次事务已撤销。"));
    }
    return result;
}

}  // namespace

ApiResult<void> validate_import_overwrite_request(const ImportedQuestionOverwriteRequestApi& request) {
    RETURN_IF_ERROR(parse_canonical_uuid(request.operation_id, "批量覆盖操作标识"));
    if (request.items.empty()) return refuse("IMPORT_OVERWRITE_EMPTY", "请至少选择一道要覆盖的题目。");
    if (request.items.size() > kOverwriteBatchLimit) {
        return refuse("IMPORT_OVERWRITE_TOO_LARGE",
                      "一次最多覆盖 " + std::to_string(kOverwriteBatchLimit) + " 道题，请分批导入。");
    }
    std::unordered_set<std::string_view> clients;
    std::unordered_set<std::string_view> targets;
    clients.reserve(request.items.size());
    targets.reserve(request.items.size());
    for (const auto& item : request.items) {
        RETURN_IF_ERROR(parse_canonical_uuid(item.client_id, "导入条目标识"));
        if (!clients.insert(item.client_id).second) {
            return refuse("IMPORT_OVERWRITE_DUPLICATE_CLIENT_ID", "批量覆盖包含无效或重复的导入条目标识。");
        }
        if (!item.draft.question_id) {
            return refuse("IMPORT_OVERWRITE_TARGET_REQUIRED", "批量覆盖中的题目缺少原题标识，请重新查重后再试。");
        }
        RETURN_IF_ERROR(parse_canonical_uuid(*item.draft.question_id, "原题标识"));
        if (!targets.insert(*item.draft.question_id).second) {
            return refuse("IMPORT_OVERWRITE_DUPLICATE_TARGET",
                          "同一批次不能多次覆盖同一道原题，请先处理源文件中的重复项。");
        }
        if (!item.draft.base_content_version || *item.draft.base_content_version <= 0) {
            return refuse("IMPORT_OVERWRITE_VERSION_REQUIRED", "批量覆盖中的题目缺少有效版本，请重新查重后再试。");
        }
    }
    return {};
}

std::string import_overwrite_request_hash(const ImportedQuestionOverwriteRequestApi& request) {
    base::Sha256 digest;
    digest.update(kHashFormatTag);
    for (const auto& item : request.items) {
        update_with_length(digest, item.client_id);
        update_with_length(digest, write_question_draft_api(item.draft));
    }
    return digest.finish_hex();
}

ApiResult<ImportedQuestionOverwriteResultApi> apply_import_overwrites(
    db::ConnectionPool& pool, const ImportedQuestionOverwriteRequestApi& request, std::string_view app_version,
    OverwriteClock clock) {
    RETURN_IF_ERROR(validate_import_overwrite_request(request));
    const std::string request_hash = import_overwrite_request_hash(request);
    const std::int64_t created_at = clock();
    // On the pool, so that a write the keyword index's damage refuses is repeated without it.
    return in_write_transaction(
        pool, [&](db::Connection& connection) -> ApiResult<ImportedQuestionOverwriteResultApi> {
            ASSIGN_OR_RETURN(const auto inserted,
                             sql_changes(connection,
                                         "INSERT OR IGNORE INTO question_import_overwrite_operations (operation_id, "
                                         "request_sha256_hex, result_json, created_at_ms, completed_at_ms) "
                                         "VALUES (?, ?, NULL, ?, NULL)",
                                         request.operation_id, request_hash, created_at));
            // A replay changes nothing, so committing it is as good as rolling it back.
            if (inserted == 0) return replay_receipt(connection, request, request_hash);
            return run_overwrites(connection, request, request_hash, app_version, created_at, clock);
        });
}

ApiResult<ImportedQuestionOverwriteResultApi> save_imported_question_overwrites(
    const CommandEnv& env, ImportedQuestionOverwriteRequestApi request) {
    ASSIGN_OR_RETURN(auto access, acquire_database(*env.state));
    return apply_import_overwrites(*access.database.pool, request, env.state->app_version, &db::now_unix_ms);
}

}  // namespace kevrano::api
