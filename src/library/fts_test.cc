#include "library/fts.h"

#include <gtest/gtest.h>

namespace lumbra::library {
namespace {

TEST(JoinTagNamesTest, DistinctAndSortedWithoutCase) {
  EXPECT_EQ(joinTagNames({"b", "A", "b", "a", "Émile"}), "A a b Émile");
  EXPECT_EQ(joinTagNames({}), "");
  EXPECT_EQ(sourceText(" https://x.org ", "Safari "), "https://x.org  Safari");
  EXPECT_EQ(sourceText("", "App"), "App");
}

}  // namespace
}  // namespace lumbra::library
