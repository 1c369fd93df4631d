#pragma once
// The tokenizer of the keyword search index. It reads a text as SQLite's LIKE reads it (the
// characters sqlite3Utf8Read decodes, up to the first NUL, A to Z folded to a to z and nothing
// else folded) and gives, at every character, the characters from there on, three at most: the
// trigrams, then at the end of the text its last two and its last character. So a keyword of
// three or more characters is the phrase of its trigrams, a shorter one the prefix of a token,
// and either matches in the index exactly the texts that LIKE '%keyword%' matches.
#include <cstddef>
#include <string_view>

struct sqlite3;

namespace kevrano::db {

inline constexpr std::string_view kSearchTokenizerName = "like_ngram";

// The characters of a text as the tokenizer (and LIKE) reads them, up to the first NUL.
std::size_t search_character_count(std::string_view text);

// Registers the tokenizer on one connection; true once it is known there. Its look-up of FTS5
// reads the schema, so it fails (and is tried again later) while the file cannot be read: a
// file that is no database, or one another connection holds locked. Connection does this by
// itself; a raw sqlite3 handle that reaches the index needs it called.
bool register_search_tokenizer(sqlite3* db);

}  // namespace kevrano::db
