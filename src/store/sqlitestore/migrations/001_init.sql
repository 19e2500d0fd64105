-- The app database: job rows of the scheduler, their dependencies and state
-- history, model licence acceptances, small documents and checkpoints.

CREATE TABLE jobs (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  lane TEXT NOT NULL,
  priority INTEGER NOT NULL,
  state TEXT NOT NULL,
  owner TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  attempt INTEGER NOT NULL DEFAULT 0,
  max_attempts INTEGER NOT NULL DEFAULT 1,
  idempotent INTEGER NOT NULL DEFAULT 0,
  params TEXT NOT NULL,
  progress TEXT,
  result TEXT,
  error TEXT,
  created_at INTEGER NOT NULL,
  started_at INTEGER,
  finished_at INTEGER
);

CREATE INDEX jobs_state ON jobs (state, lane, priority DESC, created_at);
CREATE INDEX jobs_owner ON jobs (owner);

CREATE TABLE job_deps (
  job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  after_id TEXT NOT NULL,
  PRIMARY KEY (job_id, after_id)
);

CREATE TABLE job_events (
  job_id TEXT NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  at INTEGER NOT NULL,
  state TEXT NOT NULL,
  detail TEXT
);

CREATE INDEX job_events_job ON job_events (job_id, at);

CREATE TRIGGER jobs_event_insert AFTER INSERT ON jobs
BEGIN
  INSERT INTO job_events (job_id, at, state, detail)
  VALUES (new.id, CAST(unixepoch('subsec') * 1000 AS INTEGER), new.state,
          json_extract(new.error, '$.code'));
END;

CREATE TRIGGER jobs_event_update AFTER UPDATE OF state ON jobs
WHEN old.state IS NOT new.state
BEGIN
  INSERT INTO job_events (job_id, at, state, detail)
  VALUES (new.id, CAST(unixepoch('subsec') * 1000 AS INTEGER), new.state,
          json_extract(new.error, '$.code'));
END;

CREATE TABLE licences (
  licence TEXT NOT NULL,
  model TEXT NOT NULL DEFAULT '',
  accepted_at INTEGER NOT NULL,
  PRIMARY KEY (licence, model)
);

CREATE TABLE documents (
  key TEXT PRIMARY KEY,
  doc TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE checkpoints (
  key TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  doc TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE INDEX checkpoints_owner ON checkpoints (owner);
