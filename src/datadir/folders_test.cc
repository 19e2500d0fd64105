#include "datadir/folders.h"

#include <gtest/gtest.h>

#include "datadir/test_util.h"
#include "testutil/testutil.h"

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

TEST(FoldersTest, PicturesFolderFollowsUserDirs) {
  struct Case {
    const char* what;
    std::optional<std::string> file;  // user-dirs.dirs; none: no file
    std::string want;                 // under the temporary home
  };
  const Case kCases[] = {
      {"no file", std::nullopt, "/Pictures"},
      {"under home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/Bilder"},
      {"absolute, last line wins",
       "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/A\"\n"
       "  XDG_PICTURES_DIR=\"/srv/pics/\"\n",
       "!/srv/pics"},
      {"home itself means none", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/Pictures"},
      {"another key only", "XDG_PICTURES_DIRS=\"$HOME/X\"\n", "/Pictures"},
      {"relative value", "XDG_PICTURES_DIR=\"Pics\"\n", "/Pictures"},
      {"a name that only begins with $HOME", "XDG_PICTURES_DIR=\"$HOMEX\"\n",
       "/Pictures"},
  };
  testutil::TempDir tmp;
  const std::string home = tmp.Path();
  ScopedEnv env_home("HOME", home);
  ScopedEnv env_config("XDG_CONFIG_HOME", home + "/conf");
  for (const auto& c : kCases) {
    std::filesystem::remove_all(home + "/conf");
    if (c.file) testutil::WriteFile(home + "/conf/user-dirs.dirs", *c.file);
    const std::string want =
        c.want.starts_with("!") ? c.want.substr(1) : home + c.want;
    EXPECT_EQ(UserPicturesRoot(), want) << c.what;
  }
}

}  // namespace
}  // namespace lumbra::datadir
