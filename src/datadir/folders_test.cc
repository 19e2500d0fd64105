#include "datadir/folders.h"

#include <gtest/gtest.h>

#include "datadir/test_util.h"

namespace lumbra::datadir {
namespace {

using dirtest::ScopedEnv;

TEST(FoldersTest, FollowTheXDGRules) {
  struct Case {
    const char* what;
    std::string data_var, cache_var, state_var;  // "" = unset
    std::string want_home, want_cache, want_logs;
  };
  const Case kCases[] = {
      {"set", "/x/data", "/x/cache/", "/x/state", "/x/data/lumbra",
       "/x/cache/lumbra", "/x/state/lumbra/logs"},
      {"unset", "", "", "", "/u/me/.local/share/lumbra", "/u/me/.cache/lumbra",
       "/u/me/.local/state/lumbra/logs"},
      {"relative values are ignored", "data", "./cache", "state",
       "/u/me/.local/share/lumbra", "/u/me/.cache/lumbra",
       "/u/me/.local/state/lumbra/logs"},
  };
  ScopedEnv home("HOME", "/u/me");
  for (const auto& c : kCases) {
    ScopedEnv data("XDG_DATA_HOME", c.data_var);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache_var);
    ScopedEnv state("XDG_STATE_HOME", c.state_var);
    if (c.data_var.empty()) ::unsetenv("XDG_DATA_HOME");
    if (c.cache_var.empty()) ::unsetenv("XDG_CACHE_HOME");
    if (c.state_var.empty()) ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(HomeFolder().value_or("?"), c.want_home) << c.what;
    EXPECT_EQ(CacheFolder().value_or("?"), c.want_cache) << c.what;
    EXPECT_EQ(LogsFolder().value_or("?"), c.want_logs) << c.what;
  }
}

}  // namespace
}  // namespace lumbra::datadir
