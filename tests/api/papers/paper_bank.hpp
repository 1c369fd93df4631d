/*
 * Builds paper JSON in memory, sends it through the save_paper command and dumps the affected
 * tables as one string. A test saves questions through the inherited bank, passes them to the
 * paper builder, changes single members of the JSON and then saves it. Comparing the dump from
 * before a command with the one after it replaces a check per table.
 */
#pragma once
// A question bank with builders of papers, for the paper commands' tests.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "../questions/question_bank.hpp"

namespace kevrano::test {

inline Json valid_layout() {
    return Json{{"schemaVersion", 1},
                {"editor", "kevrano-paper-canvas"},
                {"editorVersion", "0.9.137-kevrano.12"},
                {"sourceSignature", "sig"},
                {"data", {{"main", Json::array()}}},
                {"options", Json::object()},
                {"pageSetup", {{"widthMm", 210}, {"heightMm", 297}}}};
}

class PaperBank : public QuestionBank {
public:
    // A saved bank question as a paper item at `position`.
    static Json item_of(const Json& question, std::size_t position) {
        // The whole question becomes the snapshot, so a question edited after its save gives a
        // snapshot that differs from the stored row while its source link still names that row.
        return Json{{"id", base::new_uuid_v7()},
                    {"sourceQuestionId", question["id"]},
                    {"position", position},
                    {"snapshot", question}};
    }

    // A new manual draft holding the questions in order.
    static Json paper(const std::vector<Json>& questions = {}, std::string_view title = "期中考试") {
        Json items = Json::array();
        for (std::size_t i = 0; i < questions.size(); ++i) items.push_back(item_of(questions[i], i));
        // The empty id and rowVersion 0 mark a paper not stored yet; the first save gives it an id
        // and version 1.
        return Json{{"id", ""},
                    {"title", title},
                    {"compositionMode", "manual"},
                    {"status", "draft"},
                    {"items", items},
                    {"exportContentMode", "paper_only"},
                    {"subjectSummaryText", ""},
                    {"rowVersion", 0},
                    {"createdAt", 0},
                    {"updatedAt", 0}};
    }

    // Returns the answer text as it stands, errors included, for tests that expect a refusal.
    std::string save_raw(const Json& paper) { return db.call("save_paper", {{"paper", paper}}); }
    Json save_paper(const Json& paper) { return ok_value(save_raw(paper)); }

    // Every row of the tables a paper command writes, to show that a refusal changed nothing.
    std::string paper_tables() {
        // The subqueries sort by id so that equal tables give equal text. The ifnull calls matter
        // because joining text with NULL gives NULL, and group_concat skips NULL, so such a row
        // would vanish from the dump.
        std::string out;
        for (const char* sql :
             {"SELECT group_concat(id || ':' || title || ':' || paper_status || ':' || row_version || ':' || "
              "updated_at_ms || ':' || ifnull(layout_json, '-') || ':' || ifnull(saved_at_ms, '-'), ',') FROM "
              "(SELECT * FROM papers ORDER BY id)",
              "SELECT group_concat(id || ':' || paper_id || ':' || position || ':' || ifnull(source_question_id, '-') "
              "|| ':' || snapshot_json || ':' || ifnull(usage_recorded_at_ms, '-'), ',') FROM (SELECT * FROM "
              "paper_items ORDER BY id)",
              "SELECT group_concat(id || ':' || paper_item_id || ':' || resource_id, ',') FROM (SELECT * FROM "
              "paper_item_resource_refs ORDER BY id)",
              "SELECT group_concat(id || ':' || ifnull(last_used_at_ms, '-'), ',') FROM (SELECT * FROM questions "
              "ORDER BY id)",
              "SELECT group_concat(id, ',') FROM (SELECT * FROM operation_logs ORDER BY id)"}) {
            // group_concat over an empty table gives NULL, hence the optional; the bar keeps the
            // tables' texts apart.
            out += db.value<std::optional<std::string>>(sql).value_or("") + "|";
        }
        return out;
    }
};

}  // namespace kevrano::test
