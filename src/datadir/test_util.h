// Helpers of this package's tests: a temporary world with a fake user home
// folder, and small file helpers.
#ifndef LUMBRA_DATADIR_TEST_UTIL_H_
#define LUMBRA_DATADIR_TEST_UTIL_H_

#include "testutil/testutil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace lumbra::datadir::dirtest {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
using testutil::ScopedEnv;

inline void Put(const fs::path& path, const std::string& data) { testutil::WriteFile(path, data); }
inline std::string Slurp(const fs::path& path) { return testutil::ReadFile(path); }

inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string rel = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "/";
    } else {
      out[rel] = Slurp(e.path());
    }
  }
  return out;
}

// A temporary folder holding a fake user home folder: $HOME, $XDG_DATA_HOME
// and $XDG_CACHE_HOME point into it for the test's life, and the user's home
// holds a marker file that no test may lose.
class World : public ::testing::Test {
 protected:
  void SetUp() override {
    user_ = root_ / "user";
    home_ = user_ / ".local/share/lumbra";
    cache_ = user_ / ".cache/lumbra";
    fs::create_directories(home_);
    Put(user_ / "marker.txt", "the user's own file");
    env_home_.emplace("HOME", user_.string());
    env_data_.emplace("XDG_DATA_HOME", (user_ / ".local/share").string());
    env_cache_.emplace("XDG_CACHE_HOME", (user_ / ".cache").string());
  }
  void TearDown() override {
    env_cache_.reset();
    env_data_.reset();
    env_home_.reset();
  }

  bool MarkerKept() const {
    return Slurp(user_ / "marker.txt") == "the user's own file";
  }

  testutil::TempDir tmp_;
  fs::path root_ = tmp_.Dir();  // the temporary folder
  fs::path user_;               // the fake $HOME
  fs::path home_;               // the application's home folder
  fs::path cache_;              // the application's cache folder

 private:
  std::optional<ScopedEnv> env_home_, env_data_, env_cache_;
};

}  // namespace lumbra::datadir::dirtest

#endif  // LUMBRA_DATADIR_TEST_UTIL_H_
