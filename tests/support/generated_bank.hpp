#pragma once
// A question bank of any size made in one write transaction, for tests and benchmarks that
// need many questions: subjects, chapters spread over them, tags, questions of the built-in
// types spread over chapters and types, a share of them in the recycle bin, and tag links.
// Everything is derived from the question number, so two banks of one shape are equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace kevrano::test {

struct BankShape {
    std::int64_t subjects = 5;
    std::int64_t chapters = 100;  // spread over the subjects
    std::int64_t tags = 500;
    std::int64_t questions = 100000;
    std::int64_t recycled_every = 10;  // every n-th question is in the recycle bin (0: none)
    std::int64_t tags_per_question = 3;
};

// Fills a current, empty database; the failure's text, empty on success.
inline std::string fill_generated_bank(db::Connection& connection, const BankShape& shape) {
    auto transaction = db::Transaction::begin(connection, db::Transaction::Mode::immediate);
    if (!transaction) return transaction.error().message;
    // Every step sees the shape as the one row of p, and counts with n(i) from 1 to its limit.
    const std::string shape_row =
        "WITH RECURSIVE p(subjects, chapters, tags, questions, recycled_every, per_question) AS "
        "(SELECT ?1, ?2, ?3, ?4, ?5, ?6), ";
    auto upto = [](std::string_view limit) {
        return "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n, p WHERE i < p." + std::string(limit) + ") ";
    };
    const std::string steps[] = {
        shape_row + upto("subjects") +
            "INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "SELECT printf('00000000-0000-7000-8001-%012d', i), '科目' || i, '科目' || i, i * 1024, 1, 1 FROM n",
        // Chapter c belongs to subject 1 + c % subjects.
        shape_row + upto("chapters") +
            "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
            "SELECT printf('00000000-0000-7000-8002-%012d', i), "
            "printf('00000000-0000-7000-8001-%012d', 1 + i % p.subjects), '章节' || i, '章节' || i, i * 1024, 1, 1 "
            "FROM n, p",
        shape_row + upto("tags") +
            "INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) "
            "SELECT printf('00000000-0000-7000-8003-%012d', i), '标签' || i, '标签' || i, 1, 1 FROM n",
        // Question i sits in chapter 1 + i % chapters, under that chapter's subject.
        shape_row + upto("questions") +
            "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
            "explanation_json, stem_plain, answer_plain, exact_fingerprint, deleted_at_ms, created_at_ms, "
            "updated_at_ms) "
            "SELECT printf('00000000-0000-7000-8004-%012d', i), "
            "CASE i % 5 WHEN 0 THEN 'single_choice' WHEN 1 THEN 'multiple_choice' WHEN 2 THEN 'fill_blank' "
            "WHEN 3 THEN 'true_false' ELSE 'short_answer' END, "
            "printf('00000000-0000-7000-8001-%012d', 1 + (1 + i % p.chapters) % p.subjects), "
            "printf('00000000-0000-7000-8002-%012d', 1 + i % p.chapters), "
            "json_object('schemaVersion', 1, 'html', '<p>已知函数 f(x) = x^2 + ' || i || 'x + 1，求它在区间 [0, 1] "
            "上的最小值。</p>', 'plainText', '已知函数 f(x) = x^2 + ' || i || 'x + 1，求它在区间 [0, 1] 上的最小值。'), "
            "json_object('schemaVersion', 1, 'html', '<p>答案' || i || '</p>', 'plainText', '答案' || i), "
            "json_object('schemaVersion', 1, 'html', '', 'plainText', ''), "
            "'已知函数 f(x) = x^2 + ' || i || 'x + 1，求它在区间 [0, 1] 上的最小值。', '答案' || i, "
            "randomblob(32), CASE WHEN p.recycled_every > 0 AND i % p.recycled_every = 0 THEN 1000 + i END, i, i "
            "FROM n, p",
        // Tags 1 + (7i + j) % tags for j below per_question: never the same tag twice on a question.
        shape_row + upto("questions") +
            ", j(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM j, p WHERE j + 1 < min(p.per_question, p.tags)) "
            "INSERT INTO question_tags (question_id, tag_id, created_at_ms) "
            "SELECT printf('00000000-0000-7000-8004-%012d', i), "
            "printf('00000000-0000-7000-8003-%012d', 1 + (i * 7 + j) % p.tags), 1 FROM n, j, p",
    };
    for (const std::string& sql : steps) {
        auto statement = connection.prepare(sql);
        if (!statement) return statement.error().message;
        if (auto bound = statement->bind_all(shape.subjects, shape.chapters, shape.tags, shape.questions,
                                             shape.recycled_every, shape.tags_per_question);
            !bound) {
            return bound.error().message;
        }
        if (auto done = statement->run(); !done) return done.error().message;
    }
    if (auto committed = transaction->commit(); !committed) return committed.error().message;
    return {};
}

}  // namespace kevrano::test
