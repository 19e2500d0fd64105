#include "store/sqlitedb/conn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitedb/test_util.h"

namespace lumbra::store::sqlitedb {
namespace {

using core::Context;

class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Conn::Open(path_, false);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_->Query(ctx_, "PRAGMA journal_mode = WAL").has_value());
    ASSERT_TRUE(
        Exec("CREATE TABLE v (x); CREATE TABLE t (id INTEGER PRIMARY KEY, "
             "name TEXT UNIQUE, n INTEGER)"));
  }

  bool Exec(std::string_view sql, const Args& args = {}) {
    auto r = conn_->Exec(ctx_, sql, args);
    if (!r) ADD_FAILURE() << sql << ": " << r.error().Message();
    return r.has_value();
  }

  int64_t Count(std::string_view table) {
    auto r = conn_->Query(ctx_, "SELECT count(*) FROM " + std::string(table));
    if (!r) {
      ADD_FAILURE() << r.error().Message();
      return -1;
    }
    return AsInt(r->rows.at(0).at(0));
  }

  dbtest::TempDir dir_;
  std::string path_ = dir_.Join("test.db");
  Context ctx_ = Context::Background();
  std::unique_ptr<Conn> conn_;
};

const Value kValues[] = {
    Value(),
    int64_t{0},
    int64_t{-1},
    std::numeric_limits<int64_t>::max(),
    std::numeric_limits<int64_t>::min(),
    3.25,
    -1e-300,
    1.7976931348623157e308,
    "",
    "héllo, 世界",
    std::string("nul\0inside", 10),
    Bytes{},
    Bytes{0, 255, 0, 1},
    Bytes(100000, 0xab),
};

TEST_F(ConnTest, BoundValuesComeBackAsTheyWent) {
  for (const Value& v : kValues) {
    ASSERT_TRUE(Exec("INSERT INTO v (x) VALUES (?)", {v}));
    // Straight through a statement.
    auto direct = conn_->Query(ctx_, "SELECT ?", {v});
    ASSERT_TRUE(direct.has_value()) << direct.error().Message();
    EXPECT_EQ(direct->rows.at(0).at(0), v);
  }
  auto rows =
      conn_->Query(ctx_, "SELECT x, typeof(x) AS kind FROM v ORDER BY rowid");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  EXPECT_EQ(rows->columns, (std::vector<std::string>{"x", "kind"}));
  ASSERT_EQ(rows->rows.size(), std::size(kValues));
  const char* kKinds[] = {"null", "integer", "integer", "integer", "integer",
                          "real", "real",    "real",    "text",    "text",
                          "text", "blob",    "blob",    "blob"};
  for (size_t i = 0; i < std::size(kValues); ++i) {
    EXPECT_EQ(rows->rows[i][0], kValues[i]) << i;
    EXPECT_EQ(rows->rows[i][1], Value(kKinds[i])) << i;
  }
}

TEST_F(ConnTest, TypedReadsConvertLikeTheHelpers) {
  size_t i = 0;
  for (const Value& v : kValues)
    ASSERT_TRUE(Exec("INSERT INTO v (x) VALUES (?)", {v}));
  ASSERT_TRUE(
      Exec("INSERT INTO v (x) VALUES ('12abc'), (3.9), (-3.9), ('2.5'), "
           "(1234567.0)"));
  std::vector<Value> all(std::begin(kValues), std::end(kValues));
  for (Value extra : {Value("12abc"), Value(3.9), Value(-3.9), Value("2.5"),
                      Value(1234567.0)}) {
    all.push_back(extra);
  }
  auto r = conn_->QueryEach(
      ctx_, "SELECT x FROM v ORDER BY rowid", {},
      [&](const Row& row) -> core::Result<void> {
        const Value& want = all.at(i++);
        EXPECT_EQ(row.ColumnCount(), 1);
        EXPECT_EQ(row.ColumnName(0), "x");
        EXPECT_EQ(row.Get(0), want);
        EXPECT_EQ(row.IsNull(0), want.IsNull());
        EXPECT_EQ(row.Int(0), AsInt(want)) << DebugString(want);
        EXPECT_EQ(row.Float(0), AsFloat(want)) << DebugString(want);
        EXPECT_EQ(row.Text(0), AsString(want)) << DebugString(want);
        EXPECT_EQ(row.Blob(0), AsBytes(want)) << DebugString(want);
        return {};
      });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(i, all.size());
}

