-- The schema of a freshly migrated library database (version 27):
-- every entry of sqlite_schema, sorted by type and name.
-- Written by SchemaTest.MatchesTheDump with LUMBRA_UPDATE_GOLDEN=1.

-- index ai_runs_model on ai_runs
CREATE INDEX ai_runs_model ON ai_runs (task, model_fp);

-- index annotations_item on annotations
CREATE INDEX annotations_item ON annotations (item_id);

-- index board_nodes_board on board_nodes
CREATE INDEX board_nodes_board ON board_nodes (board_id, z);

-- index board_nodes_item on board_nodes
CREATE INDEX board_nodes_item ON board_nodes (item_id) WHERE item_id IS NOT NULL;

-- index dup_pairs_b on dup_pairs
CREATE INDEX dup_pairs_b ON dup_pairs (b_rid);

-- index field_suggestions_state on field_suggestions
CREATE INDEX field_suggestions_state ON field_suggestions (field, state);

-- index folder_suggestions_state on folder_suggestions
CREATE INDEX folder_suggestions_state ON folder_suggestions (state, folder_id);

-- index folders_parent on folders
CREATE INDEX folders_parent ON folders (parent_id, position);

-- index highlights_item on highlights
CREATE INDEX highlights_item ON highlights (item_id, page, start);

-- index highlights_updated on highlights
CREATE INDEX highlights_updated ON highlights (updated_at, id);

-- index import_map_kov on import_map
CREATE INDEX import_map_kov ON import_map (kov_id) WHERE kov_id != '';

-- index item_folders_folder on item_folders
CREATE INDEX item_folders_folder ON item_folders (folder_id, item_id);

-- index item_folders_position on item_folders
CREATE INDEX item_folders_position ON item_folders (folder_id, position);

-- index item_tags_suggested on item_tags
CREATE INDEX item_tags_suggested ON item_tags (item_id) WHERE state = 'suggested';

-- index item_tags_tag on item_tags
CREATE INDEX item_tags_tag ON item_tags (tag_id, state);

-- index items_abs_path on items
CREATE INDEX items_abs_path ON items (abs_path) WHERE abs_path != '';

-- index items_added on items
CREATE INDEX items_added ON items (deleted_at, added_at);

-- index items_cover on items
CREATE INDEX items_cover ON items (deleted_at) WHERE cover != '';

-- index items_hash on items
CREATE INDEX items_hash ON items (hash) WHERE hash != '';

-- index items_id_live on items
CREATE INDEX items_id_live ON items (id, deleted_at, archived_at);

-- index items_kind on items
CREATE INDEX items_kind ON items (kind, deleted_at);

-- index items_live_id on items
CREATE INDEX items_live_id ON items (live_id) WHERE live_id != '';

-- index items_pinned on items
CREATE INDEX items_pinned ON items (pinned_at) WHERE pinned_at > 0;

-- index items_size on items
CREATE INDEX items_size ON items (size) WHERE hash != '';

-- index items_stack on items
CREATE INDEX items_stack ON items (stack_id, stack_pos) WHERE stack_id != '';

-- index items_view on items
CREATE INDEX items_view ON items (deleted_at, archived_at, pinned_at, added_at);

-- index look_prints_unmatched on look_prints
CREATE INDEX look_prints_unmatched ON look_prints (matched, version);

-- index segments_fp on segments
CREATE INDEX segments_fp ON segments (fp, budget);

-- index segments_item on segments
CREATE INDEX segments_item ON segments (item_rid, kind, loc);

-- index speech_state on speech
CREATE INDEX speech_state ON speech (state);

-- index sqlite_autoindex_ai_runs_1 on ai_runs

-- index sqlite_autoindex_annotations_1 on annotations

-- index sqlite_autoindex_board_nodes_1 on board_nodes

-- index sqlite_autoindex_boards_1 on boards

-- index sqlite_autoindex_chapters_1 on chapters

-- index sqlite_autoindex_fingerprints_1 on fingerprints

-- index sqlite_autoindex_folder_locks_1 on folder_locks

-- index sqlite_autoindex_folders_1 on folders

-- index sqlite_autoindex_highlights_1 on highlights

-- index sqlite_autoindex_import_sources_1 on import_sources

-- index sqlite_autoindex_import_sources_2 on import_sources

