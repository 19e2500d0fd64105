#include "library/model/lists.h"
#include "library/model/lists_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/catalogue/item_rows.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/model/item_row_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using Ids = std::vector<std::string>;

Ids numbered(size_t n) {
  Ids out;
  for (size_t i = 0; i < n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "01HWLIST%018zu", i);
    out.push_back(buf);
  }
  return out;
}

TEST(ListsTest, JSONListIsOneArrayText) {
  EXPECT_EQ(jsonList(Ids{}), "[]");
  EXPECT_EQ(jsonList(std::vector<int64_t>{}), "[]");
  EXPECT_EQ(jsonList(Ids{"a", "b\"c", "<&>"}), R"(["a","b\"c","<&>"])");
  EXPECT_EQ(jsonList(std::vector<int64_t>{1, -2, 9007199254740993}),
            "[1,-2,9007199254740993]");
}

TEST(ListsTest, MarksAndInMarks) {
  EXPECT_EQ(marks(0), "");
  EXPECT_EQ(marks(1), "?");
  EXPECT_EQ(marks(3), "?,?,?");

  InList one = inMarks({"x"});
  EXPECT_EQ(one.marks, "(?)");
  EXPECT_EQ(one.args, (sqlitedb::Args{sqlitedb::Value("x")}));
  InList three = inMarks({"a", "b", "c"});
  EXPECT_EQ(three.marks, "(?,?,?)");
  EXPECT_EQ(three.args.size(), 3u);
  EXPECT_EQ(three.args[2], sqlitedb::Value("c"));
}

TEST(ListsTest, ChunksOfFiveHundred) {
  struct Case {
    size_t n;
    std::vector<size_t> sizes;
  };
  const Case kCases[] = {
      {0, {}},
      {1, {1}},
      {500, {500}},
      {501, {500, 1}},
      {1001, {500, 500, 1}},
      {1201, {500, 500, 201}},
  };
  for (const auto& c : kCases) {
    Ids ids = numbered(c.n);
    auto pieces = chunks(ids);
    std::vector<size_t> sizes;
    Ids joined;
    for (const auto& p : pieces) {
      sizes.push_back(p.size());
      joined.insert(joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.n;
    EXPECT_EQ(joined, ids) << "pieces keep the order";
  }
}

class ListsDBTest : public fixture::LibraryTest {};

// 1,201 ids reach SQLite as one argument of one statement.
TEST_F(ListsDBTest, ManyIdsInOneStatement) {
  Ids ids = numbered(1201);
  std::vector<Item> batch;
  for (const std::string& id : ids) {
    batch.push_back(plain(id));
    if (batch.size() == kInsertBatch) {
      auto st = insertItems(batch);
      exec(st.sql, st.args);
      batch.clear();
    }
  }
  auto st = insertItems(batch);
  exec(st.sql, st.args);

  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM items WHERE id IN " +
                         std::string(kJSONEach),
                     {jsonList(ids)}),
            1201);
  Ids asked = ids;
  asked.push_back("01HWNOSUCHITEM000000000000");
  auto items = ItemsByID(*lib_, fixture::kCtx, asked);
  ASSERT_TRUE(items) << items.error().Message();
  EXPECT_EQ(items->size(), 1201u);
}

}  // namespace
}  // namespace lumbra::library
