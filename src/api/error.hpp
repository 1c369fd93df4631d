#pragma once
// The one failure value of the command channel and its constructors.
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace kevrano::db {
struct SqlError;
struct DatabaseInitError;
}  // namespace kevrano::db

namespace kevrano::api {

struct ApiError {
    std::string code;
    std::string message;

    friend bool operator==(const ApiError&, const ApiError&) = default;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

inline constexpr std::string_view kDatabaseErrorPrefix = "本地数据库操作失败：";
inline constexpr std::string_view kDatabaseUnavailableMessage = "本地数据库当前不可用，写入操作已停止。";

ApiError api_error(std::string_view code, std::string message);
ApiError validation_error(std::string message);
// A DATABASE_ERROR whose message is the fixed prefix followed by the detail, unchanged (a stored
// JSON value that no longer reads passes the reader's message).
ApiError database_error_from_text(std::string_view detail);
// The DATABASE_ERROR of a failed begin, statement, row decoding or commit: its message text, or
// for a file SQLite found malformed db::kDatabaseDamagedText, with SQLite's text in the fault log.
ApiError database_error(const db::SqlError& error);
// The detail database_error gives after the prefix, nothing logged: to tell which failure it was.
std::string_view database_error_detail(const db::SqlError& error);
// Opening or checking a database failed: its display text (db::explain_database_initialization_error).
ApiError database_error_from_initialization(const db::DatabaseInitError& error);
ApiError database_unavailable();

// An I/O failure as the page shows it: the system's message followed by " (os error N)", or,
// for a failure the core found itself (platform::FileFault), its own English text.
std::string io_error_text(const std::error_code& error);
// `code` with the message `prefix` followed by the failure's cause in the teacher's words
// (platform::explain_file_fault), "无法打开图片资源：" …; the system's text goes to the log.
ApiError io_error(std::string_view code, std::string_view prefix, const std::error_code& error);

}  // namespace kevrano::api
