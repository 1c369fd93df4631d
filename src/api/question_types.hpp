#pragma once
// The question type catalogue: every type with its aliases, default options and usage, and the
// commands that list, save, delete and reorder types. None of them writes an audit row.
//
// Names, aliases and default options compare by base::question_type_name_key; no name or alias
// may belong to two types. Built-in types keep their behaviour and are never deleted; a type
// that any question (recycle bin included) or paper item uses keeps its behaviour and stays.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/codec.hpp"
#include "api/commands.hpp"
#include "api/error.hpp"
#include "api/records.hpp"
#include "api/taxonomy.hpp"

namespace kevrano::db {
class ConnectionPool;
}

namespace kevrano::api {

// The argument `request` of save_question_type. A null or absent code creates a type; any text,
// the empty one included, edits the type with exactly that code.
struct SaveQuestionTypeRequestApi {
    std::optional<std::string> code;
    std::string name;
    std::string behavior;
    std::vector<std::string> aliases;
    std::vector<std::string> default_options;
    bool is_enabled = false;

    static constexpr auto codec() {
        using S = SaveQuestionTypeRequestApi;
        constexpr codec::FieldOptions defaulted{.presence = codec::Presence::defaulted};
        return codec::record<S>("SaveQuestionTypeRequestApi", codec::Strictness::strict, codec::field("code", &S::code),
                                codec::field("name", &S::name), codec::field("behavior", &S::behavior),
                                codec::field("aliases", &S::aliases, defaulted),
                                codec::field("defaultOptions", &S::default_options, defaulted),
                                codec::field("isEnabled", &S::is_enabled));
    }
};

struct KeyedText {
    std::string text;  // normalised
    std::string key;   // base::question_type_name_key of the text
};

// A request that passed validate_question_type_request: every text normalised, aliases without
// the name's key or a key seen before, options without a key seen before, in request order.
struct ValidatedQuestionType {
    KeyedText name;
    std::vector<KeyedText> aliases;
    std::vector<std::string> default_options;
};

// VALIDATION_ERROR for a blank or too long text, an unknown behaviour, more than 20 aliases or
// 12 options as sent, one option left for a choice behaviour, or options for another behaviour.
ApiResult<ValidatedQuestionType> validate_question_type_request(const SaveQuestionTypeRequestApi& request);

// Every type, disabled ones included, by sort value and then code; aliases by their keys;
// questionCount leaves out the recycle bin. DATABASE_ERROR for a failed query or stored
// default options that are not a JSON array of texts.
ApiResult<std::vector<QuestionTypeApi>> load_question_types(db::ConnectionPool& pool);

// The behaviour of the enabled type with exactly this code, or VALIDATION_ERROR when no
// enabled type has it.
ApiResult<std::string> load_enabled_question_type_behavior(db::ConnectionPool& pool, std::string_view code);
// The same on a connection that may be inside a transaction.
ApiResult<std::string> load_enabled_question_type_behavior(db::Connection& connection, std::string_view code);

// ---- commands ---------------------------------------------------------------------------------

ApiResult<std::vector<QuestionTypeApi>> list_question_types(const CommandEnv& env);
// Answers the saved type as load_question_types reads it back. A new type is "custom_" and 32
// hexadecimal digits, placed 10 after the largest sort value (saturating).
ApiResult<QuestionTypeApi> save_question_type(const CommandEnv& env, SaveQuestionTypeRequestApi request);
ApiResult<void> delete_question_type(const CommandEnv& env, std::string code);
// `items` must name every stored code exactly once; the values are stored as sent.
ApiResult<void> save_question_type_order(const CommandEnv& env, std::vector<TaxonomyOrderItemApi> items);

// The command rows of this area, joined by the dispatcher.
std::span<const CommandEntry> question_type_commands();

}  // namespace kevrano::api