TEST_F(ConnTest, QueryEachStopsAtTheCallbacksError) {
  ASSERT_TRUE(Exec("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')"));
  int seen = 0;
  auto r = conn_->QueryEach(ctx_, "SELECT name FROM t", {},
                            [&](const Row&) -> core::Result<void> {
                              if (++seen == 2) return core::Fail("enough");
                              return {};
                            });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "enough");
  EXPECT_EQ(seen, 2);
  // An exception of the callback comes back as an error.
  r = conn_->QueryEach(ctx_, "SELECT name FROM t", {},
                       [&](const Row&) -> core::Result<void> {
                         throw std::runtime_error("thrown");
                       });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "sqlite: query: thrown");
  EXPECT_EQ(Count("t"), 3);
}

TEST_F(ConnTest, ExecReportsChangesAndLastInsertID) {
  auto r =
      conn_->Exec(ctx_, "INSERT INTO t (id, name) VALUES (?, ?)", {41, "a"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->changes, 1);
  EXPECT_EQ(r->last_insert_id, 41);
  r = conn_->Exec(
      ctx_, "INSERT INTO t (name) VALUES (?); INSERT INTO t (name) VALUES (?);",
      {"b", "c"});
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->changes, 2);
  EXPECT_EQ(r->last_insert_id, 43);
  r = conn_->Exec(ctx_, "UPDATE t SET n = 1");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->changes, 3);
  // A statement that changes nothing does not report the count before it.
  r = conn_->Exec(ctx_, "SELECT * FROM t");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->changes, 0);
  r = conn_->Exec(ctx_, "-- nothing to run\n;");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->changes, 0);
}

TEST_F(ConnTest, WrongArgumentCountsAreRefusedBeforeRunning) {
  struct Case {
    std::string sql;
    Args args;
    std::string want;
  };
  const Case kCases[] = {
      {"INSERT INTO t (name) VALUES (?)",
       {},
       "sqlite: expected 1 arguments, got 0"},
      {"INSERT INTO t (name) VALUES (?)",
       {"a", "b"},
       "sqlite: expected 1 arguments, got 2"},
      {"INSERT INTO t (name) VALUES ('x')",
       {"a"},
       "sqlite: expected 0 arguments, got 1"},
      {"INSERT INTO t (name, n) VALUES (?, ?2)",
       {"a"},
       "sqlite: expected 2 arguments, got 1"},
  };
  for (const auto& c : kCases) {
    auto r = conn_->Exec(ctx_, c.sql, c.args);
    ASSERT_FALSE(r.has_value()) << c.sql;
    EXPECT_EQ(r.error().Message(), c.want) << c.sql;
    auto q = conn_->Query(ctx_, c.sql, c.args);
    ASSERT_FALSE(q.has_value()) << c.sql;
    EXPECT_EQ(q.error().Message(), c.want) << c.sql;
  }
  EXPECT_EQ(Count("t"), 0);
}

