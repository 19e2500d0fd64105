#include "search/index_load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumbra::search {
namespace {

using store::sqlitedb::Bytes;
using store::sqlitedb::Value;

constexpr int kLoadDim = 4;

// A segments table in memory that answers the loader's statements: the
// count, the paged row query (its last argument the id to start after, its
// LIMIT the page size) and the one-query form. It records every statement
// with its arguments.
class TableDB : public DB {
 public:
  struct Call {
    std::string sql;
    store::sqlitedb::Args args;
  };

  core::Result<DBRows> Rows(const core::Context&, std::string_view sql,
                            const store::sqlitedb::Args& args) override {
    calls.push_back({std::string(sql), args});
    if (fail_at && calls.size() == *fail_at) {
      return core::Fail("database is locked");
    }
    if (sql.starts_with("SELECT count(*)")) {
      return DBRows{{Value(static_cast<int64_t>(rows.size()))}};
    }
    size_t limit = rows.size();
    int64_t after = INT64_MIN;
    if (auto at = sql.find(" LIMIT "); at != std::string_view::npos) {
      limit = std::stoul(std::string(sql.substr(at + 7)));
      after = std::get<int64_t>(args.back().data());
    }
    DBRows out;
    for (const DBRow& row : rows) {
      if (out.size() == limit) break;
      if (std::get<int64_t>(row[0].data()) > after) out.push_back(row);
    }
    return out;
  }

  // Adds a row with segment id seg of item seg / 10 whose codes are all
  // seg % 100.
  void add(int64_t seg) {
    Bytes vec = {0x00, 0x00, 0x80, 0x3F};  // scale 1
    vec.resize(4 + kLoadDim, static_cast<uint8_t>(seg % 100));
    rows.push_back({Value(seg), Value(seg / 10), Value(int64_t{1}),
                    Value(int64_t{seg % 2}), Value(vec)});
  }

  // The number of row queries run (everything but the count).
  size_t rowQueries() const {
    return static_cast<size_t>(
        std::count_if(calls.begin(), calls.end(), [](const Call& c) {
          return !c.sql.starts_with("SELECT count(*)");
        }));
  }

  DBRows rows;
  std::vector<Call> calls;
  std::optional<size_t> fail_at;
};

core::Context loadCtx() { return core::Context::Background(); }

TEST(IndexLoadTest, FortyThousandRowsInPagesOfTwentyThousand) {
  TableDB db;
  for (int64_t seg = 1; seg <= 40000; ++seg) db.add(seg);
  auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 20000, "", {});
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->Rows(), 40000u);
  EXPECT_EQ(index->Seg(0), 1);
  EXPECT_EQ(index->Seg(39999), 40000);

  // Three page queries, the last coming back empty, each starting after the
  // last id of the one before.
  ASSERT_EQ(db.calls.size(), 4u);
  EXPECT_EQ(db.rowQueries(), 3u);
  EXPECT_EQ(db.calls[0].sql,
            "SELECT count(*) FROM segments WHERE vec256 IS NOT NULL");
  const std::string page =
      "SELECT id, item_rid, modality, sets_scale, vec256 FROM segments WHERE "
      "vec256 IS NOT NULL AND id > ? ORDER BY id LIMIT 20000";
  const int64_t after[] = {INT64_MIN, 20000, 40000};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(db.calls[i + 1].sql, page);
    ASSERT_EQ(db.calls[i + 1].args.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(db.calls[i + 1].args[0].data()), after[i]);
  }
}

TEST(IndexLoadTest, RowsKeepTheirStoredRecords) {
  TableDB db;
  for (int64_t seg : {13, 27, 40}) db.add(seg);
  auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 2, "", {});
  ASSERT_TRUE(index) << index.error().Message();
  ASSERT_EQ(index->Rows(), 3u);
  EXPECT_EQ(db.rowQueries(), 3u);  // 2 rows, 1 row, none
  EXPECT_EQ(index->Seg(1), 27);
  EXPECT_EQ(index->Item(1), 2u);
  EXPECT_EQ(index->Mod(1), Modality::kText);
  EXPECT_TRUE(index->SetsScale(1));
  EXPECT_FALSE(index->SetsScale(2));
  EXPECT_EQ(index->Coarse().RowScale(1), 1.0f);
  EXPECT_EQ(index->Coarse().Codes(1)[3], 27);
}

// An empty table: a count of 0, one page query with nothing in it, and an
// empty index with room for 256 rows before its lists copy.
TEST(IndexLoadTest, EmptyTableLeavesRoomFor256Rows) {
  TableDB db;
  auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 20000, "", {});
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->Rows(), 0u);
  EXPECT_EQ(db.rowQueries(), 1u);

  Index next = index->Next();
  std::vector<int8_t> codes(kLoadDim, 1);
  for (int64_t seg = 1; seg <= 256; ++seg) {
    next.AppendI8(seg, 1, Modality::kImage, true, codes, 1);
  }
  EXPECT_TRUE(next.Coarse().SharesWith(index->Coarse()));
  next.AppendI8(257, 1, Modality::kImage, true, codes, 1);
  EXPECT_FALSE(next.Coarse().SharesWith(index->Coarse()));
}

// The condition and its arguments reach both statements; one query without
// paging orders by id.
TEST(IndexLoadTest, ConditionAndOneQuery) {
  TableDB db;
  db.add(5);
  auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 0, "fp IN (?)",
                              {Value(int64_t{3})});
  ASSERT_TRUE(index) << index.error().Message();
  EXPECT_EQ(index->Rows(), 1u);
  ASSERT_EQ(db.calls.size(), 2u);
  EXPECT_EQ(db.calls[0].sql,
            "SELECT count(*) FROM segments WHERE vec256 IS NOT NULL AND fp IN "
            "(?)");
  EXPECT_EQ(db.calls[1].sql,
            "SELECT id, item_rid, modality, sets_scale, vec256 FROM segments "
            "WHERE vec256 IS NOT NULL AND fp IN (?) ORDER BY id");
  for (const auto& call : db.calls) {
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(std::get<int64_t>(call.args[0].data()), 3);
  }
}

TEST(IndexLoadTest, FailuresEndTheLoad) {
  {
    TableDB db;
    db.add(1);
    db.fail_at = 3;  // the second page
    auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 1, "", {});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().Message(), "database is locked");
  }
  {
    TableDB db;
    db.add(1);
    db.rows.push_back({Value(int64_t{2}), Value(int64_t{0}), Value(int64_t{1}),
                       Value(int64_t{1}), Value()});
    auto index = LoadIndexWhere(loadCtx(), db, kLoadDim, 20000, "", {});
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().Message(), "search: segment 2: vec256 of 0 bytes");
  }
}

TEST(IndexLoadTest, ScalarReadsTheFirstInteger) {
  struct Case {
    DBRows rows;
    int64_t want;
  };
  const Case kCases[] = {
      {{}, 0},
      {{{}}, 0},
      {{{Value(int64_t{7}), Value(int64_t{9})}, {Value(int64_t{8})}}, 7},
      {{{Value("7")}}, 0},
      {{{Value()}}, 0},
  };
  for (const auto& c : kCases) {
    class Fixed : public DB {
     public:
      explicit Fixed(DBRows rows) : rows_(std::move(rows)) {}
      core::Result<DBRows> Rows(const core::Context&, std::string_view,
                                const store::sqlitedb::Args&) override {
        return rows_;
      }

     private:
      DBRows rows_;
    } db(c.rows);
    auto n = scalar(loadCtx(), db, "SELECT 1", {});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.want);
  }
}

}  // namespace
}  // namespace lumbra::search
