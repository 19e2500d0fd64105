#include "library/upgrade_copy.h"
#include "library/upgrade_copy_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/log.h"
#include "library/model/clone.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"
#include "library/model/disk_ops_internal.h"

namespace lumbra::library {

namespace {

constexpr std::string_view kPrefix = "kov-before-v";
constexpr std::string_view kSuffix = ".db";

// The version in a name of the form "kov-before-v%d.db", or -1.
int64_t preMigrateVersion(std::string_view name) {
  if (name.size() <= kPrefix.size() + kSuffix.size() ||
      !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) {
    return -1;
  }
  std::string_view digits = name.substr(
      kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (digits.size() > 18) return -1;  // beyond int64_t
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string preMigrateName(int64_t version) {
  return core::Sprintf("kov-before-v%d.db", version);
}

void prunePreMigrate(std::string_view folder, std::string_view spare) {
  const std::string dir(folder);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::pair<int64_t, std::string>> copies;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (int64_t v = preMigrateVersion(name); v >= 0) {
      copies.emplace_back(v, std::move(name));
    }
  }
  ::closedir(d);
  std::sort(copies.begin(), copies.end(), std::greater<>());
  for (size_t i = kPreMigrateKept; i < copies.size(); ++i) {
    if (copies[i].second == spare) continue;
    std::string path = dir + "/" + copies[i].second;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      ::unlink((path + suffix).c_str());
    }
  }
}

store::sqlitedb::BeforeMigrate beforeMigrate(std::string_view folder,
                                             const DiskOps& ops) {
  return [dir = std::string(folder), ops = withRealCalls(ops)](
             const core::Context& ctx, store::sqlitedb::Conn& conn,
             int64_t from, int64_t to) -> core::Result<void> {
    const std::string backup = dir + "/" + std::string(kBackupDir);
    const std::string name = preMigrateName(to);
    const std::string copy = backup + "/" + name;
    // Kept by an earlier try at this upgrade.
    if (core::Exists(copy)) return {};

    if (auto r = checkpoint(ctx, conn); !r) {
      core::Log(core::kWarning,
                core::Sprintf("library %s: before upgrading to %d: %v", dir, to,
                              r.error()));
    }
    const std::string db = dir + "/" + std::string(kDBName);
    struct stat st;
    if (::stat(db.c_str(), &st) != 0) {
      return core::Fail(atomicfile::PathError("stat", db, errno));
    }
    int64_t free = ops.free(dir);
    if (free > 0 && free < st.st_size + kPreMigrateMargin) {
      core::Log(core::kWarning,
                core::Sprintf("library %s: no room to keep kov.db (v%d) before "
                              "upgrading it to v%d",
                              dir, from, to));
      return {};
    }

    if (auto r = atomicfile::MkdirAll(backup, 0755); !r) return r;
    const std::string partial = copy + ".partial";
    ::unlink(partial.c_str());
    // The copy is flushed before it takes its name: a clone is not synced.
    core::Result<void> made = CloneFile(ctx, db, partial, ops);
    if (made) made = syncFile(partial);
    if (auto& r = made; !r) {
      ::unlink(partial.c_str());
      core::Log(core::kWarning,
                core::Sprintf("library %s: could not keep kov.db before "
                              "upgrading it: %v",
                              dir, r.error()));
      return {};
    }
    if (::rename(partial.c_str(), copy.c_str()) != 0) {
      core::Error err = atomicfile::PathError("rename", partial, errno);
      ::unlink(partial.c_str());
      return core::Fail(err);
    }
    core::Log(core::kInfo,
              core::Sprintf("library %s: kov.db (v%d) kept as %s before "
                            "upgrading it to v%d",
                            dir, from, name, to));
    prunePreMigrate(backup, name);
    return {};
  };
}

}  // namespace lumbra::library