-- index sqlite_autoindex_item_folders_1 on item_folders

-- index sqlite_autoindex_item_tags_1 on item_tags

-- index sqlite_autoindex_items_1 on items

-- index sqlite_autoindex_palettes_1 on palettes

-- index sqlite_autoindex_plugins_1 on plugins

-- index sqlite_autoindex_saved_filters_1 on saved_filters

-- index sqlite_autoindex_smart_folders_1 on smart_folders

-- index sqlite_autoindex_speech_1 on speech

-- index sqlite_autoindex_tag_groups_1 on tag_groups

-- index sqlite_autoindex_tag_groups_2 on tag_groups

-- index sqlite_autoindex_tag_vectors_1 on tag_vectors

-- index sqlite_autoindex_tags_1 on tags

-- index sqlite_autoindex_tags_2 on tags

-- index sqlite_autoindex_versions_1 on versions

-- index sqlite_autoindex_versions_2 on versions

-- index tags_group on tags
CREATE INDEX tags_group ON tags (group_id);

-- index versions_item on versions
CREATE INDEX versions_item ON versions (item_id, n);

-- table ai_runs on ai_runs
CREATE TABLE ai_runs (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  task TEXT NOT NULL,
  model_fp TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('ok', 'failed', 'skipped')),
  error TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, task)
);

