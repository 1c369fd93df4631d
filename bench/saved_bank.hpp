/*
 * Loads a filled bank's tags, options and tag links into maps, then rebuilds each question as an
 * editor draft and writes the values derived from it back to the question and its options. The row
 * structs tell query_all how to read each SELECT, and content() turns stored JSON into the form
 * the derivation takes. The stored JSON is only read, never changed. It all happens in one
 * transaction on the caller's connection, so the bank must be completely filled before
 * derive_as_saved is called.
 */
#pragma once
// A bank written in SQL made to read as if every question had been saved through the editor: the
// search texts, the schema version and the exact fingerprint beside each question's content are
// made again by the save's own derivation, so that a computer pulling the bank derives what is
// stored and has nothing to send back.
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "api/questions/fingerprint.hpp"
#include "api/questions/plain_text.hpp"
#include "api/questions/records.hpp"
#include "bank_filler.hpp"
#include "db/sqlite.hpp"

namespace kevrano::bench {

namespace saved_bank_detail {

using db::column;

// columns() ties each column name to the member that receives it, here and in the structs below.
// The names must stay in step with the SELECT lists in derive_as_saved.
struct TagRow {
    std::string id, name;
    static constexpr auto columns() { return std::tuple{column("id", &TagRow::id), column("name", &TagRow::name)}; }
};

struct OptionRow {
    std::string question_id, id, content_json;
    std::int64_t position = 0;
    static constexpr auto columns() {
        return std::tuple{column("question_id", &OptionRow::question_id), column("id", &OptionRow::id),
                          column("position", &OptionRow::position), column("content_json", &OptionRow::content_json)};
    }
};

struct LinkRow {
    std::string question_id, tag_id;
    static constexpr auto columns() {
        return std::tuple{column("question_id", &LinkRow::question_id), column("tag_id", &LinkRow::tag_id)};
    }
};

struct QuestionRow {
    std::string id, stem_json, answer_json, explanation_json;
    static constexpr auto columns() {
        return std::tuple{column("id", &QuestionRow::id), column("stem_json", &QuestionRow::stem_json),
                          column("answer_json", &QuestionRow::answer_json),
                          column("explanation_json", &QuestionRow::explanation_json)};
    }
};

// The plain texts written back later come from this parse, not from the columns already in the
// table. Content that does not parse fails the check instead of being skipped.
inline api::RichContentApi content(const std::string& json) {
    auto parsed = api::parse_rich_content_json(json);
    must(parsed.has_value(), "stored content reads");
    return std::move(*parsed);
}

}  // namespace saved_bank_detail

inline void derive_as_saved(db::Connection& connection) {
    using saved_bank_detail::content;
    // Immediate mode takes SQLite's write lock at the start, so no other writer can change the
    // bank between the reads below and the updates made from them. SQLite does not nest BEGIN, so
    // the connection must not be inside a transaction already.
    auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::immediate);
    must(transaction.has_value(), "transaction");
    std::unordered_map<std::string, std::string> tag_names;
    auto tags = connection.query_all<saved_bank_detail::TagRow>("SELECT id, name FROM tags");
    must(tags.has_value(), "tags");
    for (auto& tag : *tags) tag_names.emplace(std::move(tag.id), std::move(tag.name));
    // Options and tag links by question, in the order a payload lists them.
    std::unordered_map<std::string, std::vector<api::QuestionOptionApi>> options;
    // The id settles equal positions, which keeps the order the same from run to run: options b at
    // 0, c at 1 and a at 1 are listed as b, a, c. The lists keep the order in which rows arrive,
    // so the sorting has to be done here.
    auto option_rows = connection.query_all<saved_bank_detail::OptionRow>(
        "SELECT question_id, id, position, content_json FROM question_options ORDER BY question_id, position, id");
    must(option_rows.has_value(), "options");
    for (auto& o : *option_rows) {
        options[o.question_id].push_back({o.id, static_cast<std::uint32_t>(o.position), content(o.content_json)});
    }
    std::unordered_map<std::string, std::vector<std::string>> links;
    auto link_rows = connection.query_all<saved_bank_detail::LinkRow>(
        "SELECT question_id, tag_id FROM question_tags ORDER BY question_id, tag_id");
    must(link_rows.has_value(), "tag links");
    // Only tag_id is moved from; question_id is still needed whole as the key.
    for (auto& link : *link_rows) links[link.question_id].push_back(std::move(link.tag_id));

    // All questions are read into memory before the first update, so no SELECT is still stepping
    // through the table while its rows change.
    auto questions = connection.query_all<saved_bank_detail::QuestionRow>(
        "SELECT id, stem_json, answer_json, explanation_json FROM questions");
    must(questions.has_value(), "questions");
    for (const auto& q : *questions) {
        const std::string& id = q.id;
        api::QuestionDraftApi draft;
        draft.stem = content(q.stem_json);
        draft.answer = content(q.answer_json);
        draft.explanation = content(q.explanation_json);
        // A question without options or tags gets an empty list from operator[]. The lists are
        // moved out, so each can be used for one question only.
        draft.options = std::move(options[id]);
        draft.tag_ids = std::move(links[id]);
        std::vector<std::string> names;
        // names follows the order of tag_ids. at() throws for a link whose tag has no row, where
        // operator[] would quietly put an empty name into the derived texts.
        for (const std::string& tag : draft.tag_ids) names.push_back(tag_names.at(tag));
        const api::DerivedQuestionTexts texts = api::derive_question_texts(draft, names);
        // The nine arguments are bound by position and must keep the order of the question marks,
        // with the id last. The fingerprint goes in as a blob of its raw bytes, not as text.
        must(connection
                 .execute("UPDATE questions SET stem_plain = ?, answer_plain = ?, explanation_plain = ?, "
                          "options_plain = ?, tags_plain = ?, content_schema_version = ?, fingerprint_version = ?, "
                          "exact_fingerprint = ? WHERE id = ?",
                          draft.stem.plain_text, draft.answer.plain_text, draft.explanation.plain_text,
                          texts.options_plain, texts.tags_plain, static_cast<std::int64_t>(texts.schema_version),
                          api::kFingerprintVersion, db::Blob(texts.fingerprint.begin(), texts.fingerprint.end()), id)
                 .has_value(),
             "derived texts");
        // Each option row also keeps its own plain text, apart from the options_plain held by the
        // question.
        for (const api::QuestionOptionApi& option : draft.options) {
            must(connection.execute("UPDATE question_options SET plain_text = ? WHERE id = ?",
                                    option.content.plain_text, option.id)
                     .has_value(),
                 "option text");
        }
    }
    // Nothing above lasts until this commit succeeds, so a run that stops earlier leaves the bank
    // as it was filled.
    must(transaction->commit().has_value(), "commit");
}

}  // namespace kevrano::bench
