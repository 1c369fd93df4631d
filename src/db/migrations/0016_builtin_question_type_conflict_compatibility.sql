-- builtin question type conflict compatibility
-- Migration 15 had already shipped, and its checksum is recorded in existing databases,
-- so its text must stay byte for byte the same. User question types and aliases that
-- would make it abort (or that it would delete) are renamed by the upgrade's legacy
-- question-type preflight before migration 15 runs; a later SQL migration could not
-- repair a conflict that makes migration 15 fail first. This versioned marker records
-- that the compatibility preflight is present. It changes nothing.

SELECT 1;
