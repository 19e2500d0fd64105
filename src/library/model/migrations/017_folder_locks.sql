-- A folder's password lock: it covers the folder and its subfolders. The
-- hash is the password's scrypt hash, never the password. Its triggers move
-- listing_gen so that the cached index of locked folders is read again.

CREATE TABLE folder_locks (
  folder_id TEXT NOT NULL PRIMARY KEY REFERENCES folders(id) ON DELETE CASCADE,
  hash TEXT NOT NULL,
  hint TEXT NOT NULL DEFAULT '',
  agent INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TRIGGER folder_locks_gen_add AFTER INSERT ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER folder_locks_gen_del AFTER DELETE ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;

CREATE TRIGGER folder_locks_gen_set AFTER UPDATE ON folder_locks
BEGIN
  UPDATE listing_gen SET n = n + 1;
END;
