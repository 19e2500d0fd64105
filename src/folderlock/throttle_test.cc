#include "folderlock/throttle.h"

#include <gtest/gtest.h>

namespace lumbra::folderlock {
namespace {

using std::chrono::seconds;

TEST(ThrottleTest, WaitsGrowFromTheThirdWrongTry) {
  core::Time now = core::FromUnixMilli(1714559460000);
  Throttle t;
  t.Now = [&] { return now; };
  const int64_t kWaits[] = {0,  0,  1,   2,   4,   8,   16,
                            32, 64, 128, 256, 300, 300, 300};
  for (size_t i = 0; i < std::size(kWaits); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(t.Fail("f"), seconds(kWaits[i]));
    EXPECT_EQ(t.Wait("f"), seconds(kWaits[i]));
    EXPECT_EQ(t.Fails("f"), int(i + 1));
  }
  // Waiting runs the wait down but keeps the count.
  now += seconds(299);
  EXPECT_EQ(t.Wait("f"), seconds(1));
  now += seconds(5);
  EXPECT_EQ(t.Wait("f"), seconds(0));
  EXPECT_EQ(t.Fails("f"), 14);
  // Another key is not held up.
  EXPECT_EQ(t.Wait("g"), seconds(0));
  EXPECT_EQ(t.Fails("g"), 0);
  t.Clear("f");
  EXPECT_EQ(t.Fails("f"), 0);
  EXPECT_EQ(t.Fail("f"), seconds(0));
}

}  // namespace
}  // namespace lumbra::folderlock
