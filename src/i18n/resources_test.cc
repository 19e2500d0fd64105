#include "i18n/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace lumbra::i18n {
namespace {

TEST(ResourcesDirTest, EnvironmentFirstThenTheProgramsResources) {
#ifndef LUMBRA_DEV_BUILD
  GTEST_SKIP() << "release builds take no override";
#endif
  ::setenv("LUMBRA_RESOURCES", "/tmp/lumbra-resources-test", 1);
  EXPECT_EQ(ResourcesDir(), "/tmp/lumbra-resources-test");
  ::unsetenv("LUMBRA_RESOURCES");
  // Run from the build tree, the tests find the resources the program carries.
  const std::filesystem::path dir = ResourcesDir();
  EXPECT_TRUE(
      std::filesystem::is_regular_file(dir / "locales" / "zh-Hans.json"))
      << dir;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "ThirdPartyLicenses.txt"))
      << dir;
}

}  // namespace
}  // namespace lumbra::i18n
