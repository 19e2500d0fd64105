-- People and a log of their renames.
CREATE TABLE people (
  id TEXT PRIMARY KEY,
  -- the name shown
  name TEXT NOT NULL CHECK (name <> ''),
  born_ms INTEGER
);

CREATE TABLE renames (
  person_id TEXT NOT NULL,
  old_name TEXT NOT NULL,
  at REAL NOT NULL
);

CREATE TRIGGER people_renamed AFTER UPDATE OF name ON people
WHEN old.name <> new.name
BEGIN
  INSERT INTO renames (person_id, old_name, at)
    VALUES (old.id, old.name, unixepoch('subsec'));
END;
