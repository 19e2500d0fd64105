-- Items that took another's place: agents and the old item's links reach the
-- new item through the old id.

CREATE TABLE superseded (
  id TEXT NOT NULL PRIMARY KEY,
  by_id TEXT NOT NULL,
  created_at INTEGER NOT NULL
) WITHOUT ROWID;
