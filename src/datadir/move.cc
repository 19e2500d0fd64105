#include "datadir/move.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "atomicfile/errors.h"
#include "core/context.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "datadir/copy_verified.h"
#include "datadir/guard.h"
#include "datadir/remove.h"
#include "datadir/skip.h"
#include "datadir/sync.h"
#include "store/sqlitestore/sqlitestore.h"

namespace lumbra::datadir {
namespace {

bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

core::Result<void> RemoveIfThere(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return core::Fail(atomicfile::PathError("remove", path, errno));
  }
  return {};
}

// Steps of the move after the checks; the first failure ends it.
core::Result<void> Carry(const std::string& home, const std::string& from,
                         const std::string& to) {
  const auto ctx = core::Context::Background();
  auto skip_db = [](std::string_view rel) { return SkipData(rel, true); };
  if (auto r = SyncTree(from, to, skip_db); !r) return r;

  for (const char* name : {"kov.db", "kov.db-wal"}) {
    const std::string source = from + "/" + name;
    if (!core::Exists(source)) continue;
    if (auto n = CopyVerified(source, to + "/" + name); !n) {
      return core::Fail(n.error());
    }
  }
  // A log or shared-memory file that the target kept from an older database
  // (the home folder's old copy, on a move back home) would be replayed into
  // the copy just made; only the source's own log may go with it.
  if (!core::Exists(from + "/kov.db-wal")) {
    if (auto r = RemoveIfThere(to + "/kov.db-wal"); !r) return r;
  }
  if (auto r = RemoveIfThere(to + "/kov.db-shm"); !r) return r;

  const std::string db = to + "/kov.db";
  if (auto r = store::sqlitestore::RewritePaths(ctx, db, from, to); !r) {
    return core::Fail(
        core::Errorf("updating the library's paths: %w", r.error()));
  }
  if (auto r = store::sqlitestore::CheckFile(ctx, db); !r) {
    return core::Fail(r.error());
  }
  if (auto r = RemoveIfThere(db + "-wal"); !r) return r;

  Location moved;
  if (to != home) moved.Dir = to;
  moved.Previous = from;
  moved.MovedAt = std::chrono::system_clock::now();
  if (auto r = WriteLocation(home, moved); !r) return r;
  core::Log(core::kInfo,
            core::Sprintf("data folder: moved from %s to %s", from, to));
  return {};
}

}  // namespace

core::Result<void> CheckPendingMove(std::string_view home,
                                    std::string_view from,
                                    std::string_view to) {
  if (from.empty() || from.front() != '/' || to.empty() || to.front() != '/') {
    return core::Fail(core::Sprintf(
        "the move needs two absolute folders, not %q and %q", from, to));
  }
  const std::string f = core::CleanPath(from);
  const std::string t = core::CleanPath(to);
  if (f == t || SameFolder(f, t))
    return core::Fail("that is the folder in use");
  if (WithinOrSameReal(f, t)) {
    return core::Fail("the new folder cannot be inside the current one");
  }
  if (WithinOrSameReal(t, f)) {
    return core::Fail("the new folder cannot hold the current one");
  }
  if (auto ok = CheckNotShared(t); !ok) return ok;
  // Copying a whole home folder would never end well either.
  if (auto ok = CheckNotShared(f); !ok) return ok;
  const std::string h = core::CleanPath(home);
  if (t == h || !core::Exists(t)) return {};
  if (auto ok = CheckNotAbove(t, h); !ok) return ok;
  if (!IsDataFolder(t) && !IsCopyOf(t, f)) {
    return core::Fail(
        core::Error(
            core::Sprintf("%s holds files that are not a copy of %s", t, f))
            .WithCause(ErrNotData));
  }
  return {};
}

void FinishMove(std::string_view home, const PendingMove& move) {
  // Gone first: a move that fails is not tried again at the next start.
  ::unlink(ControlPath(home, kMoveFile).c_str());
  Location before = ReadLocation(home);
  const std::string h = core::CleanPath(home);

  auto record = [&](const core::Error& err, bool remove_target) {
    core::Log(
        core::kError,
        core::Sprintf("data folder: the move to %s failed, keeping %s: %v",
                      move.To, move.From, err));
    if (remove_target) {
      const std::string t = core::CleanPath(move.To);
      const std::string f = core::CleanPath(move.From);
      core::Result<void> removed =
          t == h ? RemoveDataExcept(home)
                 : RemoveFolder(t, h, IsDataFolder(t) || IsCopyOf(t, f));
      if (!removed && core::Is(removed.error(), ErrNotData)) {
        core::Log(core::kWarning,
                  core::Sprintf("data folder: left %s in place: %v", t,
                                removed.error()));
      }
    }
    before.Failed = err.Message();
    (void)WriteLocation(home, before);
  };

  if (auto ok = CheckPendingMove(home, move.From, move.To); !ok) {
    record(ok.error(), false);
    return;
  }
  // Only the folder in use moves: a move.json left from another setup would
  // otherwise mirror some other folder over the data in use.
  const std::string in_use = before.Dir.empty() ? h : core::CleanPath(before.Dir);
  const std::string from = core::CleanPath(move.From);
  if (from != in_use && !SameFolder(from, in_use)) {
    record(core::Error(core::Sprintf(
               "the move starts from %s, which is not the data folder in use (%s)",
               from, in_use)),
           false);
    return;
  }
  if (auto r = Carry(h, core::CleanPath(move.From), core::CleanPath(move.To));
      !r) {
    record(r.error(), true);
  }
}

}  // namespace lumbra::datadir