-- table annotations on annotations
CREATE TABLE "annotations" (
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

-- table board_nodes on board_nodes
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

-- table boards on boards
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

-- table chapters on chapters
CREATE TABLE chapters (
  item_id TEXT NOT NULL PRIMARY KEY REFERENCES items(id) ON DELETE CASCADE,
  list TEXT NOT NULL DEFAULT '[]',
  model_fp TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);

-- table dup_pairs on dup_pairs
CREATE TABLE dup_pairs (
  a_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  b_rid INTEGER NOT NULL REFERENCES items(rid) ON DELETE CASCADE,
  diff REAL NOT NULL,
  PRIMARY KEY (a_rid, b_rid),
  CHECK (a_rid < b_rid)
) WITHOUT ROWID;

-- table field_suggestions on field_suggestions
CREATE TABLE "field_suggestions" (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  field TEXT NOT NULL CHECK (field IN ('title', 'filename', 'new_tag', 'summary')),
  value TEXT NOT NULL,
  model_fp TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'suggested' CHECK (state IN ('suggested', 'accepted', 'rejected')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, field, value)
) WITHOUT ROWID;

-- table fingerprints on fingerprints
CREATE TABLE fingerprints (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL UNIQUE
);

-- table folder_locks on folder_locks
CREATE TABLE folder_locks (
  folder_id TEXT NOT NULL PRIMARY KEY REFERENCES folders(id) ON DELETE CASCADE,
  hash TEXT NOT NULL,
  hint TEXT NOT NULL DEFAULT '',
  agent INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

-- table folder_suggestions on folder_suggestions
CREATE TABLE folder_suggestions (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  score REAL NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'suggested' CHECK (state IN ('suggested', 'accepted', 'rejected')),
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, folder_id)
) WITHOUT ROWID;

-- table folders on folders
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

-- table highlights on highlights
CREATE TABLE highlights (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  color TEXT NOT NULL DEFAULT 'yellow',
  quote TEXT NOT NULL,
  prefix TEXT NOT NULL DEFAULT '',
  suffix TEXT NOT NULL DEFAULT '',
  start INTEGER NOT NULL DEFAULT 0,
  stop INTEGER NOT NULL DEFAULT 0,
  page INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

-- table import_map on import_map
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

-- table import_sources on import_sources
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

-- table item_folders on item_folders
CREATE TABLE item_folders (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  folder_id TEXT NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
  added_at INTEGER NOT NULL, position REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (item_id, folder_id)
);

-- table item_tags on item_tags
CREATE TABLE "item_tags" (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  tag_id TEXT NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  source TEXT NOT NULL DEFAULT 'user' CHECK (source IN ('user', 'ai', 'vision', 'import', 'rule', 'meta')),
  state TEXT NOT NULL DEFAULT 'accepted' CHECK (state IN ('accepted', 'suggested', 'rejected')),
  confidence REAL NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (item_id, tag_id)
);

-- table items on items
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
, pinned_at INTEGER NOT NULL DEFAULT 0, cover TEXT NOT NULL DEFAULT '', live TEXT NOT NULL DEFAULT '', live_id TEXT NOT NULL DEFAULT '', live_duration REAL NOT NULL DEFAULT 0, original_added_at INTEGER, archived_at INTEGER NOT NULL DEFAULT 0, stack_id TEXT NOT NULL DEFAULT '', stack_pos INTEGER NOT NULL DEFAULT 0);

-- table items_fts on items_fts
CREATE VIRTUAL TABLE items_fts USING fts5(
  name, tags, note, source, body,
  content = '',
  contentless_delete = 1,
  tokenize = 'unicode61 remove_diacritics 2'
);

-- table items_fts_config on items_fts_config
CREATE TABLE 'items_fts_config'(k PRIMARY KEY, v) WITHOUT ROWID;

-- table items_fts_data on items_fts_data
CREATE TABLE 'items_fts_data'(id INTEGER PRIMARY KEY, block BLOB);

-- table items_fts_docsize on items_fts_docsize
CREATE TABLE 'items_fts_docsize'(id INTEGER PRIMARY KEY, sz BLOB, origin INTEGER);

-- table items_fts_idx on items_fts_idx
CREATE TABLE 'items_fts_idx'(segid, term, pgno, PRIMARY KEY(segid, term)) WITHOUT ROWID;

-- table listing_gen on listing_gen
CREATE TABLE listing_gen (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  n INTEGER NOT NULL
);

-- table look_prints on look_prints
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

-- table palettes on palettes
CREATE TABLE palettes (
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  rank INTEGER NOT NULL,
  rgb INTEGER NOT NULL,
  l REAL NOT NULL,
  a REAL NOT NULL,
  b REAL NOT NULL,
  ratio REAL NOT NULL, accent INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (item_id, rank)
);

-- table plugins on plugins
CREATE TABLE plugins (
  id TEXT NOT NULL PRIMARY KEY,
  version TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  granted_permissions TEXT NOT NULL DEFAULT '[]',
  settings_json TEXT NOT NULL DEFAULT '{}',
  installed_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

-- table saved_filters on saved_filters
CREATE TABLE saved_filters (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL,
  query TEXT NOT NULL DEFAULT '{}',
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

-- table segment_vec768 on segment_vec768
CREATE TABLE segment_vec768 (
  seg_id INTEGER PRIMARY KEY REFERENCES segments(id) ON DELETE CASCADE,
  vec BLOB NOT NULL
);

-- table segments on segments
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

-- table smart_folders on smart_folders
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

-- table speech on speech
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

-- table suggestion_tags on suggestion_tags
CREATE TABLE suggestion_tags (
  tag_id TEXT NOT NULL PRIMARY KEY REFERENCES tags(id) ON DELETE CASCADE
) WITHOUT ROWID;

-- table superseded on superseded
CREATE TABLE superseded (
  id TEXT NOT NULL PRIMARY KEY,
  by_id TEXT NOT NULL,
  created_at INTEGER NOT NULL
) WITHOUT ROWID;

-- table tag_groups on tag_groups
CREATE TABLE tag_groups (
  id TEXT NOT NULL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  color TEXT NOT NULL DEFAULT '',
  position INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);

-- table tag_vectors on tag_vectors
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

-- table tags on tags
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

-- table texts on texts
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

-- table unsynced_sidecars on unsynced_sidecars
CREATE TABLE unsynced_sidecars (
  path TEXT NOT NULL PRIMARY KEY
) WITHOUT ROWID;

-- table versions on versions
CREATE TABLE versions (
  id TEXT NOT NULL PRIMARY KEY,
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  storage TEXT NOT NULL CHECK (storage IN ('managed', 'linked')),
  rel_path TEXT NOT NULL DEFAULT '',
  abs_path TEXT NOT NULL DEFAULT '',
  file_name TEXT NOT NULL DEFAULT '',
  ext TEXT NOT NULL DEFAULT '',
  mime TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  hash TEXT NOT NULL DEFAULT '',
  width INTEGER NOT NULL DEFAULT 0,
  height INTEGER NOT NULL DEFAULT 0,
  duration REAL NOT NULL DEFAULT 0,
  plugin TEXT NOT NULL DEFAULT '',
  params TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL, kept INTEGER NOT NULL DEFAULT 0,
  UNIQUE (item_id, n)
);

-- table vision on vision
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

-- trigger chapters_fts_delete on chapters
CREATE TRIGGER chapters_fts_delete AFTER DELETE ON chapters
BEGIN
  DELETE FROM items_fts WHERE rowid = ((SELECT rid FROM items WHERE id = OLD.item_id) << 4) | 7;
END;

-- trigger folder_locks_gen_add on folder_locks
CREATE TRIGGER folder_locks_gen_add AFTER INSERT ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger folder_locks_gen_del on folder_locks
CREATE TRIGGER folder_locks_gen_del AFTER DELETE ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger folder_locks_gen_set on folder_locks
CREATE TRIGGER folder_locks_gen_set AFTER UPDATE ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger item_folders_last on item_folders
CREATE TRIGGER item_folders_last AFTER INSERT ON item_folders
WHEN NEW.position = 0
BEGIN
  UPDATE item_folders
  SET position = (SELECT COALESCE(MAX(position), 0) + 1 FROM item_folders WHERE folder_id = NEW.folder_id)
  WHERE item_id = NEW.item_id AND folder_id = NEW.folder_id;
END;

-- trigger items_fts_delete on items
CREATE TRIGGER items_fts_delete AFTER DELETE ON items
BEGIN
  DELETE FROM items_fts WHERE rowid BETWEEN OLD.rid * 16 AND OLD.rid * 16 + 15;
END;

-- trigger listing_folders_add on folders
CREATE TRIGGER listing_folders_add AFTER INSERT ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_folders_del on folders
CREATE TRIGGER listing_folders_del AFTER DELETE ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_folders_set on folders
CREATE TRIGGER listing_folders_set AFTER UPDATE ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_folders_add on item_folders
CREATE TRIGGER listing_item_folders_add AFTER INSERT ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_folders_del on item_folders
CREATE TRIGGER listing_item_folders_del AFTER DELETE ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_folders_set on item_folders
CREATE TRIGGER listing_item_folders_set AFTER UPDATE OF item_id, folder_id ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_tags_add on item_tags
CREATE TRIGGER listing_item_tags_add AFTER INSERT ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_tags_del on item_tags
CREATE TRIGGER listing_item_tags_del AFTER DELETE ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_item_tags_set on item_tags
CREATE TRIGGER listing_item_tags_set AFTER UPDATE OF item_id, tag_id, state, source ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_items_add on items
CREATE TRIGGER listing_items_add AFTER INSERT ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_items_archive on items
CREATE TRIGGER listing_items_archive AFTER UPDATE OF archived_at ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_items_del on items
CREATE TRIGGER listing_items_del AFTER DELETE ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_items_trash on items
CREATE TRIGGER listing_items_trash AFTER UPDATE OF deleted_at ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_tags_add on tags
CREATE TRIGGER listing_tags_add AFTER INSERT ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_tags_del on tags
CREATE TRIGGER listing_tags_del AFTER DELETE ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger listing_tags_set on tags
CREATE TRIGGER listing_tags_set AFTER UPDATE ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

-- trigger suggestion_tags_edited on tags
CREATE TRIGGER suggestion_tags_edited AFTER UPDATE OF name, color, starred, group_id, updated_at ON tags
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.id;
END;

-- trigger suggestion_tags_taken on item_tags
CREATE TRIGGER suggestion_tags_taken AFTER INSERT ON item_tags
WHEN NEW.state = 'accepted'
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.tag_id;
END;

-- trigger suggestion_tags_taken_set on item_tags
CREATE TRIGGER suggestion_tags_taken_set AFTER UPDATE OF state ON item_tags
WHEN NEW.state = 'accepted'
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.tag_id;
END;

-- trigger texts_fts_delete on texts
CREATE TRIGGER texts_fts_delete AFTER DELETE ON texts
BEGIN
  DELETE FROM items_fts WHERE rowid = (OLD.item_rid << 4) | (CASE OLD.kind
    WHEN 'ocr' THEN 1
    WHEN 'doc' THEN 2
    WHEN 'transcript' THEN 3
    WHEN 'caption' THEN 4
    ELSE 5 END);
END;
