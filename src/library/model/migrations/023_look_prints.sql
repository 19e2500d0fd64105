-- Look-alike prints replace the duplicate prints; pairs of pictures found to
-- be one picture are kept with the lower rid first.

DROP TABLE dup_prints;

CREATE TABLE look_prints (
  item_rid INTEGER PRIMARY KEY REFERENCES items(rid) ON DELETE CASCADE,
  hash TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 0,
  aspect REAL NOT NULL DEFAULT 0,
  phash BLOB,
  tiny BLOB,
  grid BLOB,
  problem TEXT NOT NULL DEFAULT '',
  matched INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);

CREATE INDEX look_prints_unmatched ON look_prints (matched, version);

CREATE TABLE dup_pairs (
  a_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  b_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  diff REAL NOT NULL,
  PRIMARY KEY (a_rid, b_rid),
  CHECK (a_rid < b_rid)
) WITHOUT ROWID;

CREATE INDEX dup_pairs_b ON dup_pairs (b_rid);
