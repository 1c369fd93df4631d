/*
 * Sets up a subject and chapter through the commands, then inserts questions by plain SQL, past
 * whatever the save commands would check or fill in. A test describes each row as a StoredQuestion
 * and passes it to put(), which returns the id for later rows to refer to.
 */
#pragma once
// A bank of questions written straight into the table, with the texts, fingerprints, versions and
// times a duplicate test needs.
#include <optional>
#include <string>
#include <vector>

#include "api/questions/fingerprint.hpp"
#include "support/command_database.hpp"

namespace kevrano::test {

struct StoredQuestion {
    std::string stem{};
    std::vector<std::string> options{};
    std::string answer = "x";
    std::int64_t version = 1;
    std::int64_t created = 100;
    std::int64_t updated = 100;
    std::optional<std::string> same_fingerprint_as{};  // copy another question's digest
    std::optional<std::int64_t> deleted_at{};
    std::string type = "short_answer";
};

class DuplicateBank {
public:
    // The ids are read without a WHERE, so this relies on one subject and one chapter being there.
    // EXPECT is used because GoogleTest's ASSERT macros cannot return from a constructor.
    DuplicateBank() {
        EXPECT_EQ(db.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
        subject = db.value<std::string>("SELECT id FROM subjects");
        chapter = db.value<std::string>("SELECT id FROM chapters");
    }

    std::string add_subject(std::string_view name) {
        const auto answer = base::codec::Json::parse(db.call("create_subject", {{"name", name}}));
        return answer["ok"].get<std::string>();
    }
    std::string add_chapter(std::string_view subject_id, std::string_view name) {
        const auto answer =
            base::codec::Json::parse(db.call("create_chapter", {{"subjectId", subject_id}, {"name", name}}));
        return answer["ok"].get<std::string>();
    }

    // Subject and chapter fall back separately: passing only a subject pairs it with the bank's
    // default chapter.
    std::string put(const StoredQuestion& q, std::string_view in_subject = {}, std::string_view in_chapter = {},
                    std::string id = base::new_uuid_v7()) {
        std::vector<std::string_view> options(q.options.begin(), q.options.end());
        std::string options_plain;
        for (const auto& option : q.options) options_plain += (options_plain.empty() ? "" : " ") + option;
        base::Sha256 digest;
        // Covers stem, options and answer only, so rows differing just in type, version or times
        // share a digest.
        digest.update(api::exact_fingerprint_text(q.stem, options, q.answer));
        const auto fingerprint = digest.finish();
        db.exec(
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, stem_plain, options_plain, answer_plain, exact_fingerprint, content_version, "
            "deleted_at_ms, created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, '{}', '{}', '{}', ?, ?, ?, ?, ?, ?, ?, "
            "?)",
            id, q.type, in_subject.empty() ? subject : std::string(in_subject),
            in_chapter.empty() ? chapter : std::string(in_chapter), q.stem, options_plain, q.answer,
            db::Blob(fingerprint.begin(), fingerprint.end()), q.version, q.deleted_at, q.created, q.updated);
        // Runs after the insert and needs the other question to be stored already; for an unknown
        // id the subquery would yield NULL.
        if (q.same_fingerprint_as)
            db.exec(
                "UPDATE questions SET exact_fingerprint = (SELECT exact_fingerprint FROM questions WHERE id = ?) "
                "WHERE id = ?",
                *q.same_fingerprint_as, id);
        return id;
    }

    CommandDatabase db;
    std::string subject;
    std::string chapter;
};

}  // namespace kevrano::test
