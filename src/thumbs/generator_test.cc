#include "thumbs/generator.h"

#include <gtest/gtest.h>

namespace lumbra::thumbs {
namespace {

TEST(LongTest, SidesByShape) {
  struct Case {
    int64_t w, h;
    int want;
  };
  const Case kCases[] = {
      {1000, 800, 512},  {800, 1000, 512}, {1000, 600, 640},
      {3000, 1000, 768}, {1170, 25000, 2048}, {0, 0, 512},
      {4000, 3000, 512}, {2000, 1000, 768}, {8000, 1000, 2048},
      {6000, 1000, 1536},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Long(c.w, c.h, 512), c.want) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace lumbra::thumbs
