// The SQLite build has what the schemas rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "core/timeutil.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/test_util.h"

namespace lumbra::store::sqlitedb {
namespace {

class FeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Conn::Open(dir_.Join("f.db"), false);
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    conn_ = std::move(*c);
  }
  Rows Query(std::string_view sql, const Args& args = {}) {
    auto r = conn_->Query(ctx_, sql, args);
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().Message());
    return r ? *r : Rows{};
  }
  void Exec(std::string_view sql, const Args& args = {}) {
    auto r = conn_->Exec(ctx_, sql, args);
    ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
  }

  dbtest::TempDir dir_;
  core::Context ctx_ = core::Context::Background();
  std::unique_ptr<Conn> conn_;
};

TEST_F(FeaturesTest, VersionIsAtLeast3_44) {
  std::string version =
      AsString(Query("SELECT sqlite_version()").rows.at(0).at(0));
  int major = 0, minor = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d", &major, &minor), 2)
      << version;
  EXPECT_TRUE(major > 3 || (major == 3 && minor >= 44)) << version;
}

TEST_F(FeaturesTest, ContentlessFTS5WithDeletes) {
  Exec(
      "CREATE VIRTUAL TABLE items_fts USING fts5(name, body, content = '', "
      "contentless_delete = 1, tokenize = 'unicode61 remove_diacritics 2')");
  Exec("INSERT INTO items_fts (rowid, name, body) VALUES (?, ?, ?), (?, ?, ?)",
       {17 * 16, "Café crème", "a note", 18 * 16 + 1, "other", "cafe au lait"});
  auto match = [&](std::string_view expr) {
    std::vector<int64_t> ids;
    for (const auto& row : Query("SELECT rowid FROM items_fts WHERE items_fts "
                                 "MATCH ? ORDER BY rowid",
                                 {expr})
                               .rows) {
      ids.push_back(AsInt(row.at(0)));
    }
    return ids;
  };
  EXPECT_EQ(match("cafe"), (std::vector<int64_t>{272, 289}));
  EXPECT_EQ(match("name:\"creme\""), (std::vector<int64_t>{272}));
  EXPECT_EQ(match("lai*"), (std::vector<int64_t>{289}));
  Exec("DELETE FROM items_fts WHERE rowid = ?", {272});
  EXPECT_EQ(match("cafe"), (std::vector<int64_t>{289}));
  auto ranked = Query(
      "SELECT rowid, bm25(items_fts, 10.0, 1.0) FROM items_fts WHERE items_fts "
      "MATCH 'cafe'");
  EXPECT_EQ(ranked.rows.size(), 1u);
}

TEST_F(FeaturesTest, JSONFunctions) {
  Exec("CREATE TABLE tags (item TEXT, name TEXT)");
  Exec(
      "INSERT INTO tags VALUES ('a', 'pear'), ('a', 'apple'), ('b', 'fig'), "
      "('a', 'quince')");
  auto rows = Query(
      "SELECT item, json_group_array(name ORDER BY name DESC) FROM tags "
      "GROUP BY item ORDER BY item");
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0][1], Value(R"(["quince","pear","apple"])"));
  EXPECT_EQ(rows.rows[1][1], Value(R"(["fig"])"));

  // Lists of ids reach a query as one JSON array text.
  auto in = Query(
      "SELECT count(*) FROM tags WHERE name IN (SELECT value FROM "
      "json_each(?))",
      {R"(["fig","pear","nope"])"});
  EXPECT_EQ(AsInt(in.rows.at(0).at(0)), 2);
  auto extract =
      Query("SELECT json_extract(?, '$.a[1]')", {R"({"a":[1,"two"]})"});
  EXPECT_EQ(extract.rows.at(0).at(0), Value("two"));
}

TEST_F(FeaturesTest, UnixEpochWithFractions) {
  auto rows = Query(
      "SELECT unixepoch('subsec'), typeof(unixepoch('subsec')), "
      "unixepoch('2024-01-02 03:04:05.678', 'subsec')");
  ASSERT_EQ(rows.rows.size(), 1u);
  double now_s = core::UnixMilli(std::chrono::system_clock::now()) / 1000.0;
  EXPECT_NEAR(AsFloat(rows.rows[0][0]), now_s, 60.0);
  EXPECT_EQ(rows.rows[0][1], Value("real"));
  EXPECT_DOUBLE_EQ(AsFloat(rows.rows[0][2]), 1704164645.678);
}

}  // namespace
}  // namespace lumbra::store::sqlitedb
