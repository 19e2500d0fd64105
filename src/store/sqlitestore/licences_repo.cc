#include "core/format.h"
#include "core/timeutil.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"
#include "store/sqlitestore/repos.h"

namespace lumbra::store::sqlitestore {

core::Result<void> LicencesRepo::Put(const core::Context& ctx,
                                     const core::LicenceAcceptance& a) {
  if (a.Licence.empty()) {
    return core::Fail(core::Errorf("licence acceptance without a licence: %w",
                                   core::ErrInvalidRequest));
  }
  auto r = conn_.Exec(ctx,
                      "INSERT INTO licences (licence, model, accepted_at) VALUES (?, ?, ?) "
                      "ON CONFLICT(licence, model) DO UPDATE SET "
                      "accepted_at = excluded.accepted_at",
                      {a.Licence, a.Model, core::UnixMilli(a.AcceptedAt)});
  if (!r) return core::Fail(sqlitedb::Wrap("licence " + a.Licence, r.error()));
  return {};
}

core::Result<void> LicencesRepo::Delete(const core::Context& ctx,
                                        std::string_view licence,
                                        std::string_view model) {
  auto r = conn_.Exec(ctx, "DELETE FROM licences WHERE licence = ? AND model = ?",
                      {licence, model});
  if (!r) return core::Fail(sqlitedb::Wrap("licence " + std::string(licence), r.error()));
  return {};
}

core::Result<std::vector<core::LicenceAcceptance>> LicencesRepo::List(
    const core::Context& ctx) {
  std::vector<core::LicenceAcceptance> out;
  auto r = conn_.QueryEach(
      ctx, "SELECT licence, model, accepted_at FROM licences ORDER BY licence, model", {},
      [&](const sqlitedb::Row& row) -> core::Result<void> {
        out.push_back({row.Text(0), row.Text(1), sqlitedb::FromMS(row.Get(2))});
        return {};
      });
  if (!r) return core::Fail(sqlitedb::Wrap("licences", r.error()));
  return out;
}

}  // namespace lumbra::store::sqlitestore
