-- Live Photos: the motion file and the content identifier both halves share.

ALTER TABLE items ADD COLUMN live TEXT NOT NULL DEFAULT '';

ALTER TABLE items ADD COLUMN live_id TEXT NOT NULL DEFAULT '';

ALTER TABLE items ADD COLUMN live_duration REAL NOT NULL DEFAULT 0;

CREATE INDEX items_live_id ON items (live_id) WHERE live_id != '';
