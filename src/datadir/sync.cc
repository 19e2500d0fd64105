#include "datadir/sync.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "atomicfile/mkdir_all.h"
#include "datadir/copy_verified.h"
#include "datadir/walk.h"

namespace lumbra::datadir {
namespace {

std::string Under(std::string_view folder, const std::string& rel) {
  std::string out(folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.empty() || out.back() != '/') out += '/';
  return out + rel;
}

bool SameFile(const WalkEntry& a, const WalkEntry& b) {
  return a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
         a.mtime.tv_nsec == b.mtime.tv_nsec;
}

}  // namespace

core::Result<void> SyncTree(std::string_view source, std::string_view target,
                            const SkipFunc& skip) {
  auto copied = Walk(source, [&](const WalkEntry& e) -> core::Result<WalkStep> {
    if (e.error) return core::Fail(*e.error);
    if (e.rel.empty()) return WalkStep::kGo;
    if (skip && skip(e.rel)) return WalkStep::kSkip;
    const std::string to = Under(target, e.rel);
    if (e.kind == EntryKind::kFolder) {
      if (auto r = atomicfile::MkdirAll(to, 0755); !r)
        return core::Fail(r.error());
    } else if (e.kind == EntryKind::kFile) {
      WalkEntry have = StatEntry(to);
      if (!have.error && have.kind == EntryKind::kFile && SameFile(e, have)) {
        return WalkStep::kGo;
      }
      // A link left where the file now is would make the copy fail; it is
      // replaced, never written through.
      if (!have.error && have.kind == EntryKind::kLink) ::unlink(to.c_str());
      if (auto n = CopyVerified(e.path, to); !n) return core::Fail(n.error());
    }
    return WalkStep::kGo;
  });
  if (!copied) return copied;

  std::vector<std::string> gone;
  (void)Walk(target, [&](const WalkEntry& e) -> core::Result<WalkStep> {
    if (e.error || e.rel.empty()) return WalkStep::kGo;
    if (skip && skip(e.rel)) return WalkStep::kSkip;
    if (e.kind == EntryKind::kFolder) return WalkStep::kGo;
    WalkEntry original = StatEntry(Under(source, e.rel));
    if (original.error && original.code == ENOENT) gone.push_back(e.path);
    return WalkStep::kGo;
  });
  for (const std::string& path : gone) ::unlink(path.c_str());
  return {};
}

}  // namespace lumbra::datadir
