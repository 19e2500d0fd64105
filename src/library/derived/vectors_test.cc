#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "library/derived/vectors_internal.h"
#include "library/ingest/pairs.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/upkeep/trash.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;

class VectorsTest : public fixture::LibraryTest {
 protected:
  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?",
                    {sqlitedb::Value(id)});
  }

  std::set<uint32_t> takeDirty() {
    Vectors& v = internal::Indexes(*lib_).vec;
    std::lock_guard lock(v.mu);
    return std::exchange(v.dirty, {});
  }
};

TEST_F(VectorsTest, ChangedNarrowsRowIdsTo32Bits) {
  Vectors v;
  v.changed({7, (int64_t{1} << 32) + 5, 7});
  EXPECT_EQ(v.dirty, (std::set<uint32_t>{5, 7}));
}

TEST_F(VectorsTest, PurgedItemsLeaveTheIndex) {
  insert(plain("A"));
  insert(plain("B"));
  insert(plain("C"));
  const std::set<uint32_t> want = {uint32_t(rid("A")), uint32_t(rid("C"))};
  auto r = DeleteItems(*lib_, kCtx, {"A", "C"});
  ASSERT_FALSE(r.Err) << r.Err->Message();
  ASSERT_EQ(r.Count, 2);
  EXPECT_EQ(takeDirty(), want);
}

TEST_F(VectorsTest, APairedMotionItemLeavesTheIndex) {
  Item still = plain("S");
  still.FileName = still.RelPath = "IMG_1.jpg";
  still.Ext = "jpg";
  Item motion = plain("M");
  motion.Kind = "video";
  motion.FileName = motion.RelPath = "IMG_1.mov";
  motion.Ext = "mov";
  motion.Duration = 2.5;
  insert(still);
  insert(motion);
  const uint32_t motion_rid = uint32_t(rid("M"));
  std::filesystem::create_directories(dir_ + "/items/M");
  libtest::WriteAll(dir_ + "/items/M/IMG_1.mov", "motion");

  auto r = Pair(*lib_, kCtx, "S", "M");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(queryInt("SELECT count(*) FROM items WHERE id = 'M'"), 0);
  EXPECT_EQ(takeDirty(), std::set<uint32_t>{motion_rid});
}

TEST_F(VectorsTest, ChangedPrintsMarksTheCacheStale) {
  Prints& p = internal::Indexes(*lib_).prints;
  changedPrints(*lib_);
  std::lock_guard lock(p.mu);
  EXPECT_TRUE(p.stale);
}

}  // namespace
}  // namespace lumbra::library
