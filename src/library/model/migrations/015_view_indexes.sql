-- Indexes for the views' default order, the counts, pending tag suggestions
-- and custom thumbnails.

CREATE INDEX items_view ON items (deleted_at, pinned_at, added_at);
CREATE INDEX items_id_deleted ON items (id, deleted_at);
CREATE INDEX item_tags_suggested ON item_tags (item_id) WHERE state = 'suggested';
CREATE INDEX items_cover ON items (deleted_at) WHERE cover != '';
