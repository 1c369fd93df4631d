#pragma once
// Storing, copying, reading, listing and deleting papers. Every change and its operation_logs
// rows form one write transaction; a stored paper is read back on the same connection before
// the commit, so an answer that fails never leaves a change behind.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/error.hpp"
#include "api/papers/records.hpp"
#include "api/records.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::size_t kPaperDeleteBatchLimit = 500;
inline constexpr std::uint32_t kPaperPageSizeLimit = 500;
// SQLite refuses LIKE patterns over 50,000 bytes; the pattern is the search text between two "%".
inline constexpr std::size_t kPaperKeywordByteLimit = 49'998;

// Validates, then inserts or updates the paper and replaces its items; the paper as stored.
ApiResult<PaperApi> store_paper(std::string_view app_version, db::ConnectionPool& pool, const PaperApi& paper);

// A new draft with the source's settings, layout and item snapshots.
ApiResult<PaperApi> copy_paper_as_draft(std::string_view app_version, db::ConnectionPool& pool, std::string_view id,
                                        std::int64_t base_row_version);

// The source title cut to 196 characters, followed by "（副本）".
std::string copy_paper_title(std::string_view title);

// Nothing when no paper has the id (compared as sent).
ApiResult<std::optional<PaperApi>> load_paper(db::Connection& connection, std::string_view id);

// Every image the snapshot refers to must be a ready managed image.
ApiResult<void> ensure_paper_item_images_ready(db::Connection& connection, const QuestionApi& snapshot);
ApiResult<void> insert_paper_item_resource_refs(db::Connection& connection, std::string_view paper_item_id,
                                                std::span<const QuestionResourceRefApi> refs, std::int64_t now);

// All or nothing, one time stamp for every log row; ids compared as sent.
ApiResult<void> delete_papers_checked(db::ConnectionPool& pool, std::span<const PaperDeleteRequestApi> requests,
                                      std::string_view app_version);

ApiResult<PageApi<PaperSummaryApi>> list_paper_page(db::ConnectionPool& pool, const PaperFiltersApi& filters);

}  // namespace kevrano::api
