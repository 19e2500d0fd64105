-- A manual order of the items in a folder. Positions are REAL so that moving
-- items rewrites only the moved rows.

ALTER TABLE item_folders ADD COLUMN position REAL NOT NULL DEFAULT 0;

-- The existing items keep the order in which they were added: 1, 2, 3 ...
-- (ties on added_at broken by item id).
UPDATE item_folders SET position = (
  SELECT COUNT(*) FROM item_folders AS f
  WHERE f.folder_id = item_folders.folder_id
    AND (f.added_at < item_folders.added_at
      OR (f.added_at = item_folders.added_at AND f.item_id <= item_folders.item_id))
);

CREATE INDEX item_folders_position ON item_folders (folder_id, position);

-- An item put into a folder with position 0 goes last.
CREATE TRIGGER item_folders_last AFTER INSERT ON item_folders
WHEN NEW.position = 0
BEGIN
  UPDATE item_folders
  SET position = (SELECT COALESCE(MAX(position), 0) + 1 FROM item_folders WHERE folder_id = NEW.folder_id)
  WHERE item_id = NEW.item_id AND folder_id = NEW.folder_id;
END;
