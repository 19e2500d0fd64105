// Helpers of this package's tests: temporary folders and file modes.
#ifndef LUMBRA_KEYCHAIN_TEST_UTIL_H_
#define LUMBRA_KEYCHAIN_TEST_UTIL_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace lumbra::keychain::testing {

// A folder made for one test and removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keychain-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The permission bits of path, or -1 when it cannot be read.
inline int ModeOf(const std::filesystem::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace lumbra::keychain::testing

#endif  // LUMBRA_KEYCHAIN_TEST_UTIL_H_
