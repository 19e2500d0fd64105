-- Prints for finding duplicate pictures (replaced by look_prints in 23).

CREATE TABLE dup_prints (
  item_rid INTEGER PRIMARY KEY REFERENCES items(rid) ON DELETE CASCADE,
  hash TEXT NOT NULL DEFAULT '',
  print BLOB,
  updated_at INTEGER NOT NULL
);
