/*
 * Checks UUID text by parsing it and turns a failure into a validation error whose message starts
 * with the caller's label.
 */
#include "api/uuid.hpp"

#include "base/ids.hpp"

namespace kevrano::api {
namespace {

ApiError labelled_validation_error(std::string_view label, std::string_view problem) {
    std::string message(label);
    message.append(problem);
    return validation_error(std::move(message));
}

}  // namespace

ApiResult<std::string> parse_canonical_uuid(std::string_view text, std::string_view label) {
    const auto parsed = base::parse_uuid(text);
    if (!parsed) {
        return std::unexpected(labelled_validation_error(label, "无效，请刷新后重试。"));
    }
    std::string canonical = base::uuid_to_canonical(*parsed);
    // Writing the parsed value back and comparing exposes other accepted spellings: an upper-case
    // UUID parses, but its canonical text differs, so it is refused, not normalized.
    if (canonical != text) {
        return std::unexpected(labelled_validation_error(label, "格式无效，请刷新后重试。"));
    }
    return canonical;
}

ApiResult<void> parse_uuid_field(std::string_view text, std::string_view label) {
    if (!base::parse_uuid(text)) return std::unexpected(labelled_validation_error(label, " 无效。"));
    return {};
}

}  // namespace kevrano::api
