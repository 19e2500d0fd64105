-- A video's or sound's chapters, one row per item; their titles are slot 7 of
-- the item's keyword rows.

CREATE TABLE chapters (
  item_id TEXT NOT NULL PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  list TEXT NOT NULL DEFAULT '[]',
  model_fp TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);

CREATE TRIGGER chapters_fts_delete AFTER DELETE ON chapters
BEGIN
  DELETE FROM items_fts WHERE rowid = ((SELECT rid FROM items WHERE id = OLD.item_id) << 4) | 7;
END;
