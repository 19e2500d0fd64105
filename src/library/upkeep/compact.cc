#include "library/upkeep/compact.h"
#include "library/upkeep/compact_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/format.h"
#include "library/copydb.h"
#include "library/copydb_internal.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "library/library_internal.h"
#include "library/model/disk_ops_internal.h"

namespace lumbra::library {

namespace {

core::Error compactError(const core::Error& err) {
  return core::Errorf("library: compact: %w", err);
}

}  // namespace

core::Result<int64_t> pageCount(const core::Context& ctx,
                                store::sqlitedb::Conn& conn,
                                std::string_view name) {
  // The name becomes part of the statement: only these three are taken.
  if (name != "page_count" && name != "freelist_count" && name != "page_size") {
    return core::Fail(
        core::Errorf("PRAGMA %q: %w", name, core::ErrInvalidRequest));
  }
  auto rows = conn.Query(ctx, "PRAGMA " + std::string(name));
  if (!rows) return core::Fail(rows.error());
  if (rows->rows.empty() || rows->rows.front().empty()) {
    return core::Fail(core::Errorf("PRAGMA %s: no answer", name));
  }
  return store::sqlitedb::AsInt(rows->rows.front().front());
}

core::Result<PageSizes> FreePages(Library& lib, const core::Context& ctx) {
  int64_t counts[3];
  const std::string_view names[3] = {"page_count", "freelist_count",
                                     "page_size"};
  for (int i = 0; i < 3; ++i) {
    auto n = pageCount(ctx, internal::Writer(lib), names[i]);
    if (!n) return core::Fail(n.error());
    counts[i] = *n;
  }
  return PageSizes{.File = counts[0] * counts[2],
                   .Free = counts[1] * counts[2]};
}

bool compactDue(PageSizes pages, bool force, int64_t disk_free) {
  if (pages.Free <= 0) return false;
  if (!force && (pages.Free < kCompactMinFree || 4 * pages.Free < pages.File)) {
    return false;
  }
  if (disk_free > 0 && disk_free < 2 * pages.File + kCompactMargin) {
    return false;
  }
  return true;
}

core::Result<int64_t> Compact(Library& lib, const core::Context& ctx,
                              bool force, const DiskOps& ops) {
  DiskOps all = withRealCalls(ops);
  auto pages = FreePages(lib, ctx);
  if (!pages) return core::Fail(compactError(pages.error()));
  // The volume is asked only when the pages alone would call for a VACUUM.
  if (!compactDue(*pages, force, 0)) return 0;
  if (!compactDue(*pages, force, all.free(lib.Dir()))) return 0;

  const std::string file = lib.Dir() + "/" + std::string(kDBName);
  int64_t after = pages->File;
  auto done = internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        if (auto r = internal::Writer(lib).Exec(ctx, "VACUUM"); !r) {
          return core::Fail(
              compactError(store::sqlitedb::Wrap("vacuum", r.error())));
        }
        if (auto r = checkpoint(ctx, internal::Writer(lib)); !r) {
          return core::Fail(compactError(r.error()));
        }
        struct stat st;
        if (::stat(file.c_str(), &st) == 0) after = st.st_size;
        return {};
      });
  if (!done) return core::Fail(done.error());
  return std::max<int64_t>(0, pages->File - after);
}

}  // namespace lumbra::library
