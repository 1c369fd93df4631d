/*
 * Builds the ApiError values that the other code returns, each a code with a display text.
 * Database failures go through database_error_detail, which picks the text, and
 * database_error_from_text, which puts the fixed prefix before it. I/O failures take their text
 * from the error code and its category.
 */
#include "api/error.hpp"

#include "db/errors.hpp"
#include "db/sqlite.hpp"
#include "platform/fault_log.hpp"
#include "platform/positional_io.hpp"

namespace kevrano::api {

ApiError api_error(std::string_view code, std::string message) {
    return ApiError{std::string(code), std::move(message)};
}

ApiError validation_error(std::string message) { return ApiError{"VALIDATION_ERROR", std::move(message)}; }

ApiError database_error_from_text(std::string_view detail) {
    std::string message;
    message.reserve(kDatabaseErrorPrefix.size() + detail.size());
    message.append(kDatabaseErrorPrefix).append(detail);
    return ApiError{"DATABASE_ERROR", std::move(message)};
}

// The result may be a view into error.message, so it must not be used after the error is gone.
std::string_view database_error_detail(const db::SqlError& error) {
    if (db::DatabaseInitError(error).kind == db::DatabaseInitError::Kind::damaged) return db::kDatabaseDamagedText;
    return error.message;
}

ApiError database_error(const db::SqlError& error) {
    const std::string_view detail = database_error_detail(error);
    // The two differ when the damaged text has replaced SQLite's own, which would otherwise be
    // lost to the caller.
    if (detail != error.message) platform::log_fault("database damaged", error.message);
    return database_error_from_text(detail);
}

ApiError database_error_from_initialization(const db::DatabaseInitError& error) {
    return database_error_from_text(db::explain_database_initialization_error(error));
}

ApiError database_unavailable() { return api_error("DATABASE_UNAVAILABLE", std::string(kDatabaseUnavailableMessage)); }

std::string io_error_text(const std::error_code& error) {
    const std::error_category& category = error.category();
    // The number is added for the generic and system categories alone: value 2 there ends in " (os
    // error 2)", while another category's message stands by itself.
    if (category != std::generic_category() && category != std::system_category()) return error.message();
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

ApiError io_error(std::string_view code, std::string_view prefix, const std::error_code& error) {
    std::string message(prefix);
    message.append(platform::explain_file_fault(code, error));
    return api_error(code, std::move(message));
}

}  // namespace kevrano::api
