-- Passages of an item's text the user marked, found again after an edit by
-- their words and those around them; start and stop are a hint.

CREATE TABLE highlights (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  color TEXT NOT NULL DEFAULT 'yellow',
  quote TEXT NOT NULL,
  prefix TEXT NOT NULL DEFAULT '',
  suffix TEXT NOT NULL DEFAULT '',
  start INTEGER NOT NULL DEFAULT 0,
  stop INTEGER NOT NULL DEFAULT 0,
  page INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX highlights_item ON highlights (item_id, page, start);
CREATE INDEX highlights_updated ON highlights (updated_at, id);
