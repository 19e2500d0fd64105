-- Archived items: left out of the views, counts, search and agents unless
-- asked. The view and liveness indexes take the archive time in.

ALTER TABLE items ADD COLUMN archived_at INTEGER NOT NULL DEFAULT 0;

DROP INDEX items_view;

DROP INDEX items_id_deleted;

CREATE INDEX items_view ON items (deleted_at, archived_at, pinned_at, added_at);
CREATE INDEX items_id_live ON items (id, deleted_at, archived_at);

CREATE TRIGGER listing_items_archive AFTER UPDATE OF archived_at ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;
