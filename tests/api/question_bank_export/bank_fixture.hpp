/*
 * Builds bank rows with direct SQL but runs the export as a named command, so a test picks its own
 * names, times and order while the export still goes through the dispatcher. Parents come first: a
 * chapter needs a subject id, a question needs both, and options and tags need a question id. One
 * counter in the bank numbers rows of all kinds. Once the export has written its file, the free
 * functions read it back from disk, as zip entry names, as the text of one entry, or as a listing
 * of the folder.
 */
#pragma once
// A small question bank behind the dispatcher, and readers of the files the export writes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/zip/zip_reader.hpp"
#include "support/command_database.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {

namespace fs = std::filesystem;
using test::CommandDatabase;

// Building the slot through Json lets dump() escape quotes and backslashes, so a stem with a
// data-latex attribute is still valid JSON.
inline std::string slot_json(std::string_view html, std::string_view plain) {
    base::codec::Json json = {{"schemaVersion", 1}, {"html", html}, {"plainText", plain}};
    return json.dump();
}

// A small bank: subject, chapter, questions with options and tags.
struct Bank {
    CommandDatabase db;
    int next = 1;

    // The result has the 36 characters of a UUID, which with the closing zero fits the 40 bytes.
    // For example, id(1, 7) gives 00000000-0000-7000-8001-000000000007: the kind in two digits,
    // the number in twelve.
    std::string id(int kind, int n) {
        char text[40];
        std::snprintf(text, sizeof text, "00000000-0000-7000-80%02d-%012d", kind, n);
        return text;
    }
    // The id is appended to the name to form name_key, so two subjects may share a name without
    // sharing a key.
    std::string subject(std::string_view name, int sort) {
        const std::string s = id(1, next++);
        db.exec("INSERT INTO subjects (id, name, name_key, sort_order, created_at_ms, updated_at_ms) VALUES "
                "(?, ?, ?, ?, 1, 1)",
                s, name, std::string(name) + s, sort);
        return s;
    }
    std::string chapter(const std::string& subject_id, std::string_view name) {
        const std::string c = id(2, next++);
        db.exec("INSERT INTO chapters (id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms) "
                "VALUES (?, ?, ?, ?, 1, 1, 1)",
                c, subject_id, name, std::string(name) + c);
        return c;
    }
    // The answer is fixed to A and the explanation is empty; callers vary the stem, type and
    // times. The random fingerprint keeps two questions with the same stem from having equal
    // fingerprints. `created` fills both the creation and the update time.
    std::string question(const std::string& subject_id, const std::string& chapter_id, std::string_view stem_html,
                         std::string_view stem_plain, std::int64_t created, std::optional<std::int64_t> deleted = {},
                         std::string_view type = "single_choice") {
        const std::string q = id(4, next++);
        db.exec("INSERT INTO questions (id, question_type, subject_id, chapter_id, stem_json, answer_json, "
                "explanation_json, stem_plain, answer_plain, exact_fingerprint, deleted_at_ms, created_at_ms, "
                "updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'A', randomblob(32), ?, ?, ?)",
                q, type, subject_id, chapter_id, slot_json(stem_html, stem_plain), slot_json("<p>A</p>", " A "),
                slot_json("", ""), stem_plain, deleted, created, created);
        return q;
    }
    // Positions count from 0, which the Word export letters as A.
    void option(const std::string& question_id, int position, std::string_view plain) {
        db.exec("INSERT INTO question_options (id, question_id, position, content_json, plain_text, created_at_ms, "
                "updated_at_ms) VALUES (?, ?, ?, ?, ?, 1, 1)",
                id(5, next++), question_id, position, slot_json("<p>" + std::string(plain) + "</p>", plain), plain);
    }
    // Each call inserts a new tag row before linking it, so tagging two questions with one name
    // gives two tags.
    void tag(const std::string& question_id, std::string_view name) {
        const std::string t = id(3, next++);
        db.exec("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, 1, 1)", t, name,
                std::string(name) + t);
        db.exec("INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, 1)", question_id, t);
    }
    std::string export_bank(std::string_view format, const fs::path& path) {
        return db.call("export_question_bank", {{"format", format}, {"outputPath", path.string()}});
    }
};

// The reader works on a span over `bytes`, so `bytes` has to outlive it. A file that is no archive
// fails the test and gives an empty list.
inline std::vector<std::string> entries_of(const fs::path& file) {
    const std::string bytes = test::read_file(file);
    auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(bytes)));
    EXPECT_TRUE(reader);
    std::vector<std::string> names;
    if (reader)
        for (const auto& entry : reader->entries()) names.push_back(entry.name);
    return names;
}

// Failures come back as short texts instead of failing the test, so a caller that uses just the
// size or a search has to have checked the export first. The entry is read up to a cap of 1 GiB.
inline std::string entry_text(const fs::path& file, std::string_view name) {
    const std::string bytes = test::read_file(file);
    auto reader = base::zip::ZipReader::open(base::zip::span_source(base::as_bytes(bytes)));
    if (!reader) return "no archive";
    const auto index = reader->find(name);
    if (!index) return "no entry";
    auto data = base::zip::read_entry_capped(*reader, *index, 1u << 30);
    return data ? std::string(data->begin(), data->end()) : "unreadable";
}

// A directory iterator gives names in no set order; sorting lets tests compare the list directly.
inline std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kevrano::api
