#include "library/trust_internal.h"

#include <chrono>

#include "core/format.h"
#include "library/library.h"
#include "settings/store.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "library/library_internal.h"

namespace lumbra::library {

namespace {

// Now in UTC cut to whole seconds, as trust records keep it.
core::Time wholeSeconds(core::Time now) {
  return std::chrono::floor<std::chrono::seconds>(now);
}

}  // namespace

core::Result<bool> Library::hasOutside(const core::Context& ctx) {
  auto rows = rd(ctx).Query(
      ctx,
      "SELECT EXISTS (SELECT 1 FROM items WHERE storage = 'linked' OR "
      "substr(live, 1, 1) = '/') OR EXISTS (SELECT 1 FROM versions WHERE "
      "storage = 'linked')");
  if (!rows) return core::Fail(store::sqlitedb::Wrap("outside", rows.error()));
  if (rows->rows.empty()) return false;
  return store::sqlitedb::AsInt(rows->rows[0][0]) != 0;
}

Trust trustInSettings(const settings::Service& settings, Library& lib) {
  auto [trusted, known] = settings.Get().Library.TrustOf(lib.ID(), lib.Dir());
  if (known) return trusted ? TrustGranted : TrustRefused;
  auto outside = internal::HasOutside(lib, core::Context::Background());
  if (!outside || *outside) return TrustAsk;
  return TrustGranted;
}

core::Result<void> initTrust(const core::Context& ctx,
                             settings::Service& settings, core::Time now) {
  if (settings.Get().Library.TrustInit) return {};
  core::Time at = wholeSeconds(now);
  return settings.Update(ctx, [at](settings::Settings& s) {
    settings::Library& l = s.Library;
    if (l.TrustInit) return;
    // The recent list is newest first; recording from its end leaves the
    // newest library first among the trust records.
    for (auto it = l.Recent.rbegin(); it != l.Recent.rend(); ++it) {
      if (it->ID.empty() || it->Path.empty()) continue;
      l.SetTrust(it->ID, it->Path, true, at);
    }
    l.TrustInit = true;
  });
}

core::Result<void> recordTrust(const core::Context& ctx,
                               settings::Service& settings, std::string_view id,
                               std::string_view folder, bool trusted,
                               core::Time now) {
  core::Time at = wholeSeconds(now);
  return settings.Update(ctx, [&](settings::Settings& s) {
    s.Library.SetTrust(id, folder, trusted, at);
  });
}

}  // namespace lumbra::library
