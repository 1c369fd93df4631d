-- keyword search index
-- The index is built again with the like_ngram tokenizer that the program registers on every
-- connection: it folds case as LIKE does (A to Z only), ends a text at a NUL as LIKE does, and
-- indexes every character's trigram and each text's last two and last character, with prefix
-- indexes of one and two characters. Every keyword, one and two characters included, is then
-- found in the index exactly as LIKE finds it. The three triggers of migration 12 keep
-- maintaining it by name; the closing rebuild indexes every existing question.

DROP TABLE question_fts;

CREATE VIRTUAL TABLE question_fts USING fts5(
    stem_plain,
    options_plain,
    answer_plain,
    explanation_plain,
    tags_plain,
    content = 'questions',
    content_rowid = 'local_id',
    tokenize = 'like_ngram',
    prefix = '1 2'
);

INSERT INTO question_fts (question_fts) VALUES ('rebuild');
