-- The files of an item: once an item has a first version, every file of it
-- has a row here, the item's own file included.

CREATE TABLE versions (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  storage TEXT NOT NULL CHECK (storage IN ('managed', 'linked')),
  rel_path TEXT NOT NULL DEFAULT '',
  abs_path TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL DEFAULT '',
  ext TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  hash TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  duration REAL NOT NULL DEFAULT 0,
  plugin TEXT NOT NULL DEFAULT '',
  params TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  UNIQUE (item_id, n)
);

CREATE INDEX versions_item ON versions (item_id, n);
