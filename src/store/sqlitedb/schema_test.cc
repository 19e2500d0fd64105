#include "store/sqlitedb/schema.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/open.h"
#include "store/sqlitedb/test_util.h"

namespace lumbra::store::sqlitedb {
namespace {

using core::Context;

struct HookCall {
  int64_t current, latest;
  bool operator==(const HookCall&) const = default;
};

class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto m = LoadMigrations(FileTree(TestMigrationFiles()), "migrations");
    ASSERT_TRUE(m.has_value()) << m.error().Message();
    migrations_ = *m;
  }

  // A hook that records its calls and answers `answer`.
  BeforeMigrate Recorder(core::Result<void> answer = {}) {
    return [this, answer](const Context&, Conn& conn, int64_t current,
                          int64_t latest) -> core::Result<void> {
      calls_.push_back({current, latest});
      // The hook sees the database as it was.
      auto v = UserVersion(ctx_, conn);
      EXPECT_EQ(v.value_or(-1), current);
      return answer;
    };
  }

  std::unique_ptr<Conn> MustOpen(const std::vector<Migration>& migrations,
                                 const BeforeMigrate& hook = {}) {
    auto c = OpenWith(ctx_, path_, migrations, hook);
    EXPECT_TRUE(c.has_value()) << c.error().Message();
    return c ? std::move(*c) : nullptr;
  }

  Value One(Conn& conn, std::string_view sql) {
    auto r = conn.Query(ctx_, sql);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().Message());
    if (!r || r->rows.empty() || r->rows[0].empty()) return Value();
    return r->rows[0][0];
  }

  std::vector<std::string> Tables(Conn& conn) {
    std::vector<std::string> names;
    auto r = conn.Query(
        ctx_,
        "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    EXPECT_TRUE(r.has_value());
    for (const auto& row : r->rows) names.push_back(AsString(row[0]));
    return names;
  }

  std::vector<Migration> First(size_t n) {
    return std::vector<Migration>(migrations_.begin(), migrations_.begin() + n);
  }

  dbtest::TempDir dir_;
  std::string path_ = dir_.Join("kov.db");
  Context ctx_ = Context::Background();
  std::vector<Migration> migrations_;
  std::vector<HookCall> calls_;
};

TEST_F(SchemaTest, NewDatabaseGetsEveryMigrationAndThePragmas) {
  auto conn = MustOpen(migrations_, Recorder());
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(UserVersion(ctx_, *conn).value_or(-1), 3);
  EXPECT_EQ(Tables(*conn),
            (std::vector<std::string>{"people", "pets", "renames"}));
  EXPECT_EQ(One(*conn, "PRAGMA journal_mode"), Value("wal"));
  EXPECT_EQ(One(*conn, "PRAGMA synchronous"), Value(1));
  EXPECT_EQ(One(*conn, "PRAGMA foreign_keys"), Value(1));
  EXPECT_EQ(One(*conn, "PRAGMA journal_size_limit"), Value(8388608));

  // The trigger of the first migration came through whole, and foreign keys
  // are enforced.
  ASSERT_TRUE(
      conn->Exec(ctx_, "INSERT INTO people (id, name) VALUES ('p1', 'Ann')")
          .has_value());
  ASSERT_TRUE(
      conn->Exec(ctx_, "UPDATE people SET name = 'Anna' WHERE id = 'p1'")
          .has_value());
  EXPECT_EQ(One(*conn, "SELECT old_name FROM renames"), Value("Ann"));
  EXPECT_FALSE(
      conn->Exec(ctx_,
                 "INSERT INTO pets (owner, name) VALUES ('nobody', 'Rex')")
          .has_value());
  EXPECT_TRUE(IntegrityCheck(ctx_, *conn).has_value());
}

TEST_F(SchemaTest, UpToDateDatabaseRunsNothing) {
  ASSERT_NE(MustOpen(migrations_), nullptr);
  // Running the first migration again would fail: its tables exist.
  auto again = MustOpen(migrations_, Recorder());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(UserVersion(ctx_, *again).value_or(-1), 3);
}

TEST_F(SchemaTest, OlderDatabaseIsUpgradedAfterTheHook) {
  auto old = MustOpen(First(1));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(UserVersion(ctx_, *old).value_or(-1), 1);
  ASSERT_TRUE(old->Close().has_value());

  auto conn = MustOpen(migrations_, Recorder());
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(calls_, (std::vector<HookCall>{{1, 3}}));
  EXPECT_EQ(UserVersion(ctx_, *conn).value_or(-1), 3);
  EXPECT_EQ(Tables(*conn),
            (std::vector<std::string>{"people", "pets", "renames"}));
}

TEST_F(SchemaTest, FailingHookStopsTheOpenAndChangesNothing) {
  ASSERT_TRUE(MustOpen(First(1))->Close().has_value());
  const core::Error refusal("no room for the copy");
  auto r = OpenWith(ctx_, path_, migrations_, Recorder(core::Fail(refusal)));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().SameAs(refusal));
  EXPECT_EQ(dbtest::OpenDescriptors(path_), 0);

  auto check = Conn::Open(path_, true);
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(UserVersion(ctx_, **check).value_or(-1), 1);
  EXPECT_EQ(Tables(**check), (std::vector<std::string>{"people", "renames"}));
}

