-- Notes pinned at a point of a picture, a video's picture or a PDF page:
-- annotations is made again with the kind 'point' and the column page.

CREATE TABLE annotations_new (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('rect', 'time', 'point')),
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  w REAL NOT NULL DEFAULT 0,
  h REAL NOT NULL DEFAULT 0,
  t0 REAL NOT NULL DEFAULT 0,
  t1 REAL NOT NULL DEFAULT 0,
  page INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

INSERT INTO annotations_new (id, item_id, kind, x, y, w, h, t0, t1, page, text, created_at, updated_at)
SELECT id, item_id, kind, x, y, w, h, t0, t1, 0, text, created_at, updated_at FROM annotations;

DROP TABLE annotations;

ALTER TABLE annotations_new RENAME TO annotations;

CREATE INDEX annotations_item ON annotations (item_id);