TEST_F(ConnTest, QueryTakesOneStatement) {
  auto r = conn_->Query(ctx_, "INSERT INTO t (name) VALUES ('a'); SELECT 1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "sqlite: a query must be one statement");
  EXPECT_EQ(Count("t"), 0);
  // A trailing ";" and comments are not a second statement.
  EXPECT_TRUE(
      conn_->Query(ctx_, "SELECT 1; -- done\n /* really */ ;").has_value());
}

TEST_F(ConnTest, FailuresCarryTheirCodes) {
  auto r = conn_->Exec(ctx_, "INSERT INTO nowhere VALUES (1)");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "no such table: nowhere (1)");
  const SqliteError* e = r.error().As<SqliteError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 1);
  EXPECT_EQ(e->extended_code, 1);
  EXPECT_EQ(e->message, "no such table: nowhere");

  ASSERT_TRUE(Exec("INSERT INTO t (name) VALUES ('a')"));
  r = conn_->Exec(ctx_, "INSERT INTO t (name) VALUES ('a')");
  ASSERT_FALSE(r.has_value());
  e = r.error().As<SqliteError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, 19);
  EXPECT_EQ(e->extended_code, 2067);
  // Double quotes name columns only: a misspelt column is not a string.
  r = conn_->Exec(ctx_, "SELECT \"nme\" FROM t");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "no such column: \"nme\" - should this be a string literal in "
            "single-quotes? (1)");
}

TEST_F(ConnTest, ReadOnlyConnectionsCannotWrite) {
  ASSERT_TRUE(Exec("INSERT INTO t (name) VALUES ('a')"));
  auto ro = Conn::Open(path_, true);
  ASSERT_TRUE(ro.has_value()) << ro.error().Message();
  EXPECT_TRUE((*ro)->ReadOnly());
  const char* kWrites[] = {
      "INSERT INTO t (name) VALUES ('b')",
      "UPDATE t SET n = 2",
      "DELETE FROM t",
      "CREATE TABLE u (x)",
      "PRAGMA user_version = 9",
  };
  for (const char* sql : kWrites) {
    auto r = (*ro)->Exec(ctx_, sql);
    ASSERT_FALSE(r.has_value()) << sql;
    const SqliteError* e = r.error().As<SqliteError>();
    ASSERT_NE(e, nullptr) << sql;
    EXPECT_EQ(e->code, 8) << sql << ": "
                          << r.error().Message();  // SQLITE_READONLY
  }
  auto rows = (*ro)->Query(ctx_, "SELECT name FROM t");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->rows.size(), 1u);
  auto version = (*ro)->Query(ctx_, "PRAGMA user_version");
  EXPECT_EQ(AsInt(version->rows.at(0).at(0)), 0);

  // A read-only open does not make the file.
  std::string missing = dir_.Join("missing.db");
  auto none = Conn::Open(missing, true);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(
      none.error().Message().starts_with("sqlite: open " + missing + ": "))
      << none.error().Message();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(core::Is(Conn::Open("", false).error(), core::ErrInvalidRequest));
}

TEST_F(ConnTest, TransactionRollsBackAtTheFailingStatement) {
  ASSERT_TRUE(Exec("INSERT INTO t (name) VALUES ('taken')"));
  auto r = conn_->Transaction(
      ctx_, {
                {"INSERT INTO t (name) VALUES (?)", {"a"}},
                {"UPDATE t SET n = 5", {}},
                {"INSERT INTO t (name) VALUES (?)", {"taken"}},
                {"INSERT INTO t (name) VALUES (?)", {"c"}},
            });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "sqlite: statement 3: UNIQUE constraint failed: t.name (2067)");
  ASSERT_NE(r.error().As<SqliteError>(), nullptr);
  EXPECT_EQ(r.error().As<SqliteError>()->extended_code, 2067);
  auto rows = conn_->Query(ctx_, "SELECT name, n FROM t");
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->rows, (std::vector<std::vector<Value>>{{"taken", Value()}}));

  auto ok = conn_->Transaction(
      ctx_, {
                {"INSERT INTO t (id, name) VALUES (?, ?)", {10, "a"}},
                {"INSERT INTO t (id, name) VALUES (?, ?)", {11, "b"}},
                {"UPDATE t SET n = ?", {7}},
            });
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  ASSERT_EQ(ok->size(), 3u);
  EXPECT_EQ((*ok)[0].changes, 1);
  EXPECT_EQ((*ok)[0].last_insert_id, 10);
  EXPECT_EQ((*ok)[1].last_insert_id, 11);
  EXPECT_EQ((*ok)[2].changes, 3);
  EXPECT_EQ(Count("t"), 3);
}

