-- keyword index rebuilt in pieces
-- A rebuild of the keyword index runs in many short transactions, so that saves go on while it
-- runs. Its row names the questions still to come: local_id above indexed_through up to
-- last_local_id. The rebuild writes their index rows from their content as it is when it gets
-- there, so the triggers leave them alone; every other question's change reaches the index at
-- once, as before. The rebuild removes the row with its last piece.

CREATE TABLE search_index_rebuild (
    id INTEGER NOT NULL PRIMARY KEY CHECK (id = 1),
    indexed_through INTEGER NOT NULL CHECK (indexed_through >= 0),
    last_local_id INTEGER NOT NULL CHECK (last_local_id >= indexed_through),
    reason TEXT NOT NULL
) STRICT;

DROP TRIGGER question_fts_after_insert;
DROP TRIGGER question_fts_after_delete;
DROP TRIGGER question_fts_after_search_update;

CREATE TRIGGER question_fts_after_insert AFTER INSERT ON questions
WHEN NOT EXISTS (SELECT 1 FROM search_index_rebuild
                 WHERE new.local_id > indexed_through AND new.local_id <= last_local_id)
BEGIN
    INSERT INTO question_fts (rowid, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain)
    VALUES (new.local_id, new.stem_plain, new.options_plain, new.answer_plain, new.explanation_plain, new.tags_plain);
END;

CREATE TRIGGER question_fts_after_delete AFTER DELETE ON questions
WHEN NOT EXISTS (SELECT 1 FROM search_index_rebuild
                 WHERE old.local_id > indexed_through AND old.local_id <= last_local_id)
BEGIN
    INSERT INTO question_fts (question_fts, rowid, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain)
    VALUES ('delete', old.local_id, old.stem_plain, old.options_plain, old.answer_plain, old.explanation_plain, old.tags_plain);
END;

CREATE TRIGGER question_fts_after_search_update
AFTER UPDATE OF stem_plain, options_plain, answer_plain, explanation_plain, tags_plain ON questions
WHEN NOT EXISTS (SELECT 1 FROM search_index_rebuild
                 WHERE old.local_id > indexed_through AND old.local_id <= last_local_id)
BEGIN
    INSERT INTO question_fts (question_fts, rowid, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain)
    VALUES ('delete', old.local_id, old.stem_plain, old.options_plain, old.answer_plain, old.explanation_plain, old.tags_plain);
    INSERT INTO question_fts (rowid, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain)
    VALUES (new.local_id, new.stem_plain, new.options_plain, new.answer_plain, new.explanation_plain, new.tags_plain);
END;
