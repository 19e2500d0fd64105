#include "library/ingest/linked.h"
#include "library/ingest/linked_internal.h"

#include <sys/stat.h>

#include <cerrno>

#include "atomicfile/errors.h"
#include "core/paths.h"
#include "core/format.h"
#include "library/catalogue/fields.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

int64_t mtimeMilli(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
         st.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

core::Result<std::optional<Item>> ItemByPath(Library& lib,
                                             const core::Context& ctx,
                                             std::string_view path) {
  if (path.empty()) return std::optional<Item>();
  std::optional<Item> found;
  auto r = internal::Writer(lib).QueryEach(
      ctx,
      selectItems() +
          "FROM items WHERE abs_path = ? AND abs_path != '' AND storage = "
          "'linked' AND deleted_at IS NULL ORDER BY rid LIMIT 1",
      {sqlitedb::Value(path)}, [&](const sqlitedb::Row& row) {
        found = scanItem(row);
        return core::Result<void>();
      });
  if (!r) return core::Fail(sqlitedb::Wrap("item by path", r.error()));
  return found;
}

core::Result<void> forgetFailedRuns(Library& lib, const core::Context& ctx,
                                    std::string_view id) {
  return internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        auto r = internal::Writer(lib).Exec(
            ctx, "DELETE FROM ai_runs WHERE item_id = ? AND status = 'failed'",
            {sqlitedb::Value(id)});
        if (!r) {
          return core::Fail(sqlitedb::Wrap(
              "forget failed runs " + std::string(id), r.error()));
        }
        return std::vector<std::string>{};
      });
}

core::Result<bool> refreshLinked(Library& lib, const core::Context& ctx,
                                 std::string_view id, std::string_view path) {
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    return core::Fail(atomicfile::PathError("stat", p, errno));
  }
  auto fp = Fingerprint(p);
  if (!fp) return core::Fail(fp.error());
  auto old = ItemOn(internal::Writer(lib), ctx, id);
  if (!old) return core::Fail(old.error());
  bool changed = !(SameContentFingerprint(*fp, old->Fingerprint) &&
                   st.st_size == old->Size);
  std::string hash = old->Hash;
  if (changed) {
    auto h = HashFile(ctx, p);
    if (!h) return core::Fail(h.error());
    hash = *h;
  }
  std::string label = "refresh " + std::string(id);
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    std::vector<sqlitedb::Statement> sts;
    sqlitedb::Args args = {sqlitedb::Value(p),
                           sqlitedb::Value(core::Base(p)),
                           sqlitedb::Value(*fp),
                           sqlitedb::Value(static_cast<int64_t>(st.st_size)),
                           sqlitedb::Value(mtimeMilli(st)),
                           sqlitedb::MS(internal::Now(lib))};
    std::string sql =
        "UPDATE items SET abs_path = ?, file_name = ?, fingerprint = ?, size = "
        "?, "
        "file_mtime = ?, missing = 0, updated_at = ?";
    if (changed) {
      sql +=
          ", hash = ?, thumb_state = 'pending', meta = '', ai_state = "
          "'pending'";
      args.push_back(sqlitedb::Value(hash));
    }
    sql += " WHERE id = ?";
    args.push_back(sqlitedb::Value(id));
    sts.push_back({sql, args});
    if (changed) {
      sts.push_back(
          {"DELETE FROM ai_runs WHERE item_id = ?", {sqlitedb::Value(id)}});
    } else if (p != old->AbsPath || old->Missing) {
      sts.push_back(
          {"DELETE FROM ai_runs WHERE item_id = ? AND status = 'failed'",
           {sqlitedb::Value(id)}});
    }
    auto done = internal::Writer(lib).Transaction(ctx, sts);
    if (!done) return core::Fail(sqlitedb::Wrap(label, done.error()));
    return std::vector<std::string>{std::string(id)};
  };
  if (auto r = internal::Change(lib, ctx, changeItems, write); !r)
    return core::Fail(r.error());
  return changed;
}

core::Result<LinkCheck> checkInPlace(Library& lib, const core::Context& ctx,
                                     const Item& it, LinkCheck* partial) {
  LinkCheck out{LinkSame, it};
  auto fail = [&](const core::Error& err) {
    if (partial != nullptr) *partial = out;
    return core::Fail(err);
  };
  if (it.Storage != kLinked || lib.Trust() != TrustGranted) return out;
  struct stat st;
  if (::stat(it.AbsPath.c_str(), &st) != 0) {
    return fail(atomicfile::PathError("stat", it.AbsPath, errno));
  }
  if (it.Missing) {
    if (auto r = SetMissing(lib, ctx, it.ID, false); !r) return fail(r.error());
    if (auto r = forgetFailedRuns(lib, ctx, it.ID); !r) return fail(r.error());
    out.State = LinkBack;
    out.Item.Missing = false;
  }
  if (st.st_size == it.Size &&
      mtimeMilli(st) == core::UnixMilli(it.FileMTime)) {
    return out;
  }
  auto changed = refreshLinked(lib, ctx, it.ID, it.AbsPath);
  if (!changed) return fail(changed.error());
  auto now = ItemOn(internal::Writer(lib), ctx, it.ID);
  if (!now) return fail(now.error());
  out.Item = std::move(*now);
  if (*changed) out.State = LinkChanged;
  return out;
}

}  // namespace lumbra::library