TEST_F(SchemaTest, NewerDatabaseIsRefusedAndLeftUnchanged) {
  struct Case {
    const char* name;
    bool wal;
  };
  const Case kCases[] = {{"write-ahead log", true},
                         {"rollback journal", false}};
  for (const auto& c : kCases) {
    std::filesystem::remove(path_);
    {
      auto conn = Conn::Open(path_, false);
      ASSERT_TRUE(conn.has_value());
      if (c.wal) {
        ASSERT_TRUE(
            (*conn)->Query(ctx_, "PRAGMA journal_mode = WAL").has_value());
      }
      ASSERT_TRUE(
          (*conn)
              ->Exec(ctx_,
                     "CREATE TABLE future (x); INSERT INTO future VALUES (1); "
                     "PRAGMA user_version = 4")
              .has_value());
    }
    std::string before = dbtest::ReadFile(path_);
    ASSERT_FALSE(before.empty());

    auto r = OpenWith(ctx_, path_, migrations_, Recorder());
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_TRUE(core::Is(r.error(), core::ErrNewerVersion)) << c.name;
    EXPECT_EQ(r.error().Message(), "sqlitedb: " + path_ +
                                       " has schema version 4, newer than this "
                                       "app's 3: upgraded by a newer "
                                       "version of Lumbra (not supported)")
        << c.name;
    EXPECT_TRUE(calls_.empty()) << c.name;
    EXPECT_EQ(dbtest::OpenDescriptors(path_), 0) << c.name;
    EXPECT_TRUE(dbtest::ReadFile(path_) == before)
        << c.name << ": the file changed";
    EXPECT_FALSE(std::filesystem::exists(path_ + "-wal")) << c.name;

    // Migrate itself refuses it too, under the name it is given.
    auto conn = Conn::Open(path_, false);
    ASSERT_TRUE(conn.has_value());
    auto m = Migrate(ctx_, **conn, "lib", migrations_);
    ASSERT_FALSE(m.has_value());
    EXPECT_TRUE(core::Is(m.error(), core::ErrNewerVersion));
    EXPECT_TRUE(
        m.error().Message().starts_with("sqlitedb: lib has schema version 4, "))
        << m.error().Message();
    EXPECT_EQ(UserVersion(ctx_, **conn).value_or(-1), 4);
  }
}

TEST_F(SchemaTest, FailingMigrationLeavesNoTrace) {
  std::vector<Migration> bad = First(1);
  bad.push_back({2,
                 {"CREATE TABLE pets (id INTEGER PRIMARY KEY);",
                  "INSERT INTO missing (x) VALUES (1);"}});
  bad.push_back({3, {"CREATE TABLE never (x);"}});

  auto r = OpenWith(ctx_, path_, bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(
      r.error().Message(),
      "sqlitedb: " + path_ +
          ": migration 2: sqlite: statement 2: no such table: missing (1)");
  EXPECT_EQ(dbtest::OpenDescriptors(path_), 0);

  auto conn = Conn::Open(path_, false);
  ASSERT_TRUE(conn.has_value());
  // Migration 1 committed; nothing of 2, its version included; 3 never ran.
  EXPECT_EQ(UserVersion(ctx_, **conn).value_or(-1), 1);
  EXPECT_EQ(Tables(**conn), (std::vector<std::string>{"people", "renames"}));
  ASSERT_TRUE((*conn)->Close().has_value());

  // With the migration mended the database catches up.
  auto fixed = MustOpen(migrations_, Recorder());
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(calls_, (std::vector<HookCall>{{1, 3}}));
  EXPECT_EQ(UserVersion(ctx_, *fixed).value_or(-1), 3);
}

TEST_F(SchemaTest, IntegrityCheckJoinsEveryProblem) {
  auto conn = MustOpen(migrations_);
  ASSERT_NE(conn, nullptr);
  EXPECT_TRUE(IntegrityCheck(ctx_, *conn).has_value());
  // Make an index disagree with its table: each row is then reported.
  ASSERT_TRUE(conn->Exec(ctx_, R"(
    CREATE TABLE t (a, b);
    CREATE INDEX t_a ON t (a);
    INSERT INTO t VALUES (1, 10), (2, 20), (3, 30);
    PRAGMA writable_schema = ON;
    UPDATE sqlite_schema SET sql = 'CREATE INDEX t_a ON t (b)' WHERE name = 't_a';
    PRAGMA writable_schema = OFF;
  )")
                  .has_value());
  ASSERT_TRUE(conn->Close().has_value());
  auto broken = Conn::Open(path_, false);
  ASSERT_TRUE(broken.has_value());

  auto rows = (*broken)->Query(ctx_, "PRAGMA integrity_check");
  ASSERT_TRUE(rows.has_value());
  ASSERT_GE(rows->rows.size(), 2u);
  std::string want = "integrity check: ";
  for (size_t i = 0; i < rows->rows.size(); ++i) {
    want += (i > 0 ? "; " : "") + AsString(rows->rows[i][0]);
  }
  auto r = IntegrityCheck(ctx_, **broken);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), want);
}

TEST_F(SchemaTest, ReadersHaveTheirOwnCacheAndCannotWrite) {
  ASSERT_NE(MustOpen(migrations_), nullptr);
  struct Case {
    int64_t mib, want;
  };
  for (const Case& c : {Case{32, -32768}, Case{8, -8192}}) {
    auto reader = OpenReader(ctx_, path_, c.mib);
    ASSERT_TRUE(reader.has_value()) << reader.error().Message();
    EXPECT_EQ(One(**reader, "PRAGMA cache_size"), Value(c.want));
    EXPECT_EQ(UserVersion(ctx_, **reader).value_or(-1), 3);
    EXPECT_FALSE(
        (*reader)
            ->Exec(ctx_, "INSERT INTO people (id, name) VALUES ('x', 'y')")
            .has_value());
  }
  std::string missing = dir_.Join("none.db");
  auto r = OpenReader(ctx_, missing, 8);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(
      r.error().Message().starts_with("sqlitedb: reader: sqlite: open "))
      << r.error().Message();
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
