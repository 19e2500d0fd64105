#include "library/catalogue/pins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/sidecar/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using Ids = std::vector<std::string>;

class PinsTest : public fixture::LibraryTest {
 protected:
  int64_t pinned(const std::string& id) {
    return queryInt("SELECT pinned_at FROM items WHERE id = ?", {id});
  }
};

TEST_F(PinsTest, PinAndOrder) {
  for (const char* id : {"A", "B", "C", "D", "E"}) insert(plain(id));
  ASSERT_TRUE(PinItems(*lib_, kCtx, {"A", "B", "C"}, true));
  EXPECT_EQ(pinned("A"), fixture::kNowMS);
  EXPECT_EQ(pinned("B"), fixture::kNowMS);
  EXPECT_NE(libtest::ReadAll(itemFile("A")).find("pinnedAt"),
            std::string::npos);

  ASSERT_TRUE(OrderPinned(*lib_, kCtx, {"B", "A", "C"}));
  EXPECT_EQ(pinned("B"), fixture::kNowMS);
  EXPECT_EQ(pinned("A"), fixture::kNowMS - 1);
  EXPECT_EQ(pinned("C"), fixture::kNowMS - 2);

  // Only pinned ones change; none pinned changes nothing.
  takeEvents();
  ASSERT_TRUE(OrderPinned(*lib_, kCtx, {"D", "E"}));
  EXPECT_TRUE(takeEvents().empty());
  ASSERT_TRUE(OrderPinned(*lib_, kCtx, {"D", "C"}));
  EXPECT_EQ(pinned("D"), 0);

  // A small largest time gives way to the number of ids.
  exec("UPDATE items SET pinned_at = 2 WHERE id IN ('A', 'B', 'C', 'D', 'E')");
  ASSERT_TRUE(OrderPinned(*lib_, kCtx, {"A", "B", "C", "D", "E"}));
  EXPECT_EQ(pinned("A"), 5);
  EXPECT_EQ(pinned("E"), 1);

  ASSERT_TRUE(PinItems(*lib_, kCtx, {"A"}, false));
  EXPECT_EQ(pinned("A"), 0);
}

}  // namespace
}  // namespace lumbra::library
