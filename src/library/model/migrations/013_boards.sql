-- Free canvases on which items are placed by reference, with notes and
-- drawings around them.

CREATE TABLE boards (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  bg TEXT NOT NULL DEFAULT '',
  viewport_x REAL NOT NULL DEFAULT 0,
  viewport_y REAL NOT NULL DEFAULT 0,
  zoom REAL NOT NULL DEFAULT 0,
  cover_cache TEXT NOT NULL DEFAULT '',
  pinned_at INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL DEFAULT 0,
  opened_at INTEGER NOT NULL DEFAULT 0
);

-- item_id has no foreign key: an item deleted for good leaves its node as a
-- placeholder for the user to remove.
CREATE TABLE board_nodes (
  id TEXT NOT NULL PRIMARY KEY,
  board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('item', 'note', 'text', 'shape', 'line', 'stroke', 'sticker', 'frame', 'group')),
  item_id TEXT,
  parent_id TEXT,
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  w REAL NOT NULL DEFAULT 0,
  h REAL NOT NULL DEFAULT 0,
  rotation REAL NOT NULL DEFAULT 0,
  z INTEGER NOT NULL DEFAULT 0,
  locked INTEGER NOT NULL DEFAULT 0,
  hidden INTEGER NOT NULL DEFAULT 0,
  props TEXT NOT NULL DEFAULT '{}'
);

CREATE INDEX board_nodes_board ON board_nodes (board_id, z);
CREATE INDEX board_nodes_item ON board_nodes (item_id) WHERE item_id IS NOT NULL;
