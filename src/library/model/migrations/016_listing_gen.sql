-- One number that moves whenever the tag list, the folder list or the counts
-- could change, so that those cached listings are read again only then.

CREATE TABLE listing_gen (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  n INTEGER NOT NULL
);

INSERT OR IGNORE INTO listing_gen (id, n) VALUES (1, 0);

CREATE TRIGGER listing_items_add AFTER INSERT ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_items_del AFTER DELETE ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_items_trash AFTER UPDATE OF deleted_at ON items
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_tags_add AFTER INSERT ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_tags_del AFTER DELETE ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_tags_set AFTER UPDATE OF item_id, tag_id, state, source ON item_tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_folders_add AFTER INSERT ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_folders_del AFTER DELETE ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_item_folders_set AFTER UPDATE OF item_id, folder_id ON item_folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_tags_add AFTER INSERT ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_tags_del AFTER DELETE ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_tags_set AFTER UPDATE ON tags
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_folders_add AFTER INSERT ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_folders_del AFTER DELETE ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER listing_folders_set AFTER UPDATE ON folders
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;
