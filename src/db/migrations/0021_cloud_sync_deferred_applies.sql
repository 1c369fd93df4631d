-- cloud sync deferred applies
-- A parent missing during a paged pull is a retryable dependency problem, not an edit
-- conflict for the user: such payloads stay durable across crashes and out of the
-- manual local-or-cloud choice until automatic replay has had a chance to restore
-- their dependencies. Earlier versions recorded these foreign-key failures as ordinary
-- conflicts; they never carry a local payload, since the entity existed only remotely.

ALTER TABLE cloud_sync_conflicts ADD COLUMN conflict_kind TEXT NOT NULL DEFAULT 'content'
    CHECK (conflict_kind IN ('content', 'deferred_apply'));

UPDATE cloud_sync_conflicts
SET conflict_kind = 'deferred_apply'
WHERE resolved_at_ms IS NULL
  AND local_payload_json IS NULL
  AND (instr(message, 'FOREIGN KEY constraint failed') > 0
       OR instr(message, '(code: 787)') > 0);

CREATE INDEX cloud_sync_conflicts_kind_open_idx
    ON cloud_sync_conflicts (account_id, conflict_kind, detected_at_ms DESC, id)
    WHERE resolved_at_ms IS NULL;
