/*
 * Declares the shapes a document entry template takes on its way between JSON, the database and
 * the commands. A save request and a returned template both nest the same config record, while the
 * stored row holds that config as text in config_json, so reading a template back goes through
 * read_document_entry_template_config_json and document_entry_template_from_row. Each record names
 * its own wire fields in codec(), and the row names its columns in columns(), so a new member has
 * to be added there as well as to the struct. Functions that can be refused return an ApiResult or
 * a std::expected and do not signal failure through the value itself.
 */
#pragma once
// Document entry templates: the recognition profile a teacher types questions under. The
// configuration record with its checks, the stored row, and the four commands.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "db/sqlite.hpp"

namespace kevrano::api {

inline constexpr std::string_view kBuiltInEntryTemplateId = "labeled_fields_v1";
inline constexpr std::size_t kEntryTemplateLimit = 50;

enum class DocumentEntryOptionStyleApi { letter_dot, letter_comma, letter_parentheses, letter_brackets };
// The parameter is unnamed because it only selects the overload for this enum type. The texts
// stand in declaration order: letter_brackets is enumerator 3 and its text is at index 3. An
// enumerator that is added or moved needs the same change here, and the array size of 4 has to
// follow.
constexpr std::array<std::string_view, 4> enum_texts(DocumentEntryOptionStyleApi) {
    return {"letter_dot", "letter_comma", "letter_parentheses", "letter_brackets"};
}

struct DocumentEntryTemplateConfigApi {
    std::uint32_t schema_version = 1;
    std::string type_marker;
    std::string stem_marker;
    std::string answer_marker;
    std::string explanation_marker;
    DocumentEntryOptionStyleApi option_style = DocumentEntryOptionStyleApi::letter_dot;
    std::string question_separator;
    bool compatible_default_markers = false;
    bool recognize_question_numbers = true;
    bool strip_recognized_question_numbers = true;
    std::string stem_prompt;
    std::string option_prompt;
    std::string answer_prompt;
    std::string explanation_prompt;

    static constexpr auto codec() {
        using T = DocumentEntryTemplateConfigApi;
        // Used for the two question-number switches alone, whose member initialisers are true. The
        // other twelve fields are declared without it, although some of them, such as
        // schema_version, have initialisers too.
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<T>(
            "DocumentEntryTemplateConfigApi", codec::Strictness::strict,
            codec::field("schemaVersion", &T::schema_version), codec::field("typeMarker", &T::type_marker),
            codec::field("stemMarker", &T::stem_marker), codec::field("answerMarker", &T::answer_marker),
            codec::field("explanationMarker", &T::explanation_marker), codec::field("optionStyle", &T::option_style),
            codec::field("questionSeparator", &T::question_separator),
            codec::field("compatibleDefaultMarkers", &T::compatible_default_markers),
            codec::field("recognizeQuestionNumbers", &T::recognize_question_numbers, defaulted),
            codec::field("stripRecognizedQuestionNumbers", &T::strip_recognized_question_numbers, defaulted),
            codec::field("stemPrompt", &T::stem_prompt), codec::field("optionPrompt", &T::option_prompt),
            codec::field("answerPrompt", &T::answer_prompt), codec::field("explanationPrompt", &T::explanation_prompt));
    }
};

// The outer record is declared lenient, but the nested config keeps its own strict declaration.
// The flags are real booleans and the timestamps drop the unit from their names, whereas the row
// stores integers and says _ms.
struct DocumentEntryTemplateApi {
    std::string id;
    std::string name;
    DocumentEntryTemplateConfigApi config;
    bool is_built_in = false;
    bool is_default = false;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto codec() {
        using T = DocumentEntryTemplateApi;
        return codec::record<T>("DocumentEntryTemplateApi", codec::Strictness::lenient, codec::field("id", &T::id),
                                codec::field("name", &T::name), codec::field("config", &T::config),
                                codec::field("isBuiltIn", &T::is_built_in), codec::field("isDefault", &T::is_default),
                                codec::field("createdAt", &T::created_at), codec::field("updatedAt", &T::updated_at));
    }
};

struct SaveDocumentEntryTemplateRequestApi {
    // The one member of the request that can be absent; std::nullopt is distinct from an empty
    // string, so a reader of the request has to test for both.
    std::optional<std::string> id;
    std::string name;
    DocumentEntryTemplateConfigApi config;
    bool set_as_default = false;

    static constexpr auto codec() {
        using T = SaveDocumentEntryTemplateRequestApi;
        return codec::record<T>("SaveDocumentEntryTemplateRequestApi", codec::Strictness::strict,
                                codec::field("id", &T::id), codec::field("name", &T::name),
                                codec::field("config", &T::config), codec::field("setAsDefault", &T::set_as_default));
    }
};

// Mirrors the column types: both flags are 64-bit integers and the config is still unparsed text.
// The strings in columns() are the database's names and the member pointers tie them to the
// fields, so renaming a member is harmless while renaming a string changes which column is meant.
struct DocumentEntryTemplateRow {
    std::string id;
    std::string name;
    std::string config_json;
    std::int64_t is_builtin = 0;
    std::int64_t is_default = 0;
    std::int64_t created_at_ms = 0;
    std::int64_t updated_at_ms = 0;

    static constexpr auto columns() {
        using R = DocumentEntryTemplateRow;
        return std::tuple{db::column("id", &R::id),
                          db::column("name", &R::name),
                          db::column("config_json", &R::config_json),
                          db::column("is_builtin", &R::is_builtin),
                          db::column("is_default", &R::is_default),
                          db::column("created_at_ms", &R::created_at_ms),
                          db::column("updated_at_ms", &R::updated_at_ms)};
    }
};

// The label comes first and the value second, and both are string views, so swapped arguments
// still compile.
ApiResult<void> check_template_text_field(std::string_view label, std::string_view value, std::size_t max_chars,
                                          bool allow_blank);
ApiResult<void> check_document_entry_template_config(const DocumentEntryTemplateConfigApi& config);
ApiResult<std::string> check_document_entry_template_id(std::string_view id);
// The error is a plain string and not an ApiError, so a caller that returns an ApiResult has to
// wrap the text in an error of its own.
std::expected<DocumentEntryTemplateConfigApi, std::string> read_document_entry_template_config_json(
    std::string_view text);
// Takes the row by value, which lets a caller that is done with it move its strings in. The result
// can be an error because config_json is text that has to become a config record again.
ApiResult<DocumentEntryTemplateApi> document_entry_template_from_row(DocumentEntryTemplateRow row);
// Trimmed, then NFC: full-width letters stay as typed.
std::string normalize_entry_template_name(std::string_view name);

ApiResult<std::vector<DocumentEntryTemplateApi>> list_document_entry_templates(const CommandEnv& env);
ApiResult<DocumentEntryTemplateApi> save_document_entry_template(const CommandEnv& env,
                                                                 SaveDocumentEntryTemplateRequestApi request);
ApiResult<DocumentEntryTemplateApi> set_default_document_entry_template(const CommandEnv& env, std::string id);
ApiResult<void> delete_document_entry_template(const CommandEnv& env, std::string id);

// A span owns nothing, so the entries behind it must outlive every holder of the span.
std::span<const CommandEntry> document_entry_template_commands();

}  // namespace kevrano::api
