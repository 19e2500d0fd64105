#include "vivarorer/mirror/sources.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace vivarorer::mirror {
namespace {

using List = std::vector<std::string>;

// Sets BRISEL_GITHUB_SOURCES for the life of the value.
class ScopedSources {
 public:
  explicit ScopedSources(const char* value) { ::setenv(kName, value, 1); }
  ~ScopedSources() { ::unsetenv(kName); }

 private:
  static constexpr const char* kName = "BRISEL_GITHUB_SOURCES";
};

TEST(SourcesTest, SettingChoosesSources) {
  ::unsetenv("BRISEL_GITHUB_SOURCES");
  const std::string github(kGitHub);
  const std::string maker(kMakerMirror);
  struct Case {
    const char* setting;
    List want;
  };
  const Case kCases[] = {
      {"", {github, maker}},
      {"auto", {github, maker}},
      {" mirror ", {maker}},
      {"official", {github}},
      {"https://hub.example", {github, maker}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Sources(c.setting), c.want) << c.setting;
}

TEST(SourcesTest, EnvironmentOverridesSetting) {
  {
    ScopedSources env(" https://a.example/  https://b.example// https://a.example ");
    EXPECT_EQ(Sources("official"), (List{"https://a.example", "https://b.example"}));
  }
  {
    ScopedSources blank("   ");
    EXPECT_EQ(Sources("official"), List{std::string(kGitHub)});
  }
}

TEST(SourcesTest, CleanDropsEmptyAndRepeats) {
  EXPECT_EQ(Clean({" x/ ", "", "/", "x", "y"}), (List{"x", "y"}));
}

}  // namespace
}  // namespace vivarorer::mirror
