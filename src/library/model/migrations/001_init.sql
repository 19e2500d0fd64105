-- The library's first schema: items, their folders and tags, smart folders
-- and saved filters, texts and the keyword index, vectors, annotations, AI
-- runs, plugins and the bookkeeping of imports.

CREATE TABLE items (
  rid INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('image', 'video', 'audio', 'pdf', 'office', 'text', 'web', 'font', 'color', 'other')),
  ext TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  file_name TEXT NOT NULL DEFAULT '',
  storage TEXT NOT NULL CHECK (storage IN ('managed', 'linked')),
  rel_path TEXT NOT NULL DEFAULT '',
  abs_path TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  hash TEXT NOT NULL DEFAULT '',
  fingerprint TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  duration REAL NOT NULL DEFAULT 0,
  pages INTEGER NOT NULL DEFAULT 0,
  meta TEXT NOT NULL DEFAULT '',
  rating INTEGER NOT NULL DEFAULT 0 CHECK (rating BETWEEN 0 AND 5),
  note TEXT NOT NULL DEFAULT '',
  source_url TEXT NOT NULL DEFAULT '',
  source_app TEXT NOT NULL DEFAULT '',
  file_ctime INTEGER,
  file_mtime INTEGER,
  added_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  primary_color TEXT NOT NULL DEFAULT '',
  thumb_state TEXT NOT NULL DEFAULT 'pending' CHECK (thumb_state IN ('pending', 'ready', 'failed', 'none')),
  thumb_ext TEXT NOT NULL DEFAULT '',
  thumb_w INTEGER NOT NULL DEFAULT 0,
  thumb_h INTEGER NOT NULL DEFAULT 0,
  ai_state TEXT NOT NULL DEFAULT 'pending',
  missing INTEGER NOT NULL DEFAULT 0,
  tags_text TEXT NOT NULL DEFAULT ''
);

CREATE INDEX items_hash ON items (hash) WHERE hash != '';
CREATE INDEX items_added ON items (deleted_at, added_at);
CREATE INDEX items_kind ON items (kind, deleted_at);
CREATE INDEX items_abs_path ON items (abs_path) WHERE abs_path != '';

CREATE TABLE folders (
  id TEXT NOT NULL PRIMARY KEY,
  parent_id TEXT REFERENCES folders(id) ON DELETE CASCADE,
  position INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  pinyin TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '',
  icon TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  cover_item_id TEXT REFERENCES items(id) ON DELETE SET NULL,
  auto_tags TEXT NOT NULL DEFAULT '[]',
  sort TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX folders_parent ON folders (parent_id, position);

CREATE TABLE item_folders (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, folder_id)
);

CREATE INDEX item_folders_folder ON item_folders (folder_id, item_id);

CREATE TABLE tag_groups (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

CREATE TABLE tags (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  pinyin TEXT NOT NULL DEFAULT '',
  gloss_en TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  starred INTEGER NOT NULL DEFAULT 0,
  group_id TEXT REFERENCES tag_groups(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX tags_group ON tags (group_id);

CREATE TABLE item_tags (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  source TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'ai', 'vision', 'import', 'rule')),
  state TEXT NOT NULL DEFAULT 'accepted' CHECK (state IN ('accepted', 'suggested', 'rejected')),
  confidence REAL NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, tag_id)
);

CREATE INDEX item_tags_tag ON item_tags (tag_id, state);

