#pragma once
// A teacher's computer for synchronisation scenarios through the real kevrano-host against the
// service double: a HOME of its own and a host started per command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/base64.hpp"
#include "base/codec/json_text.hpp"
#include "base/ids.hpp"
#include "db/sqlite.hpp"
#include "support/cloud_double.hpp"
#include "support/docx_fixtures.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {

namespace sync_scenarios {

namespace fs = std::filesystem;
using Json = base::codec::Json;

// One computer: a HOME of its own, a host started per command (the bank and the session stay).
class Computer {
public:
    explicit Computer(test::CloudDouble& service) : service_(service) {
        data_root_ = ok("app_initialize")["dataRoot"].get<std::string>();
        ok("set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
    }

    Json call(const std::string& command, const Json& args = Json::object()) {
        const std::string line = Json{{"cmd", command}, {"args", args}}.dump() + "\n";
        const auto run = test::run_host(home_.path(), "", line);
        auto parsed = base::codec::parse_json(run.output);
        EXPECT_TRUE(parsed) << command << ": " << run.output;
        return parsed ? *parsed : Json();
    }
    Json ok(const std::string& command, const Json& args = Json::object()) {
        const Json answer = call(command, args);
        EXPECT_TRUE(answer.contains("ok")) << command << ": " << answer.dump();
        return answer.contains("ok") ? answer["ok"] : Json();
    }
    Json err(const std::string& command, const Json& args = Json::object()) {
        const Json answer = call(command, args);
        EXPECT_TRUE(answer.contains("err")) << command << ": " << answer.dump();
        return answer.contains("err") ? answer["err"] : Json();
    }

    void sign_up(const std::string& username) {
        ok("cloud_register", {{"request", {{"username", username}, {"password", "secret-1"}}}});
    }
    void log_in(const std::string& username) {
        ok("cloud_login", {{"request", {{"account", username}, {"password", "secret-1"}}}});
    }
    // The result record of a run without its time.
    Json sync() {
        Json result = ok("cloud_sync_now");
        EXPECT_TRUE(result["completedAtMs"].is_number_integer()) << result.dump();
        result.erase("completedAtMs");
        return result;
    }

    template <class T, class... A>
    T value(const std::string& sql, const A&... params) {
        auto connection = db::Connection::open(data_root_ / "database" / "kevrano.sqlite3");
        EXPECT_TRUE(connection);
        auto got = connection->query_one<T>(sql, params...);
        EXPECT_TRUE(got) << sql;
        return got ? *got : T{};
    }
    const fs::path& data_root() const { return data_root_; }

private:
    test::CloudDouble& service_;
    test::TempDir home_;
    fs::path data_root_;
};

// How many conflict rows the computer holds open.
inline std::int64_t open_rows(Computer& computer) {
    return computer.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL");
}

// The computer's sync as if it had pulled before another's push at the same moment: its pull
// finds nothing new.
inline Json sync_at_once(test::CloudDouble& service, Computer& computer) {
    const Json nothing_yet = {{"changes", Json::array()},
                              {"nextCursor", computer.value<std::int64_t>("SELECT pull_cursor FROM cloud_sync_meta")},
                              {"hasMore", false}};
    service.force("/api/v1/sync/pull", Json::array({{{"status", 200}, {"body", nothing_yet}}}));
    return computer.sync();
}

// What the service holds of one of the teacher's entities, and a version of it written there as
// another computer of the teacher would have pushed it.
inline Json service_payload(test::CloudDouble& service, const std::string& kind, const std::string& id) {
    const Json held = service.control("entities", {{"account", "teacher"}});
    for (const Json& entity : held["entities"]) {
        if (entity["entityKind"] == kind && entity["entityId"] == id) return entity["payload"];
    }
    ADD_FAILURE() << kind << " " << id << " is not on the service";
    return Json();
}
inline void publish(test::CloudDouble& service, const std::string& kind, const std::string& id, const Json& payload) {
    service.control("publish", {{"account", "teacher"}, {"entityKind", kind}, {"entityId", id}, {"payload", payload}});
}

inline Json result(std::uint64_t pulled, std::uint64_t uploaded, std::uint64_t merged, std::uint64_t conflicts,
            std::uint64_t skipped, const std::string& message) {
    return {{"pulledCount", pulled},      {"uploadedCount", uploaded}, {"mergedCount", merged},
            {"conflictCount", conflicts}, {"skippedCount", skipped},   {"message", message}};
}

inline std::string done(int pulled, int completed, int uploaded, int merged) {
    return "同步完成：下载 " + std::to_string(pulled) + " 项，自动补全 " + std::to_string(completed) + " 项，上传 " +
           std::to_string(uploaded) + " 项，自动归一 " + std::to_string(merged) + " 项。";
}

inline Json slot(const std::string& html, const std::string& plain) {
    return {{"schemaVersion", 1}, {"html", html}, {"plainText", plain}};
}

// A short-answer question's draft filed under the subject and chapter.
inline Json short_answer_draft(const std::string& subject, const std::string& chapter, const std::string& stem,
                               Json tag_ids) {
    return {{"type", "short_answer"},          {"stem", slot("<p>" + stem + "</p>", stem)},
            {"options", Json::array()},         {"answer", slot("<p>答</p>", "答")},
            {"explanation", slot("", "")},      {"subjectId", subject},
            {"chapterId", chapter},             {"tagIds", std::move(tag_ids)}};
}

// Every chapter and tag with one text of each of its questions (a column of `questions`, in
// order), and how many conflicts are left open: a bank's filing, comparable across computers.
inline std::string filed_outline(Computer& computer, const std::string& question_text) {
    const auto of = [&](const std::string& table, const std::string& questions) {
        return computer.value<std::string>(
            "SELECT ifnull(group_concat(line, ' | '), '') FROM (SELECT e.name || ':' || ifnull((SELECT "
            "group_concat(" +
            question_text + ", ',') FROM (SELECT " + question_text + " FROM questions WHERE id IN (" + questions +
            ") ORDER BY " + question_text + ")), '') AS line FROM " + table + " e ORDER BY e.name)");
    };
    return of("chapters", "SELECT id FROM questions WHERE chapter_id = e.id") + " || " +
           of("tags", "SELECT question_id FROM question_tags WHERE tag_id = e.id") + " || open " +
           std::to_string(
               computer.value<std::int64_t>("SELECT COUNT(*) FROM cloud_sync_conflicts WHERE resolved_at_ms IS NULL"));
}

// The same on a computer that logs in to the teacher's account now, after its first sync.
inline std::string filed_outline_of_a_newcomer(test::CloudDouble& service, const std::string& question_text) {
    Computer later(service);
    later.log_in("teacher");
    later.sync();
    return filed_outline(later, question_text);
}

// Two banks of one account, in step: the first signs up and syncs (the built-in question types go
// up), the second logs in and takes them.
inline void join_one_account(Computer& first, Computer& second) {
    first.sign_up("teacher");
    first.sync();
    second.log_in("teacher");
    second.sync();
}

// The ids of what a teacher files a picture question under.
struct Filed {
    std::string subject, chapter, tag, resource;
};

inline Filed file_taxonomy_and_picture(Computer& computer, const std::string& picture) {
    Filed f;
    f.subject = computer.ok("create_subject", {{"name", "数学"}});
    f.chapter = computer.ok("create_chapter", {{"subjectId", f.subject}, {"name", "函数"}});
    f.tag = computer.ok("create_tag", {{"name", "易错"}});
    const Json stored =
        computer.ok("store_managed_images", {{"request",
                                              {{"images", Json::array({{{"dataBase64", base::base64_encode(picture)},
                                                                        {"originalFilename", "图.png"}}})}}}});
    f.resource = stored[0]["resourceId"];
    return f;
}

inline std::string picture_html(const std::string& resource) {
    return "<p>看图<img src=\"x\" data-resource-id=\"" + resource + "\"></p>";
}

// A single-choice question showing the picture, filed under the subject, chapter and tag.
inline std::string save_picture_question(Computer& computer, const Filed& f) {
    const auto option = [](int position, const std::string& text) {
        return Json{
            {"id", base::new_uuid_v7()}, {"position", position}, {"content", slot("<p>" + text + "</p>", text)}};
    };
    const Json draft = {{"type", "single_choice"},
                        {"stem", slot(picture_html(f.resource), "看图")},
                        {"options", Json::array({option(0, "A"), option(1, "B")})},
                        {"answer", slot("<p>A</p>", "A")},
                        {"explanation", slot("", "")},
                        {"subjectId", f.subject},
                        {"chapterId", f.chapter},
                        {"tagIds", Json::array({f.tag})}};
    return computer.ok("save_question", {{"draft", draft}})["id"];
}

}  // namespace sync_scenarios

}  // namespace kevrano::test
