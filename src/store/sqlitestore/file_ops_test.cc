#include <gtest/gtest.h>

#include <filesystem>

#include "store/sqlitedb/conn.h"
#include "store/sqlitestore/sqlitestore.h"
#include "testutil/testutil.h"

namespace lumbra::store::sqlitestore {
namespace {

namespace fs = std::filesystem;

TEST(RewritePathsTest, RewritesTextColumnsAndJSON) {
  auto ctx = core::Context::Background();
  testutil::TempDir tmp;
  fs::path dir = tmp.Dir();
  std::string db = (dir / "x.db").string();
  {
    auto conn = *sqlitedb::Conn::Open(db, false);
    ASSERT_TRUE(conn->Exec(ctx,
                           "CREATE TABLE t (p TEXT, n INTEGER, any_col);"
                           "CREATE TABLE \"we\"\"ird\" (q TEXT)")
                    .has_value());
    for (const char* p : {"/a/old/x", "/a/old", "/a/older/y", "{\"p\":\"/a/old/j\"}"}) {
      ASSERT_TRUE(conn->Exec(ctx, "INSERT INTO t VALUES (?, 1, ?)", {p, p}).has_value());
    }
    ASSERT_TRUE(conn->Exec(ctx, "INSERT INTO \"we\"\"ird\" VALUES ('/a/old/z')").has_value());
    ASSERT_TRUE(conn->Close().has_value());
  }
  auto changed = RewritePaths(ctx, db, "/a/old/", "/b/new");
  ASSERT_TRUE(changed.has_value()) << changed.error().Message();
  EXPECT_EQ(*changed, 7);
  auto conn = *sqlitedb::Conn::Open(db, true);
  auto rows = *conn->Query(ctx, "SELECT p, any_col FROM t ORDER BY rowid");
  std::vector<std::string> want = {"/b/new/x", "/b/new", "/a/older/y",
                                   "{\"p\":\"/b/new/j\"}"};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::get<std::string>(rows.rows[i][0].data()), want[i]);
    EXPECT_EQ(std::get<std::string>(rows.rows[i][1].data()), want[i]);
  }
  auto weird = *conn->Query(ctx, "SELECT q FROM \"we\"\"ird\"");
  EXPECT_EQ(std::get<std::string>(weird.rows[0][0].data()), "/b/new/z");

  auto same = RewritePaths(ctx, db, "/a", "/a/");
  ASSERT_FALSE(same.has_value());
  EXPECT_EQ(same.error().Message(), "sqlitestore: RewritePaths needs two different folders");
  EXPECT_FALSE(CheckFile(ctx, (dir / "missing.db").string()).has_value());
  EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

}  // namespace
}  // namespace lumbra::store::sqlitestore
