-- Summaries of documents and pages are suggested too: field_suggestions is
-- made again with the field 'summary' allowed.

CREATE TABLE field_suggestions_new (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  field TEXT NOT NULL CHECK (field IN ('title', 'filename', 'new_tag', 'summary')),
  value TEXT NOT NULL,
  model_fp TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'suggested' CHECK (state IN ('suggested', 'accepted', 'rejected')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, field, value)
) WITHOUT ROWID;

INSERT INTO field_suggestions_new (item_id, field, value, model_fp, state, created_at)
SELECT item_id, field, value, model_fp, state, created_at FROM field_suggestions;

DROP TABLE field_suggestions;

ALTER TABLE field_suggestions_new RENAME TO field_suggestions;

CREATE INDEX field_suggestions_state ON field_suggestions (field, state);
