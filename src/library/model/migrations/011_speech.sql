-- Where a video's or sound's speech is.

CREATE TABLE speech (
  item_id TEXT NOT NULL PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  state TEXT NOT NULL,
  seconds REAL NOT NULL DEFAULT 0,
  strong REAL NOT NULL DEFAULT 0,
  music REAL NOT NULL DEFAULT 0,
  duration REAL NOT NULL DEFAULT 0,
  regions TEXT NOT NULL DEFAULT '[]',
  model_fp TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);

CREATE INDEX speech_state ON speech (state);
