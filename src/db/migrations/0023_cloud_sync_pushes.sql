-- cloud sync pushes
-- The digest of what this database last sent the service for an entity, written before the
-- push goes out and cleared by the answer or by the next pulled version of the entity. A push
-- the service applied whose answer never arrived comes back in the next pull as exactly this
-- content: this computer's own echo, not a change made elsewhere. Entities the service has
-- never answered for have no synchronised state yet, so the digest has a table of its own.

CREATE TABLE cloud_sync_pushes (
    account_id TEXT NOT NULL CHECK (length(account_id) = 36),
    entity_kind TEXT NOT NULL CHECK (entity_kind IN (
        'question_type', 'subject', 'chapter', 'tag', 'resource', 'question')),
    entity_id TEXT NOT NULL CHECK (trim(entity_id) <> ''),
    pushed_hash TEXT NOT NULL CHECK (length(pushed_hash) = 64),
    pushed_at_ms INTEGER NOT NULL CHECK (pushed_at_ms >= 0),
    PRIMARY KEY (account_id, entity_kind, entity_id)
) STRICT;
