-- What the picture analysis found, and the folders and fields the AI proposes.

CREATE TABLE vision (
  item_rid INTEGER PRIMARY KEY REFERENCES items(rid) ON DELETE CASCADE,
  feature_print BLOB,
  aesthetics REAL,
  utility INTEGER NOT NULL DEFAULT 0,
  labels TEXT NOT NULL DEFAULT '[]',
  faces INTEGER NOT NULL DEFAULT 0,
  model_fp TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);

CREATE TABLE folder_suggestions (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  score REAL NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'suggested' CHECK (state IN ('suggested', 'accepted', 'rejected')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, folder_id)
) WITHOUT ROWID;

CREATE INDEX folder_suggestions_state ON folder_suggestions (state, folder_id);

CREATE TABLE field_suggestions (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  field TEXT NOT NULL CHECK (field IN ('title', 'filename', 'new_tag')),
  value TEXT NOT NULL,
  model_fp TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'suggested' CHECK (state IN ('suggested', 'accepted', 'rejected')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, field, value)
) WITHOUT ROWID;

CREATE INDEX field_suggestions_state ON field_suggestions (field, state);
