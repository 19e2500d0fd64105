#include "search/fine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "search/vecbytes.h"

namespace lumbra::search {
namespace {

using store::sqlitedb::Bytes;
using store::sqlitedb::Value;

// A database that records its queries and answers with fixed rows or an
// error.
class FakeDB : public DB {
 public:
  core::Result<std::vector<DBRow>> Rows(const core::Context&,
                                        std::string_view query,
                                        const store::sqlitedb::Args&) override {
    queries.emplace_back(query);
    if (fail) return core::Fail(*fail);
    return rows;
  }
  std::vector<std::string> queries;
  std::vector<DBRow> rows;
  std::optional<core::Error> fail;
};

Bytes Halves(const std::vector<float>& v) { return EncodeF16(v); }

Index ThreeSegments() {
  Index index = NewIndex(2, Storage::kInt8, 3);
  std::vector<int8_t> codes = {1, 1};
  for (int64_t seg : {11, 22, 33}) {
    index.AppendI8(seg, 1, Modality::kText, true, codes, 1);
  }
  return index;
}

TEST(FineTest, ReadsTheVectorsOfTheListedRows) {
  Index index = ThreeSegments();
  FakeDB db;
  db.rows = {{int64_t{33}, Halves({1, 2, 3})}, {int64_t{11}, Halves({-1, 0.5f, 4})}};
  Fine fine = FineFromDB(index, db, "seg_id", "vec", "segment_vec768", "f16");
  std::vector<float> a(3, 9), b(3, 9), c(3, 9);
  std::vector<std::span<float>> dst = {a, b, c};
  std::vector<int32_t> rows = {0, 2, 1};
  ASSERT_TRUE(fine(core::Context::Background(), rows, dst));
  ASSERT_EQ(db.queries.size(), 1u);
  EXPECT_EQ(db.queries[0],
            "SELECT seg_id, vec FROM segment_vec768 WHERE seg_id IN (11,33,22)");
  EXPECT_EQ(a, (std::vector<float>{-1, 0.5f, 4}));
  EXPECT_EQ(b, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(c, (std::vector<float>(3, 9)));  // no row: left as it was
}

TEST(FineTest, EmptyListRunsNoQuery) {
  Index index = ThreeSegments();
  FakeDB db;
  Fine fine = FineFromDB(index, db, "seg_id", "vec", "segment_vec768", "f16");
  ASSERT_TRUE(fine(core::Context::Background(), {}, {}));
  EXPECT_TRUE(db.queries.empty());
}

TEST(FineTest, Failures) {
  Index index = ThreeSegments();
  struct Case {
    const char* name;
    std::vector<DBRow> rows;
    std::string want;
  };
  const Case kCases[] = {
      {"an id not asked for", {{int64_t{22}, Halves({1, 2, 3})}},
       "search: bad vec768 for segment 22"},
      {"too few bytes", {{int64_t{11}, Bytes(5)}},
       "search: bad vec768 for segment 11"},
      {"not bytes", {{int64_t{11}, Value()}},
       "search: bad vec768 for segment 11"},
  };
  for (const auto& c : kCases) {
    FakeDB db;
    db.rows = c.rows;
    Fine fine = FineFromDB(index, db, "seg_id", "vec", "segment_vec768", "f16");
    std::vector<float> a(3);
    std::vector<std::span<float>> dst = {a};
    std::vector<int32_t> rows = {0};
    auto r = fine(core::Context::Background(), rows, dst);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want) << c.name;
  }

  FakeDB broken;
  broken.fail = core::Error("database is locked");
  Fine fine = FineFromDB(index, broken, "seg_id", "vec", "segment_vec768", "f16");
  std::vector<float> a(3);
  std::vector<std::span<float>> dst = {a};
  std::vector<int32_t> rows = {0};
  auto r = fine(core::Context::Background(), rows, dst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "database is locked");
}

// The coarse form reads back through the same reader.
TEST(FineTest, ReadsTheInt8Form) {
  Index index = ThreeSegments();
  FakeDB db;
  db.rows = {{int64_t{22}, Bytes{0x00, 0x00, 0x00, 0x40, 0x03, 0xFE}}};
  Fine fine = FineFromDB(index, db, "id", "vec256", "segments", "i8");
  std::vector<float> a(2);
  std::vector<std::span<float>> dst = {a};
  std::vector<int32_t> rows = {1};
  ASSERT_TRUE(fine(core::Context::Background(), rows, dst));
  EXPECT_EQ(a, (std::vector<float>{6, -4}));
}

}  // namespace
}  // namespace lumbra::search
