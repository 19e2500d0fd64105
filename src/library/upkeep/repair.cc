// RepairWith: the old database files set aside, a new database built in
// their place, and every way out that fails putting the old ones back.
#include "library/upkeep/repair.h"
#include "library/upkeep/repair_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/paths.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"
#include "library/library_internal.h"
#include "library/lock_internal.h"
#include "library/model/errors_internal.h"
#include "library/model/links_internal.h"
#include "library/model/meta_internal.h"
#include "library/repair_record_internal.h"
#include "library/upkeep/backup_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

bool onDisk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The repair's stamp: the local time of now, with "-2", "-3" ... behind it
// when the set-aside names of that second are taken (two repairs within
// one second must not move files over each other).
std::string freeStamp(const std::string& dir, core::Time now) {
  const std::string base = localStamp(now);
  std::string stamp = base;
  for (int n = 2;; ++n) {
    bool taken = false;
    for (std::string_view suffix : kDBSuffixes) {
      taken = taken || onDisk(brokenPath(dir, stamp, suffix));
    }
    if (!taken) return stamp;
    stamp = base + "-" + std::to_string(n);
  }
}

}  // namespace

void RepairBatch::add(sqlitedb::Statement st) {
  if (err_) return;  // dropped unrun: the failure is reported at the end
  pending_.push_back(std::move(st));
  if (pending_.size() >= kRepairBatch) flush();
}

StatementSink RepairBatch::sink() {
  return [this](sqlitedb::Statement st) { add(std::move(st)); };
}

void RepairBatch::flush() {
  if (!err_ && !pending_.empty()) {
    if (auto r = conn_.Transaction(ctx_, pending_); !r) {
      err_ = r.error();
    } else {
      ++transactions_;
    }
  }
  pending_.clear();
}

RepairGuess GuessRepair(std::string_view dir) {
  RepairGuess out;
  const std::string items = std::string(dir) + "/items";
  DIR* d = ::opendir(items.c_str());
  if (d != nullptr) {
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name.empty() || name.front() == '.') continue;
      struct stat st;
      if (::lstat((items + "/" + std::string(name)).c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode)) {
        ++out.Items;
      }
    }
    ::closedir(d);
  }
  out.Duration = std::max(std::chrono::milliseconds(out.Items),
                          std::chrono::milliseconds(1000));
  return out;
}

RepairResult RepairWith(const core::Context& ctx, std::string_view dir,
                        const Options& options,
                        const RepairProgress& progress) {
  return repairWith(ctx, dir, options, progress, nullptr);
}

RepairResult repairWith(const core::Context& ctx, std::string_view dir,
                        const Options& options, const RepairProgress& progress,
                        RebuildStats* stats) {
  RepairResult out;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(std::string(dir), ec);
  if (ec) {
    out.Err = core::Errorf("library: %s: %s", dir, ec.message());
    return out;
  }
  const std::string folder = core::CleanPath(abs.string());
  const RepairProgress report_progress =
      progress ? progress : [](std::string_view, int64_t, int64_t) {};
  const Clock now =
      options.now ? options.now : [] { return std::chrono::system_clock::now(); };

  auto meta = ReadMeta(folder);
  if (!meta) {
    out.Err = meta.error();
    return out;
  }
  // Held to the end: the lock goes when `lock` does, on every way out.
  auto lock = acquireLock(folder, meta->Name);
  if (!lock) {
    out.Err = lock.error();
    return out;
  }
  meta = ReadMeta(folder);
  if (!meta) {
    out.Err = meta.error();
    return out;
  }
  if (auto moved = checkLinks(folder, now()); !moved) {
    out.Err = moved.error();
    return out;
  }
  const std::string backup = folder + "/" + std::string(kBackupDir);
  if (auto r = atomicfile::MkdirAll(backup, 0755); !r) {
    out.Err = r.error();
    return out;
  }
  // A repair killed halfway before this one is undone first.
  if (auto r = finishRepair(folder); !r) {
    out.Err = r.error();
    return out;
  }

  // The record goes to disk before any file moves: from here on a kill
  // leaves the old database to the next open.
  RepairRecord record{.stamp = freeStamp(folder, now())};
  for (std::string_view suffix : kDBSuffixes) {
    if (onDisk(folder + "/" + std::string(kDBName) + std::string(suffix))) {
      record.suffixes.emplace_back(suffix);
    }
  }
  if (auto r = writeRepairRecord(folder, record); !r) {
    out.Err = r.error();
    return out;
  }

  auto roll_back = [&](core::Error err) {
    out.Report.Moved.clear();
    if (auto undone = undoRepair(folder, record); !undone) {
      // The record stays: the next open tries again.
      out.Err = joinErrors({err, undone.error()});
      return;
    }
    if (auto dropped = dropRepairRecord(folder); !dropped) {
      out.Err = joinErrors({err, dropped.error()});
      return;
    }
    out.Err = std::move(err);
  };

  for (const std::string& suffix : record.suffixes) {
    std::string from = folder + "/" + std::string(kDBName) + suffix;
    std::string to = brokenPath(folder, record.stamp, suffix);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      roll_back(atomicfile::PathError("rename", from, errno));
      return out;
    }
    if (suffix.empty()) out.Report.Moved = to;
  }
  if (!record.suffixes.empty()) {
    for (const std::string& d : {backup, folder}) {
      if (auto r = syncFile(d); !r) {
        roll_back(r.error());
        return out;
      }
    }
  }

  auto lib = internal::OpenForRepair(ctx, folder, *meta, options);
  if (!lib) {
    roll_back(lib.error());
    return out;
  }
  RebuildInput input{.old_db = out.Report.Moved,
                     .stamp = record.stamp,
                     .now = core::ToMilli(now())};
  auto built = rebuild(**lib, ctx, input, out.Report, report_progress, stats);
  auto closed = (*lib)->Close();
  lib->reset();
  dropStrays(folder, record);
  if (!built) {
    roll_back(built.error());
    return out;
  }
  if (!closed) {
    roll_back(closed.error());
    return out;
  }
  // The new database is whole on disk before the record goes: once it is
  // gone, the repair stands.
  if (auto r = syncFile(folder + "/" + std::string(kDBName)); !r) {
    roll_back(r.error());
    return out;
  }
  if (auto r = dropRepairRecord(folder); !r) {
    roll_back(r.error());
    return out;
  }
  return out;
}

}  // namespace lumbra::library