TEST_F(ConnTest, InTransactionCommitsOrRollsBack) {
  // Success commits, reads inside see the writes.
  auto r = conn_->InTransaction(ctx_, [](Tx& tx) -> core::Result<void> {
    if (auto e = tx.Exec("INSERT INTO t (name) VALUES (?)", {"a"}); !e)
      return core::Fail(e.error());
    auto rows = tx.Query("SELECT count(*) FROM t");
    if (!rows) return core::Fail(rows.error());
    EXPECT_EQ(AsInt(rows->rows[0][0]), 1);
    return {};
  });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Count("t"), 1);

  struct Case {
    const char* name;
    std::function<core::Result<void>(Tx&)> fail;
    std::string want;
  };
  const Case kCases[] = {
      {"an error",
       [](Tx&) -> core::Result<void> { return core::Fail("no thanks"); },
       "no thanks"},
      {"an exception",
       [](Tx&) -> core::Result<void> { throw std::runtime_error("boom"); },
       "sqlite: transaction: boom"},
      {"a failing statement",
       [](Tx& tx) -> core::Result<void> {
         auto e = tx.Exec("INSERT INTO t (name) VALUES ('a')");
         if (!e) return core::Fail(e.error());
         return {};
       },
       "UNIQUE constraint failed: t.name (2067)"},
  };
  for (const auto& c : kCases) {
    auto got = conn_->InTransaction(ctx_, [&](Tx& tx) -> core::Result<void> {
      if (auto e = tx.Exec("INSERT INTO t (name) VALUES (?)", {"b"}); !e)
        return core::Fail(e.error());
      if (auto e = tx.Exec("UPDATE t SET n = 9"); !e)
        return core::Fail(e.error());
      return c.fail(tx);
    });
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
    auto rows = conn_->Query(ctx_, "SELECT name, n FROM t");
    ASSERT_TRUE(rows.has_value()) << c.name;
    EXPECT_EQ(rows->rows, (std::vector<std::vector<Value>>{{"a", Value()}}))
        << c.name;
  }
}

TEST_F(ConnTest, EncloseCommitsFnAndLastTogether) {
  // A second connection sees nothing until the enclosing commit.
  auto other = Conn::Open(path_, true);
  ASSERT_TRUE(other.has_value()) << other.error().Message();
  auto outside = [&] {
    auto r = (*other)->Query(ctx_, "SELECT count(*) FROM t");
    return r ? AsInt(r->rows.at(0).at(0)) : -1;
  };
  int64_t seen_inside = -1;
  auto r = conn_->Enclose(
      ctx_,
      [&]() -> core::Result<void> {
        auto tx = conn_->InTransaction(ctx_, [](Tx& tx) -> core::Result<void> {
          auto r = tx.Exec("INSERT INTO t (name) VALUES ('a')");
          if (!r) return core::Fail(r.error());
          return {};
        });
        if (!tx) return tx;
        // A failing inner transaction is undone alone.
        auto bad = conn_->InTransaction(ctx_, [](Tx& tx) -> core::Result<void> {
          (void)tx.Exec("INSERT INTO t (name) VALUES ('b')");
          return core::Fail("no");
        });
        EXPECT_FALSE(bad.has_value());
        seen_inside = outside();
        auto e = conn_->Exec(ctx_, "INSERT INTO t (name) VALUES ('c')");
        if (!e) return core::Fail(e.error());
        return {};
      },
      [](Tx& tx) -> core::Result<void> {
        auto r = tx.Exec("INSERT INTO v (x) VALUES ('intent')");
        if (!r) return core::Fail(r.error());
        return {};
      });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(seen_inside, 0);
  EXPECT_EQ(outside(), 2);
  EXPECT_EQ(Count("v"), 1);
}

