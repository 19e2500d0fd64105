-- Tags made for a suggestion that the user has not taken yet: none of their
-- items has them accepted, and the user has not renamed, coloured, starred
-- or grouped them.

CREATE TABLE suggestion_tags (
  tag_id TEXT NOT NULL PRIMARY KEY REFERENCES tags(id) ON DELETE CASCADE
) WITHOUT ROWID;

CREATE TRIGGER suggestion_tags_taken AFTER INSERT ON item_tags
WHEN NEW.state = 'accepted'
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.tag_id;
END;

CREATE TRIGGER suggestion_tags_taken_set AFTER UPDATE OF state ON item_tags
WHEN NEW.state = 'accepted'
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.tag_id;
END;

CREATE TRIGGER suggestion_tags_edited AFTER UPDATE OF name, color, starred, group_id, updated_at ON tags
BEGIN
  DELETE FROM suggestion_tags WHERE tag_id = NEW.id;
END;

-- The existing tags that can be told to have been made for a suggestion:
-- untouched since they were made, never accepted nor put on by the user, and
-- made no earlier than their first use. A tag without item_tags rows cannot
-- be told and stays out.
INSERT INTO suggestion_tags (tag_id)
SELECT t.id FROM tags AS t
WHERE t.color = ''
  AND t.starred = 0
  AND t.group_id IS NULL
  AND t.updated_at = t.created_at
  AND NOT EXISTS (
    SELECT 1 FROM item_tags AS it
    WHERE it.tag_id = t.id AND (it.state = 'accepted' OR it.source = 'user'))
  AND t.created_at >= (SELECT MIN(it.created_at) FROM item_tags AS it WHERE it.tag_id = t.id);
