-- cloud sync question changes
-- What the question upload step needs so that it reads, after a start as before one, only the
-- questions whose payload may read otherwise than when it last collected them. The triggers mark
-- such a question in the transaction of the write itself, whichever connection or process writes:
-- a write to its row, its options, tag links or image references, or a pairing that gives it or
-- what it names another cloud id. A pairing of an image marks '', which stands for every question
-- (an image may stand in rich content that no column lists). A mark the step has taken holds 1;
-- a write since marks the question afresh with 0, which the step's clearing of the taken marks
-- leaves for its next run. Every trigger marks through the one view, whose own trigger does it. The digests are what each question was when last collected, for the
-- one account and encoding the basis row names.

CREATE TABLE cloud_sync_question_changes (
    question_id TEXT NOT NULL PRIMARY KEY,
    taken INTEGER NOT NULL DEFAULT 0 CHECK (taken IN (0, 1))
) STRICT, WITHOUT ROWID;

CREATE TABLE cloud_sync_question_digests (
    question_id TEXT NOT NULL PRIMARY KEY CHECK (trim(question_id) <> ''),
    cloud_id TEXT NOT NULL CHECK (trim(cloud_id) <> ''),
    content_hash TEXT NOT NULL CHECK (length(content_hash) = 64)
) STRICT, WITHOUT ROWID;

CREATE TABLE cloud_sync_question_digest_basis (
    singleton_id INTEGER NOT NULL PRIMARY KEY CHECK (singleton_id = 1),
    account_id TEXT NOT NULL CHECK (trim(account_id) <> ''),
    encoding INTEGER NOT NULL CHECK (encoding >= 1)
) STRICT;

CREATE VIEW cloud_sync_question_marks AS SELECT question_id FROM cloud_sync_question_changes;

CREATE TRIGGER cloud_sync_question_changes_instead_of_mark INSTEAD OF INSERT ON cloud_sync_question_marks
WHEN NOT EXISTS (SELECT 1 FROM cloud_sync_question_changes WHERE question_id = new.question_id AND taken = 0)
BEGIN
    DELETE FROM cloud_sync_question_changes WHERE question_id = new.question_id;
    INSERT INTO cloud_sync_question_changes (question_id) VALUES (new.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_question_insert AFTER INSERT ON questions
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (new.id);
END;

-- The tags' names stay out of a question's payload: a tag's rename leaves its questions unmarked.
CREATE TRIGGER cloud_sync_question_changes_after_question_update
AFTER UPDATE OF id, question_type, subject_id, chapter_id, content_schema_version, stem_json, answer_json,
    explanation_json, stem_plain, options_plain, answer_plain, explanation_plain, fingerprint_version,
    exact_fingerprint, content_version, last_used_at_ms, deleted_at_ms, created_at_ms, updated_at_ms ON questions
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) SELECT old.id UNION SELECT new.id;
END;

CREATE TRIGGER cloud_sync_question_changes_after_question_delete AFTER DELETE ON questions
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (old.id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_option_insert AFTER INSERT ON question_options
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (new.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_option_update AFTER UPDATE ON question_options
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) SELECT old.question_id UNION SELECT new.question_id;
END;

CREATE TRIGGER cloud_sync_question_changes_after_option_delete AFTER DELETE ON question_options
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (old.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_tag_link_insert AFTER INSERT ON question_tags
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (new.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_tag_link_update AFTER UPDATE ON question_tags
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) SELECT old.question_id UNION SELECT new.question_id;
END;

CREATE TRIGGER cloud_sync_question_changes_after_tag_link_delete AFTER DELETE ON question_tags
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (old.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_resource_ref_insert AFTER INSERT ON question_resource_refs
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (new.question_id);
END;

CREATE TRIGGER cloud_sync_question_changes_after_resource_ref_update AFTER UPDATE ON question_resource_refs
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) SELECT old.question_id UNION SELECT new.question_id;
END;

CREATE TRIGGER cloud_sync_question_changes_after_resource_ref_delete AFTER DELETE ON question_resource_refs
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id) VALUES (old.question_id);
END;

-- Which questions name a local entity, by kind: those a pairing of the entity rewrites.
CREATE VIEW cloud_sync_question_referrers (entity_kind, local_entity_id, question_id) AS
    SELECT 'question', id, id FROM questions
    UNION ALL SELECT 'tag', tag_id, question_id FROM question_tags
    UNION ALL SELECT 'chapter', chapter_id, id FROM questions
    UNION ALL SELECT 'subject', subject_id, id FROM questions;

-- A pairing of an id with itself rewrites nothing: a pulled entity's own pairing marks nothing.
-- A question's payload names its type by code, which is never paired otherwise.
CREATE TRIGGER cloud_sync_question_changes_after_pairing_insert AFTER INSERT ON cloud_entity_mappings
WHEN new.local_entity_id <> new.cloud_entity_id
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id)
    SELECT question_id FROM cloud_sync_question_referrers
    WHERE entity_kind = new.entity_kind AND local_entity_id = new.local_entity_id
    UNION SELECT '' WHERE new.entity_kind = 'resource';
END;

CREATE TRIGGER cloud_sync_question_changes_after_pairing_update AFTER UPDATE ON cloud_entity_mappings
WHEN old.local_entity_id <> new.local_entity_id OR old.cloud_entity_id <> new.cloud_entity_id
    OR old.entity_kind <> new.entity_kind OR old.account_id <> new.account_id
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id)
    SELECT question_id FROM cloud_sync_question_referrers
    WHERE (entity_kind = old.entity_kind AND local_entity_id = old.local_entity_id)
       OR (entity_kind = new.entity_kind AND local_entity_id = new.local_entity_id)
    UNION SELECT '' WHERE 'resource' IN (old.entity_kind, new.entity_kind);
END;

CREATE TRIGGER cloud_sync_question_changes_after_pairing_delete AFTER DELETE ON cloud_entity_mappings
WHEN old.local_entity_id <> old.cloud_entity_id
BEGIN
    INSERT INTO cloud_sync_question_marks (question_id)
    SELECT question_id FROM cloud_sync_question_referrers
    WHERE entity_kind = old.entity_kind AND local_entity_id = old.local_entity_id
    UNION SELECT '' WHERE old.entity_kind = 'resource';
END;
