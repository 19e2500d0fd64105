// Repairs run one after another by a child process that is killed at
// points spread over them: whatever instant the kill came, the library
// opens afterwards on a whole database, the old one or the repaired one,
// with every item and its derived rows, and no record of the repair left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/catalogue/palettes.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/upkeep/repair.h"
#include "library/upkeep/repair_testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/schema.h"
#include "testutil/child.h"

namespace lumbra::library {
namespace {

using namespace repair_testing;  // NOLINT
using Clock = std::chrono::steady_clock;

// How many times a child is killed.
constexpr int kKills = 12;
// The items of the library: enough for a repair to take a while.
constexpr int kItems = 300;
// A child repairs at most this many times; the kill comes long before.
constexpr int kMaxRepairs = 20;
// The bound of the wait for the child's first sign.
constexpr auto kStartBound = std::chrono::seconds(60);

class RepairCrashTest : public RepairFixture {
 protected:
  void Fill() {
    std::vector<std::string> paths;
    for (int i = 0; i < kItems; ++i) {
      std::string path = root_ + "/src/f" + std::to_string(i) + ".txt";
      testutil::WriteFile(path, "file number " + std::to_string(i));
      paths.push_back(path);
    }
    for (const auto& r : IngestMany(*lib_, kCtx, paths, {})) {
      ASSERT_TRUE(r) << r.error().Message();
      ASSERT_TRUE(SetPalette(*lib_, kCtx, r->Item.ID,
                             {{.R = 1, .G = 2, .B = 3, .Ratio = 1}}));
    }
  }
};

TEST_F(RepairCrashTest, AKilledRepairLeavesAUsableDatabase) {
  Fill();
  Close();
  // How long one repair takes here, to spread the kills over.
  Clock::time_point t0 = Clock::now();
  RepairResult first = Repair();
  ASSERT_FALSE(first.Err) << first.Err->Message();
  const Clock::duration one = Clock::now() - t0;

  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Clock::duration delay = one * k / (kKills - 2);  // up to a little over one
    testutil::Child child([this](int fd) {
      if (!testutil::WriteAll(fd, "s")) ::_exit(3);
      for (int n = 0; n < kMaxRepairs; ++n) {
        if (Repair().Err) ::_exit(4);
      }
    });
    ASSERT_TRUE(child.Running());
    ASSERT_TRUE(child.WaitSignal(kStartBound));
    if (child.KillAfter(delay)) ++killed;

    Reopen();
    EXPECT_FALSE(core::Exists(backupDir() + "/kov-repair.json"));
    EXPECT_TRUE(sqlitedb::IntegrityCheck(kCtx, internal::Writer(*lib_)));
    EXPECT_EQ(Int("SELECT COUNT(*) FROM items"), kItems);
    EXPECT_EQ(Int("SELECT COUNT(*) FROM palettes"), kItems);
    // The keyword index is whole too: the old one, or the rebuilt one.
    EXPECT_EQ(Int("SELECT COUNT(*) FROM items_fts WHERE items_fts MATCH "
                  "'f*'"),
              kItems);
    Close();
  }
  // Most children were killed while they worked, not after their end.
  EXPECT_GE(killed, kKills * 3 / 4);
}

}  // namespace
}  // namespace lumbra::library
