#include "changelog/version.h"

#include <gtest/gtest.h>

namespace lumbra::changelog {
namespace {

TEST(CompareVersionsTest, SemanticVersioningPrecedence) {
  struct Case {
    std::string_view a, b;
    int want;
  };
  const Case kCases[] = {
      {"v1.2", "1.2.0", 0},
      {"  1.2.0\n", "1.2", 0},
      {"1.10.0", "1.9.9", 1},
      {"2", "10", -1},
      {"1.0.0-beta.2", "1.0.0-beta.10", -1},
      {"1.0.0-beta", "1.0.0-beta.1", -1},
      {"1.0.0-alpha", "1.0.0-1", 1},
      {"1.0.0", "1.0.0-rc.1", 1},
      {"1.0.0+build5", "1.0.0", 0},
      {"1.0.0-rc.1+build.7", "1.0.0-rc.1", 0},
      {"1.0.0-alpha", "1.0.0-beta", -1},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},
      {"1.0.0-rc.01", "1.0.0-rc.1", 0},
      {"1.0.0-rc.99999999999999999999", "1.0.0-rc.100000000000000000000", -1},
      // Unreadable and missing parts count as 0.
      {"1.x.3", "1.0.3", 0},
      {"", "0.0.0", 0},
      {"V1.0", "1.0", -1},  // only a lower-case "v" is dropped: "V1" reads 0
      {"0.1.0-beta.5", "0.1.0-beta.4", 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace lumbra::changelog
