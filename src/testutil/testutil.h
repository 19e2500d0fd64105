// Helpers shared by the tests: temporary folders, whole-file reads and writes,
// and environment variables set for one scope.
#ifndef LUMBRA_TESTUTIL_TESTUTIL_H_
#define LUMBRA_TESTUTIL_TESTUTIL_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace lumbra::testutil {

// A fresh folder under the system's temporary folder, removed with its content
// at the end of the scope. Its path is canonical (no link on the way), so that
// it compares equal with the paths the code under test resolves.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lumbra-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(pattern, ec);
    path_ = ec ? pattern : canonical.string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path as text and as a path.
  const std::string& Path() const { return path_; }
  std::filesystem::path Dir() const { return path_; }
  // The path of name inside the folder, as text.
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes data to path, making its folders.
inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// The permission bits of path without following a link; -1 when it is missing.
inline int ModeOf(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Sets an environment variable (or unsets it, for nullopt) until the end of
// the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace lumbra::testutil

#endif  // LUMBRA_TESTUTIL_TESTUTIL_H_
