-- Sidecars whose last write failed, by their path inside the library folder,
-- so that a later open writes them again. Libraries that were opened by an
-- earlier build may already have the table.
CREATE TABLE IF NOT EXISTS unsynced_sidecars (
  path TEXT NOT NULL PRIMARY KEY
) WITHOUT ROWID;