TEST_F(ConnTest, EncloseKeepsWhatAFailingFnWroteAndSkipsLast) {
  auto r = conn_->Enclose(
      ctx_,
      [&]() -> core::Result<void> {
        auto e = conn_->Exec(ctx_, "INSERT INTO t (name) VALUES ('a')");
        if (!e) return core::Fail(e.error());
        return core::Fail("later step failed");
      },
      [](Tx& tx) -> core::Result<void> {
        (void)tx.Exec("INSERT INTO v (x) VALUES (1)");
        return {};
      });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "later step failed");
  EXPECT_EQ(Count("t"), 1);
  EXPECT_EQ(Count("v"), 0);

  // A failing `last` is undone alone; fn's work is committed.
  r = conn_->Enclose(
      ctx_,
      [&]() -> core::Result<void> {
        auto e = conn_->Exec(ctx_, "INSERT INTO t (name) VALUES ('b')");
        if (!e) return core::Fail(e.error());
        return {};
      },
      [](Tx& tx) -> core::Result<void> {
        (void)tx.Exec("INSERT INTO v (x) VALUES (2)");
        return core::Fail("intent failed");
      });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Count("t"), 2);
  EXPECT_EQ(Count("v"), 0);
}

TEST_F(ConnTest, TheHoldingThreadIsRefusedInsteadOfWaitingForItself) {
  auto r = conn_->InTransaction(ctx_, [&](Tx&) -> core::Result<void> {
    auto inner = conn_->Query(ctx_, "SELECT 1");
    EXPECT_FALSE(inner.has_value());
    if (!inner) {
      EXPECT_EQ(inner.error().Message(),
                "sqlite: the connection is in use by this thread");
    }
    return {};
  });
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(conn_->Query(ctx_, "SELECT 1").has_value());
}

TEST_F(ConnTest, StatementsRunAgainStayCorrect) {
  // The same text run many times, nested inside itself, and after the
  // schema changed under it.
  std::vector<Statement> batch;
  for (int i = 0; i < 500; ++i)
    batch.push_back({"INSERT INTO t (id, n) VALUES (?, ?)", {i + 1, i * 2}});
  ASSERT_TRUE(conn_->Transaction(ctx_, batch).has_value());
  auto sum = conn_->Query(ctx_, "SELECT sum(n), count(*) FROM t");
  EXPECT_EQ(sum->rows[0], (std::vector<Value>{int64_t{249500}, int64_t{500}}));

  const std::string q = "SELECT n FROM t WHERE id = ?";
  int64_t total = 0;
  auto r = conn_->InTransaction(ctx_, [&](Tx& tx) -> core::Result<void> {
    return tx.QueryEach(q, {1}, [&](const Row& outer) -> core::Result<void> {
      EXPECT_EQ(outer.Int(0), 0);
      auto inner = tx.Query(q, {3});
      if (!inner) return core::Fail(inner.error());
      total = AsInt(inner->rows.at(0).at(0));
      return {};
    });
  });
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(total, 4);

  const std::string all = "SELECT * FROM t WHERE id = 1";
  EXPECT_EQ(conn_->Query(ctx_, all)->columns.size(), 3u);
  ASSERT_TRUE(Exec("ALTER TABLE t ADD COLUMN extra TEXT DEFAULT 'x'"));
  auto after = conn_->Query(ctx_, all);
  ASSERT_TRUE(after.has_value()) << after.error().Message();
  EXPECT_EQ(after->columns.size(), 4u);
  EXPECT_EQ(after->rows.at(0).at(3), Value("x"));
}

