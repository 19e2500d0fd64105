#include "library/copydb.h"
#include "library/copydb_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/file.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "library/library_internal.h"
#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "library/library.h"
#include "library/model/disk_ops_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

core::Result<void> checkpoint(const core::Context& ctx,
                              store::sqlitedb::Conn& conn) {
  auto rows = conn.Query(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!rows) return core::Fail(rows.error());
  // The first value is the busy flag: 0 when the whole log was moved.
  if (rows->rows.empty() || rows->rows.front().empty() ||
      store::sqlitedb::AsInt(rows->rows.front().front()) != 0) {
    return core::Fail(core::WrapAs(core::ErrBusy,
                                   "the WAL could not be checkpointed (busy)"));
  }
  return {};
}

core::Result<void> syncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return core::Fail(atomicfile::PathError("open", path, errno));
  atomicfile::File f(fd, path);
  if (auto r = atomicfile::FullSync(f); !r) return r;
  return f.Close();
}

std::string tempBeside(std::string_view path) {
  return atomicfile::TempPath(path);
}

core::Result<void> copyDB(Library& lib, const core::Context& ctx,
                          std::string_view dest, const DiskOps& ops) {
  DiskOps all = withRealCalls(ops);
  const std::string source = lib.Dir() + "/" + std::string(kDBName);
  const std::string target(dest);
  const std::string temp = tempBeside(target);
  bool cloned = false;

  // change runs the copy under the library's write mutex; with no flags and
  // no ids it rewrites and announces nothing.
  auto done = internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        if (auto r = checkpoint(ctx, internal::Writer(lib)); !r) {
          return core::Fail(r.error());
        }
        if (all.clone(source, temp)) {
          cloned = true;  // a complete copy already: the mutex can go
          return {};
        }
        ::unlink(temp.c_str());  // whatever a failed clone left
        int fd = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
          return core::Fail(atomicfile::PathError("open", source, errno));
        }
        atomicfile::File in(fd, source);
        auto written = atomicfile::WriteFrom(
            target, 0644,
            [&](atomicfile::File& out) {
              return copyBytes(ctx, in.Fd(), source, out, all.progress);
            },
            atomicfile::WriteOptions{.flush = atomicfile::FullSync});
        if (!written) return core::Fail(written.error());
        return {};
      });
  if (!done) {
    if (cloned) ::unlink(temp.c_str());
    return core::Fail(done.error());
  }
  if (!cloned) return {};

  std::optional<core::Error> failure;
  if (::chmod(temp.c_str(), 0644) != 0) {
    failure = atomicfile::PathError("chmod", temp, errno);
  } else if (auto r = syncFile(temp); !r) {
    failure = r.error();
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    failure = atomicfile::PathError("rename", temp, errno);
  }
  if (failure) {
    ::unlink(temp.c_str());
    return core::Fail(*failure);
  }
  return {};
}

core::Result<void> SnapshotDB(Library& lib, const core::Context& ctx,
                              std::string_view dest, const DiskOps& ops) {
  if (auto r = copyDB(lib, ctx, dest, ops); !r) {
    return core::Fail(core::Errorf("library: snapshot: %w", r.error()));
  }
  return {};
}

}  // namespace lumbra::library
