#include "errtext/disk_full.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "diskguard/full.h"
#include "store/sqlitedb/error.h"

namespace lumbra::errtext {
namespace {

// SQLite's primary result code for a full database or disk.
constexpr int kSqliteFull = 13;

}  // namespace

bool DiskFullText(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (std::string_view words :
       {"no space left on device", "database or disk is full",
        "disk quota exceeded"}) {
    if (lower.find(words) != std::string::npos) return true;
  }
  return false;
}

namespace internal {

bool DiskFull(const core::Error& err) {
  if (diskguard::NoSpace(err)) return true;
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    const auto* sq = e->As<store::sqlitedb::SqliteError>();
    if (sq == nullptr) break;
    if (sq->code == kSqliteFull) return true;
  }
  return DiskFullText(err.Message());
}

}  // namespace internal
}  // namespace lumbra::errtext
