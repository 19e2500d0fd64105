-- A small, saturated, distinct colour kept in the palette although a
-- background would crowd it out.

ALTER TABLE palettes ADD COLUMN accent INTEGER NOT NULL DEFAULT 0;
