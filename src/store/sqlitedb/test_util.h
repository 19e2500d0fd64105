// Helpers of this package's tests: a temporary folder and file reads.
#ifndef LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_
#define LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>

#include "store/sqlitedb/embedded.h"

namespace lumbra::store::sqlitedb {
// testdata/migrations compiled into the test (CMakeLists.txt).
std::span<const EmbeddedFile> TestMigrationFiles();
}  // namespace lumbra::store::sqlitedb

namespace lumbra::store::sqlitedb::testing {

// A folder made for one test and removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "sqlitedb-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of name inside the folder.
  std::string Path(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// How many of this process's open file descriptors point at path.
inline int OpenDescriptors(const std::string& path) {
  std::error_code ec;
  auto want = std::filesystem::weakly_canonical(path, ec);
  int n = 0;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    auto target = std::filesystem::read_symlink(e.path(), ec2);
    if (!ec2 && target == want) ++n;
  }
  return n;
}

}  // namespace lumbra::store::sqlitedb::testing

#endif  // LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_
