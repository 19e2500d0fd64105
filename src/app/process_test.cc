#include "app/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/test_util.h"

namespace lumbra::app {
namespace {

using apptest::LogCatcher;
using testutil::ScopedEnv;

TEST(ProcessTest, MallocLargeCacheIsLoggedOnceAndLeavesTheEnvironment) {
  ScopedEnv var("MallocLargeCache", "x");
  LogCatcher log;
  TakeMallocLargeCache();
  EXPECT_EQ(std::getenv("MallocLargeCache"), nullptr);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Message, "malloc: large cache x (Info.plist)");

  TakeMallocLargeCache();  // gone: nothing more to say
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(ProcessTest, LanguageIsTheFirstVariableSet) {
  struct Case {
    std::optional<std::string> language, lc_all, lc_messages, lang;
    std::string want;
  };
  const Case kCases[] = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, std::nullopt, std::nullopt, "zh_CN.UTF-8", "zh_CN"},
      {std::nullopt, std::nullopt, "de_DE@euro", "zh_CN.UTF-8", "de_DE"},
      {std::nullopt, "C", "de_DE", "zh_CN", "C"},
      {"zh_CN:en_GB", "de_DE", "de_DE", "de_DE", "zh_CN"},
      {":en_GB.UTF-8", std::nullopt, std::nullopt, std::nullopt, "en_GB"},
      // Set but empty counts as not set.
      {"", "", std::nullopt, "zh_SG.UTF-8", "zh_SG"},
      {".UTF-8", std::nullopt, std::nullopt, "en_US", "en_US"},
  };
  for (const auto& c : kCases) {
    ScopedEnv a("LANGUAGE", c.language);
    ScopedEnv b("LC_ALL", c.lc_all);
    ScopedEnv d("LC_MESSAGES", c.lc_messages);
    ScopedEnv e("LANG", c.lang);
    EXPECT_EQ(EnvironmentLanguage(), c.want)
        << c.language.value_or("-") << " " << c.lc_all.value_or("-") << " "
        << c.lc_messages.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace lumbra::app
