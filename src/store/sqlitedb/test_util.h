// Helpers of this package's tests: a temporary folder and file reads.
#ifndef LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_
#define LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_


#include <filesystem>
#include <span>
#include <string>

#include "store/sqlitedb/embedded.h"
#include "testutil/testutil.h"

namespace lumbra::store::sqlitedb {
// testdata/migrations compiled into the test (CMakeLists.txt).
std::span<const EmbeddedFile> TestMigrationFiles();
}  // namespace lumbra::store::sqlitedb

namespace lumbra::store::sqlitedb::dbtest {
using testutil::TempDir;
using testutil::ReadFile;

// The number of open descriptors of this process on path.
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
}  // namespace lumbra::store::sqlitedb::dbtest

#endif  // LUMBRA_STORE_SQLITEDB_TEST_UTIL_H_
