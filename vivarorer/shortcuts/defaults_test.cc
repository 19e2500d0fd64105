#include "vivarorer/shortcuts/defaults.h"

#include <gtest/gtest.h>

namespace vivarorer::shortcuts {
namespace {

TEST(DefaultsOfTest, RowsOfOneApp) {
  auto own = DefaultsOf("lumbra");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].ID, "quickCollect");
  EXPECT_EQ(own[0].Keys, "Control+Option+Command+S");
  EXPECT_EQ(own[0].Trigger, "press");
  EXPECT_TRUE(own[0].Enabled);
  EXPECT_EQ(own[0].Mechanism, "carbon");
  EXPECT_FALSE(own[0].EnabledAt.has_value());

  auto earvane = DefaultsOf("earvane");
  ASSERT_EQ(earvane.size(), 4u);
  EXPECT_EQ(earvane[0].ID, "transcribe");
  EXPECT_TRUE(earvane[0].Exclusive);
  EXPECT_EQ(earvane[3].ID, "pasteLast");

  auto notaro = DefaultsOf("notaro");
  ASSERT_EQ(notaro.size(), 1u);
  EXPECT_FALSE(notaro[0].Enabled);

  EXPECT_TRUE(DefaultsOf("Lumbra").empty());
  EXPECT_TRUE(DefaultsOf("").empty());
}

}  // namespace
}  // namespace vivarorer::shortcuts
