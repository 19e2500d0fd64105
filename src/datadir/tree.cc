#include "datadir/tree.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "datadir/copy_verified.h"
#include "datadir/walk.h"

namespace lumbra::datadir {
namespace {

core::Result<void> Cancelled(const core::Context& ctx) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  return {};
}

std::string JoinRel(std::string_view folder, const std::string& rel) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (rel.empty()) return out;
  if (out.empty() || out.back() != '/') out += '/';
  return out + rel;
}

core::Result<std::string> ReadLink(const std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0)
      return core::Fail(atomicfile::PathError("readlink", path, errno));
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

core::Result<void> CopyLink(const std::string& from, const std::string& to) {
  auto dest = ReadLink(from);
  if (!dest) return core::Fail(dest.error());
  int rc;
  do {
    rc = ::symlink(dest->c_str(), to.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    int code = errno;
    return core::Fail(core::Sprintf("symlink %s %s: %s", *dest, to,
                                    std::generic_category().message(code)));
  }
  return {};
}

// The program goes on writing to the data folder while it is copied: a
// temporary file renamed into place or a rotated log can vanish between the
// listing of its folder and its copy. Such an entry is passed over; the sync
// that finishes the move at the next start catches up with it. The root
// itself never counts as vanished.
bool Vanished(const WalkEntry& e) {
  return e.error && !e.rel.empty() && e.code == ENOENT;
}

}  // namespace

core::Result<int64_t> TreeSize(const core::Context& ctx,
                               std::string_view folder, const SkipFunc& skip) {
  int64_t total = 0;
  auto r = Walk(folder, [&](const WalkEntry& e) -> core::Result<WalkStep> {
    if (auto c = Cancelled(ctx); !c) return core::Fail(c.error());
    if (e.error) {
      // A child whose status cannot be read counts nothing.
      if (e.op == "lstat") return WalkStep::kSkip;
      if (e.code == ENOENT || e.code == EACCES || e.code == EPERM) {
        return WalkStep::kSkip;
      }
      return core::Fail(*e.error);
    }
    if (!e.rel.empty() && skip && skip(e.rel)) return WalkStep::kSkip;
    if (e.kind == EntryKind::kFile) total += e.size;
    return WalkStep::kGo;
  });
  if (!r) return core::Fail(r.error());
  return total;
}

core::Result<void> CopyTree(const core::Context& ctx, std::string_view source,
                            std::string_view target, const SkipFunc& skip,
                            const ProgressFunc& progress) {
  auto total = TreeSize(ctx, source, skip);
  if (!total) return core::Fail(total.error());
  int64_t done = 0;
  return Walk(source, [&](const WalkEntry& e) -> core::Result<WalkStep> {
    if (e.error) {
      if (Vanished(e)) return WalkStep::kSkip;
      return core::Fail(*e.error);
    }
    if (auto c = Cancelled(ctx); !c) return core::Fail(c.error());
    const std::string to = JoinRel(target, e.rel);
    if (e.rel.empty()) {
      if (auto r = atomicfile::MkdirAll(to, 0755); !r)
        return core::Fail(r.error());
      return WalkStep::kGo;
    }
    if (skip && skip(e.rel)) return WalkStep::kSkip;
    switch (e.kind) {
      case EntryKind::kFolder:
        if (auto r = atomicfile::MkdirAll(to, 0755); !r) {
          return core::Fail(r.error());
        }
        break;
      case EntryKind::kLink:
        if (auto r = CopyLink(e.path, to); !r) {
          if (StatEntry(e.path).code == ENOENT) return WalkStep::kSkip;
          return core::Fail(r.error());
        }
        break;
      case EntryKind::kFile: {
        auto n = CopyVerified(e.path, to);
        if (!n && StatEntry(e.path).code == ENOENT) return WalkStep::kSkip;
        if (!n) return core::Fail(n.error());
        done += *n;
        if (progress) progress(done, *total);
        break;
      }
      case EntryKind::kOther:
        break;
    }
    return WalkStep::kGo;
  });
}

}  // namespace lumbra::datadir
