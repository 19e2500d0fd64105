-- Items pinned to the top of the views, and custom thumbnails.

ALTER TABLE items ADD COLUMN pinned_at INTEGER NOT NULL DEFAULT 0;

ALTER TABLE items ADD COLUMN cover TEXT NOT NULL DEFAULT '';

CREATE INDEX items_pinned ON items (pinned_at) WHERE pinned_at > 0;
