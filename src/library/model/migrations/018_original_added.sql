-- The first date added, kept when the user sets another one; NULL while the
-- date was never changed.

ALTER TABLE items ADD COLUMN original_added_at INTEGER;