CREATE TABLE smart_folders (
  id TEXT NOT NULL PRIMARY KEY,
  parent_id TEXT REFERENCES smart_folders(id) ON DELETE CASCADE,
  position INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  rules TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE saved_filters (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL,
  query TEXT NOT NULL DEFAULT '{}',
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

CREATE TABLE palettes (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  rank INTEGER NOT NULL,
  rgb INTEGER NOT NULL,
  l REAL NOT NULL,
  a REAL NOT NULL,
  b REAL NOT NULL,
  ratio REAL NOT NULL,
  PRIMARY KEY (item_id, rank)
);

CREATE TABLE texts (
  item_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('ocr', 'doc', 'transcript', 'caption', 'web')),
  lang TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  segments_json TEXT NOT NULL DEFAULT '[]',
  model_fp TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (item_rid, kind)
) WITHOUT ROWID;

-- The keyword index. Each item owns the sixteen row ids rid * 16 + slot:
-- 0 its metadata, 1 to 5 its texts, 6 annotations, 7 chapters, 8 highlights.
-- The program writes the rows; only their deletions follow by trigger.
CREATE VIRTUAL TABLE items_fts USING fts5(
  name, tags, note, source, body,
  content = '',
  contentless_delete = 1,
  tokenize = 'unicode61 remove_diacritics 2'
);

CREATE TRIGGER items_fts_delete AFTER DELETE ON items
BEGIN
  DELETE FROM items_fts WHERE rowid BETWEEN OLD.rid * 16 AND OLD.rid * 16 + 15;
END;

CREATE TRIGGER texts_fts_delete AFTER DELETE ON texts
BEGIN
  DELETE FROM items_fts WHERE rowid = (OLD.item_rid << 4) | (CASE OLD.kind
    WHEN 'ocr' THEN 1
    WHEN 'doc' THEN 2
    WHEN 'transcript' THEN 3
    WHEN 'caption' THEN 4
    ELSE 5 END);
END;

CREATE TABLE fingerprints (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL UNIQUE
);

CREATE TABLE segments (
  id INTEGER PRIMARY KEY,
  item_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('image', 'page', 'page_image', 'frame', 'audio', 'chunk', 'caption', 'note', 'transcript')),
  modality INTEGER NOT NULL CHECK (modality IN (0, 1, 2)),
  loc REAL NOT NULL DEFAULT 0,
  loc_end REAL NOT NULL DEFAULT 0,
  excerpt TEXT NOT NULL DEFAULT '',
  sets_scale INTEGER NOT NULL DEFAULT 1,
  fp INTEGER NOT NULL REFERENCES fingerprints(id),
  budget INTEGER NOT NULL DEFAULT 0,
  vec256 BLOB,
  created_at INTEGER NOT NULL
);

CREATE INDEX segments_item ON segments (item_rid, kind, loc);
CREATE INDEX segments_fp ON segments (fp, budget);

CREATE TABLE segment_vec768 (
  seg_id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
  vec BLOB NOT NULL
);

CREATE TABLE annotations (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('rect', 'time')),
  x REAL NOT NULL DEFAULT 0,
  y REAL NOT NULL DEFAULT 0,
  w REAL NOT NULL DEFAULT 0,
  h REAL NOT NULL DEFAULT 0,
  t0 REAL NOT NULL DEFAULT 0,
  t1 REAL NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX annotations_item ON annotations (item_id);

CREATE TABLE ai_runs (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  task TEXT NOT NULL,
  model_fp TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('ok', 'failed', 'skipped')),
  error TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, task)
);

CREATE INDEX ai_runs_model ON ai_runs (task, model_fp);

CREATE TABLE tag_vectors (
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  model_fp TEXT NOT NULL,
  gloss TEXT NOT NULL,
  vec768 BLOB NOT NULL,
  vec_type TEXT NOT NULL DEFAULT 'f16' CHECK (vec_type IN ('f16', 'i8')),
  vec_scale REAL NOT NULL DEFAULT 1,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (tag_id, model_fp)
);

CREATE TABLE plugins (
  id TEXT NOT NULL PRIMARY KEY,
  version TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  granted_permissions TEXT NOT NULL DEFAULT '[]',
  settings_json TEXT NOT NULL DEFAULT '{}',
  installed_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE import_sources (
  id TEXT NOT NULL PRIMARY KEY,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  storage TEXT NOT NULL DEFAULT 'managed' CHECK (storage IN ('managed', 'linked')),
  state TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (kind, path)
);

-- kov_id has no foreign key: a mapping whose item was deleted for good says
-- not to bring it back.
CREATE TABLE import_map (
  source_id TEXT NOT NULL REFERENCES import_sources(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('item', 'folder', 'smart', 'group')),
  ext_id TEXT NOT NULL,
  kov_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'ok',
  modified INTEGER NOT NULL DEFAULT 0,
  base TEXT NOT NULL DEFAULT '{}',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (source_id, kind, ext_id)
) WITHOUT ROWID;

CREATE INDEX import_map_kov ON import_map (kov_id) WHERE kov_id != '';
