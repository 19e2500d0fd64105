CREATE TABLE pets (
  id INTEGER PRIMARY KEY,
  owner TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  UNIQUE (owner, name)
);
CREATE INDEX pets_owner ON pets (owner);
