#include "store/sqlitedb/error.h"

#include <gtest/gtest.h>

#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/test_util.h"

namespace lumbra::store::sqlitedb {
namespace {

TEST(WrapTest, ConstraintFailuresMapToSharedErrors) {
  dbtest::TempDir dir;
  auto conn = Conn::Open(dir.Join("w.db"), false);
  ASSERT_TRUE(conn.has_value());
  auto ctx = core::Context::Background();
  auto setup = (*conn)->Exec(ctx, R"(
    PRAGMA foreign_keys = ON;
    CREATE TABLE parent (id TEXT PRIMARY KEY);
    CREATE TABLE child (
      id INTEGER PRIMARY KEY,
      parent TEXT REFERENCES parent (id),
      name TEXT NOT NULL,
      n INTEGER CHECK (n > 0),
      code TEXT UNIQUE);
    CREATE TRIGGER child_guard BEFORE INSERT ON child WHEN new.name = 'bad'
    BEGIN SELECT RAISE(ABORT, 'bad name'); END;
    INSERT INTO parent VALUES ('p');
    INSERT INTO child (id, parent, name, n, code) VALUES (1, 'p', 'a', 1, 'c1');
  )");
  ASSERT_TRUE(setup.has_value()) << setup.error().Message();

  struct Case {
    std::string sql;
    int want_code;
    const core::Error* want_sentinel;  // nullptr: neither
    std::string want_message;
  };
  const Case kCases[] = {
      {"INSERT INTO parent VALUES ('p')", 1555, &core::ErrAlreadyExists,
       "child 7: already exists: UNIQUE constraint failed: parent.id (1555)"},
      {"INSERT INTO child (id, name) VALUES (1, 'x')", 1555,
       &core::ErrAlreadyExists,
       "child 7: already exists: UNIQUE constraint failed: child.id (1555)"},
      {"INSERT INTO child (name, code) VALUES ('x', 'c1')", 2067,
       &core::ErrAlreadyExists,
       "child 7: already exists: UNIQUE constraint failed: child.code (2067)"},
      {"INSERT INTO child (name) VALUES (NULL)", 1299, &core::ErrInvalidRequest,
       "child 7: invalid request: NOT NULL constraint failed: child.name "
       "(1299)"},
      {"INSERT INTO child (name, n) VALUES ('x', 0)", 275,
       &core::ErrInvalidRequest,
       "child 7: invalid request: CHECK constraint failed: n > 0 (275)"},
      {"INSERT INTO child (name, parent) VALUES ('x', 'nobody')", 787,
       &core::ErrInvalidRequest,
       "child 7: invalid request: FOREIGN KEY constraint failed (787)"},
      {"INSERT INTO child (name) VALUES ('bad')", 1811, nullptr,
       "child 7: bad name (1811)"},
      {"INSERT INTO nowhere VALUES (1)", 1, nullptr,
       "child 7: no such table: nowhere (1)"},
  };
  for (const auto& c : kCases) {
    auto r = Wrap("child 7", (*conn)->Exec(ctx, c.sql));
    ASSERT_FALSE(r.has_value()) << c.sql;
    const core::Error& err = r.error();
    EXPECT_EQ(err.Message(), c.want_message) << c.sql;
    EXPECT_EQ(err.Is(core::ErrAlreadyExists),
              c.want_sentinel == &core::ErrAlreadyExists)
        << c.sql;
    EXPECT_EQ(err.Is(core::ErrInvalidRequest),
              c.want_sentinel == &core::ErrInvalidRequest)
        << c.sql;
    ASSERT_NE(err.As<SqliteError>(), nullptr) << c.sql;
    EXPECT_EQ(err.As<SqliteError>()->extended_code, c.want_code) << c.sql;
  }
}

TEST(WrapTest, OtherErrorsAndValues) {
  // The plain constraint code, as a connection may report it.
  core::Error plain = Wrap("jobs", SqliteFailure(19, 19, "constraint failed"));
  EXPECT_EQ(plain.Message(), "jobs: invalid request: constraint failed (19)");
  EXPECT_TRUE(plain.Is(core::ErrInvalidRequest));

  // A failure inside a transaction is still recognised.
  core::Error inner = core::WrapAs(
      SqliteFailure(19, 2067, "UNIQUE constraint failed: t.id"),
      "sqlite: statement 2: UNIQUE constraint failed: t.id (2067)");
  core::Error tx = Wrap("job x", inner);
  EXPECT_EQ(tx.Message(),
            "job x: already exists: sqlite: statement 2: UNIQUE constraint "
            "failed: t.id (2067)");
  EXPECT_TRUE(tx.Is(core::ErrAlreadyExists));
  // Wrapped again, it keeps one mapping.
  core::Error twice = Wrap("library", tx);
  EXPECT_EQ(twice.Message(), "library: " + tx.Message());
  EXPECT_TRUE(twice.Is(core::ErrAlreadyExists));

  // Errors that are not SQLite's only get the label, and keep their cause.
  core::Error gone = Wrap("document settings:app", core::ErrNotFound);
  EXPECT_EQ(gone.Message(), "document settings:app: not found");
  EXPECT_TRUE(gone.Is(core::ErrNotFound));

  // No error, nothing to wrap.
  core::Result<int> ok = 5;
  EXPECT_EQ(Wrap("x", ok).value_or(0), 5);
  core::Result<void> none;
  EXPECT_TRUE(Wrap("x", none).has_value());
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
