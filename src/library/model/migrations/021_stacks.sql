-- Stacks of two items or more; position 0 is the top, the stack's cover.

ALTER TABLE items ADD COLUMN stack_id TEXT NOT NULL DEFAULT '';

ALTER TABLE items ADD COLUMN stack_pos INTEGER NOT NULL DEFAULT 0;

CREATE INDEX items_stack ON items (stack_id, stack_pos) WHERE stack_id != '';
