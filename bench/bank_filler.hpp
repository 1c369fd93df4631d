#pragma once
// A question bank of any size for the benchmarks: one subject and chapter, questions inserted in
// one transaction straight into the tables (readable content, no options or tags).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "api/questions/records.hpp"
#include "api/records.hpp"
#include "base/ids.hpp"
#include "db/sqlite.hpp"

namespace kevrano::bench {

namespace fs = std::filesystem;

inline constexpr std::string_view kSubjectId = "00000000-0000-7000-8000-000000000001";
inline constexpr std::string_view kChapterId = "00000000-0000-7000-8000-000000000002";

// Removed when the process exits: a bench bank is some hundred MB and runs are repeated.
inline fs::path fresh_folder() {
    static std::vector<fs::path> made;
    if (made.empty()) std::atexit([] {
        std::error_code ignored;
        for (const auto& folder : made) fs::remove_all(folder, ignored);
    });
    std::string pattern = (fs::temp_directory_path() / "kevrano-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    made.emplace_back(pattern);
    return pattern;
}

inline void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::abort();
    }
}

// One paragraph of plain text as rich content.
inline api::RichContentApi slot(std::string text) {
    api::RichContentApi content;
    content.schema_version = 1;
    content.html = "<p>" + text + "</p>";
    content.plain_text = std::move(text);
    return content;
}

// A single-choice draft with the options' texts, answer A, filed under the subject and chapter.
inline api::QuestionDraftApi choice_draft(std::string stem, std::string subject_id, std::string chapter_id,
                                          std::initializer_list<const char*> options = {"甲", "乙"}) {
    api::QuestionDraftApi draft;
    draft.type = "single_choice";
    draft.stem = slot(std::move(stem));
    for (const char* text : options) draft.options.push_back({base::new_uuid_v7(), 0, slot(text)});
    draft.answer = slot("A");
    draft.explanation = slot("");
    draft.subject_id = std::move(subject_id);
    draft.chapter_id = std::move(chapter_id);
    return draft;
}

inline std::string default_stem(std::int64_t i) {
    return "已知函数 f(x) = x^2 + " + std::to_string(i) +
           "x + 1，求函数在区间 [0, 1] 上的最小值，并说明取得最小值时 x 的取值。";
}

// Fills a database at any version from 12 on with `count` questions of one subject and chapter.
inline void fill_questions(db::Connection& connection, std::int64_t count,
                           std::string (*stem_of)(std::int64_t) = &default_stem) {
    must(
        connection
            .execute_script(
                "INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) VALUES"
                " ('00000000-0000-7000-8000-000000000001', '数学', '数学', 1024, 1, 1);"
                "INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) VALUES"
                " ('00000000-0000-7000-8000-000000000002', '00000000-0000-7000-8000-000000000001', '函数', '函数',"
                " 1024, 1, 1);")
            .has_value(),
        "taxonomy");
    auto tx = db::Transaction::begin(connection, db::Transaction::Mode::immediate);
    must(tx.has_value(), "begin");
    auto insert = connection.prepare(
        "INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json,"
        " explanation_json, stem_plain, answer_plain, exact_fingerprint, created_at_ms, updated_at_ms)"
        " VALUES (printf('00000000-0000-7000-8000-%012d', ?1), 'single_choice',"
        " '00000000-0000-7000-8000-000000000001', '00000000-0000-7000-8000-000000000002',"
        " json_object('schemaVersion', 1, 'html', ?2, 'plainText', ?2),"
        " '{\"schemaVersion\":1,\"html\":\"A\",\"plainText\":\"A\"}',"
        " '{\"schemaVersion\":1,\"html\":\"\",\"plainText\":\"\"}', ?2, 'A', randomblob(32), 1, ?1)");
    must(insert.has_value(), "prepare");
    for (std::int64_t i = 0; i < count; ++i) {
        must(insert->bind(1, i + 100).has_value() && insert->bind(2, stem_of(i)).has_value(), "bind");
        must(insert->run().has_value(), "insert");
        must(insert->reset().has_value(), "reset");
    }
    must(tx->commit().has_value(), "commit");
}

}  // namespace kevrano::bench
