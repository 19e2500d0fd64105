-- Tags taken from what the file says get the source 'meta': item_tags is made
-- again with the wider check.

CREATE TABLE item_tags_006 (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  source TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'ai', 'vision', 'import', 'rule', 'meta')),
  state TEXT NOT NULL DEFAULT 'accepted' CHECK (state IN ('accepted', 'suggested', 'rejected')),
  confidence REAL NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, tag_id)
);

INSERT INTO item_tags_006 (item_id, tag_id, source, state, confidence, created_at)
SELECT item_id, tag_id, source, state, confidence, created_at FROM item_tags;

DROP TABLE item_tags;

ALTER TABLE item_tags_006 RENAME TO item_tags;

CREATE INDEX item_tags_tag ON item_tags (tag_id, state);
