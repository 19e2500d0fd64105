-- A version the user once made the item's file is kept when the tools' old
-- versions are pruned.

ALTER TABLE versions ADD COLUMN kept INTEGER NOT NULL DEFAULT 0;
