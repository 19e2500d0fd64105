#include "datadir/skip.h"

#include <gtest/gtest.h>

namespace lumbra::datadir {
namespace {

TEST(SkipDataTest, JudgesTheFirstPathElement) {
  struct Case {
    const char* rel;
    bool skip_database;
    bool want;
  };
  const Case kCases[] = {
      {"api-tmp", false, true},
      {"api-tmp/x/y.json", false, true},
      {"api.json", false, true},
      {"move.json", false, true},
      {"reset.json", false, true},
      {"location.json", false, true},
      {"move.json.tmp", false, true},
      {"location.json.tmp", false, true},
      {"reset.json.tmp", false, false},
      {"kov.db", false, false},
      {"kov.db-wal", false, false},
      {"kov.db-wal", true, true},
      {"kov.db-shm", true, true},
      {"kov.db", true, true},
      {"kov.d", true, false},
      {"logs/lumbra.log", false, false},
      {"logs/lumbra.log", true, false},
      {"logs/api.json", false, false},
      {"logs/kov.db", true, false},
      {"settings/location.json", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SkipData(c.rel, c.skip_database), c.want)
        << c.rel << " skip_database=" << c.skip_database;
  }
}

}  // namespace
}  // namespace lumbra::datadir
