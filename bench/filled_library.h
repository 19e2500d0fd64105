// A benchmark's library: made in a scratch folder and filled by one
// statement in one transaction.
#ifndef LUMBRA_BENCH_FILLED_LIBRARY_H_
#define LUMBRA_BENCH_FILLED_LIBRARY_H_

#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::bench {

// The new library "Bench" in dir/Bench.lumbralib, its database filled by
// `fill` with args; the library is closed again when the fill fails.
inline core::Result<std::shared_ptr<library::Library>> FilledLibrary(
    const std::string& dir, std::string_view fill,
    const store::sqlitedb::Args& args = {}) {
  const core::Context ctx = core::Context::Background();
  auto lib = library::Create(ctx, dir + "/Bench.lumbralib", "Bench", {});
  if (!lib) return core::Fail(lib.error());
  auto filled = library::internal::Writer(**lib).InTransaction(
      ctx, [&](store::sqlitedb::Tx& tx) -> core::Result<void> {
        auto r = tx.Exec(fill, args);
        if (!r) return core::Fail(r.error());
        return {};
      });
  if (!filled) {
    (void)(*lib)->Close();
    return core::Fail(filled.error());
  }
  return *lib;
}

}  // namespace lumbra::bench

#endif  // LUMBRA_BENCH_FILLED_LIBRARY_H_
