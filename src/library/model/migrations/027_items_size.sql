-- Items by the size of their file: an ingest asks whether any item has the
-- size of the file coming in before it reads the file twice to find out
-- whether its content is there already.
CREATE INDEX items_size ON items (size) WHERE hash != '';