TEST_F(ConnTest, ClosedConnectionsRefuseWork) {
  ASSERT_TRUE(conn_->Close().has_value());
  ASSERT_TRUE(conn_->Close().has_value());
  EXPECT_EQ(dbtest::OpenDescriptors(path_), 0);
  auto q = conn_->Query(ctx_, "SELECT 1");
  ASSERT_FALSE(q.has_value());
  EXPECT_TRUE(core::Is(q.error(), ErrClosed));
  EXPECT_TRUE(core::Is(conn_->Exec(ctx_, "SELECT 1").error(), ErrClosed));
  EXPECT_TRUE(core::Is(conn_->Transaction(ctx_, {{"SELECT 1", {}}}).error(),
                       ErrClosed));
}

TEST_F(ConnTest, ContextsStopWork) {
  auto [cancelled, cancel] = core::WithCancel(ctx_);
  cancel();
  auto r = conn_->Exec(cancelled, "INSERT INTO t (name) VALUES ('a')");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
  EXPECT_EQ(Count("t"), 0);

  // A running statement is interrupted when its deadline passes, and a
  // transaction around it leaves nothing behind.
  const char* kEndless =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
      "SELECT count(*) FROM c";
  auto [timed, stop] = core::WithTimeout(ctx_, std::chrono::milliseconds(50));
  auto q = conn_->Query(timed, kEndless);
  ASSERT_FALSE(q.has_value());
  EXPECT_TRUE(core::Is(q.error(), core::ErrDeadlineExceeded))
      << q.error().Message();

  auto [timed2, stop2] = core::WithTimeout(ctx_, std::chrono::milliseconds(50));
  auto t = conn_->Transaction(
      timed2, {{"INSERT INTO t (name) VALUES ('a')", {}}, {kEndless, {}}});
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(core::Is(t.error(), core::ErrDeadlineExceeded))
      << t.error().Message();
  EXPECT_EQ(Count("t"), 0);
  stop();
  stop2();
}

TEST_F(ConnTest, SharedByThreadsOneOperationAtATime) {
  ASSERT_TRUE(Exec("INSERT INTO t (id, n) VALUES (1, 0)"));
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int j = 0; j < kRounds; ++j) {
        EXPECT_TRUE(
            conn_->Exec(ctx_, "INSERT INTO v (x) VALUES (?)", {i * 1000 + j})
                .has_value());
        // A read and a write that must not interleave with another thread's.
        auto r = conn_->InTransaction(ctx_, [](Tx& tx) -> core::Result<void> {
          auto rows = tx.Query("SELECT n FROM t WHERE id = 1");
          if (!rows) return core::Fail(rows.error());
          auto w = tx.Exec("UPDATE t SET n = ? WHERE id = 1",
                           {AsInt(rows->rows[0][0]) + 1});
          if (!w) return core::Fail(w.error());
          return {};
        });
        EXPECT_TRUE(r.has_value());
      }
    });
  }
  threads.clear();
  EXPECT_EQ(Count("v"), kThreads * kRounds);
  auto n = conn_->Query(ctx_, "SELECT n FROM t WHERE id = 1");
  EXPECT_EQ(AsInt(n->rows.at(0).at(0)), kThreads * kRounds);
}

TEST_F(ConnTest, ReadersSeeTheLastCommittedState) {
  ASSERT_TRUE(Exec("INSERT INTO t (name) VALUES ('a')"));
  auto reader = Conn::Open(path_, true);
  ASSERT_TRUE(reader.has_value()) << reader.error().Message();
  auto count = [&] {
    auto r = (*reader)->Query(ctx_, "SELECT count(*) FROM t");
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    return r ? AsInt(r->rows.at(0).at(0)) : -1;
  };
  auto r = conn_->InTransaction(ctx_, [&](Tx& tx) -> core::Result<void> {
    auto w = tx.Exec("INSERT INTO t (name) VALUES ('b')");
    if (!w) return core::Fail(w.error());
    EXPECT_EQ(count(), 1);  // not yet committed
    return {};
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(count(), 2);
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
