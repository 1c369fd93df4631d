#pragma once
// A data root with one subject and chapter, and builders of drafts, for the question store's tests.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/ids.hpp"
#include "support/command_database.hpp"

namespace kevrano::test {

using base::codec::Json;

// A version-1 slot holding the text.
inline Json slot(std::string_view text) {
    std::string html = "<p>";
    for (char ch : text) {
        if (ch == '<')
            html += "&lt;";
        else if (ch == '>')
            html += "&gt;";
        else if (ch == '&')
            html += "&amp;";
        else
            html.push_back(ch);
    }
    html += "</p>";
    return Json{{"schemaVersion", 1}, {"html", html}, {"plainText", std::string(text)}};
}

inline Json option(std::string_view text, std::string id = base::new_uuid_v7()) {
    return Json{{"id", std::move(id)}, {"position", 0}, {"content", slot(text)}};
}

// The parsed {"ok":…} of an answer; fails the test on {"err":…}.
inline Json ok_value(const std::string& answer) {
    const Json parsed = Json::parse(answer);
    EXPECT_TRUE(parsed.contains("ok")) << answer;
    return parsed.contains("ok") ? parsed["ok"] : Json();
}

inline std::string error_of(std::string_view code, std::string_view message) {
    Json err{{"code", std::string(code)}, {"message", std::string(message)}};
    return "{\"err\":" + base::codec::json_value_text(err) + "}";
}

class QuestionBank {
public:
    QuestionBank() {
        EXPECT_EQ(db.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
        subject_id = db.value<std::string>("SELECT id FROM subjects");
        chapter_id = db.value<std::string>("SELECT id FROM chapters");
    }

    std::string add_tag(std::string_view name) { return ok_value(db.call("create_tag", {{"name", name}})); }

    std::string add_chapter(std::string_view name, std::string_view in_subject) {
        return ok_value(db.call("create_chapter", {{"subjectId", in_subject}, {"name", name}}));
    }

    // A new single-choice question with options A and B.
    Json draft(std::string_view stem = "1+1=?", std::vector<std::string> tag_ids = {}) const {
        return Json{
            {"type", "single_choice"}, {"stem", slot(stem)},      {"options", Json::array({option("A"), option("B")})},
            {"answer", slot("A")},     {"explanation", slot("")}, {"subjectId", subject_id},
            {"chapterId", chapter_id}, {"tagIds", tag_ids}};
    }

    // Saves through save_question; the answer's question.
    Json save(const Json& draft) { return ok_value(db.call("save_question", {{"draft", draft}})); }

    // The draft that edits a saved question from its current version.
    static Json edit_of(const Json& question, Json draft) {
        draft["questionId"] = question["id"];
        draft["baseContentVersion"] = question["contentVersion"];
        return draft;
    }

    // Every row of the five tables a save writes, to show that a refusal changed nothing.
    std::string tables() {
        std::string out;
        for (const char* sql :
             {"SELECT group_concat(id || ':' || content_version || ':' || updated_at_ms || ':' || "
              "ifnull(deleted_at_ms, '-') || ':' || tags_plain, ',') FROM (SELECT * FROM questions ORDER BY id)",
              "SELECT group_concat(id || ':' || position, ',') FROM (SELECT * FROM question_options ORDER BY id)",
              "SELECT group_concat(question_id || ':' || tag_id || ':' || created_at_ms, ',') FROM (SELECT * FROM "
              "question_tags ORDER BY question_id, tag_id)",
              "SELECT group_concat(id, ',') FROM (SELECT * FROM question_resource_refs ORDER BY id)",
              "SELECT group_concat(id, ',') FROM (SELECT * FROM operation_logs ORDER BY id)"}) {
            out += db.value<std::optional<std::string>>(sql).value_or("") + "|";
        }
        return out;
    }

    CommandDatabase db;
    std::string subject_id;
    std::string chapter_id;
};

}  // namespace kevrano::test
