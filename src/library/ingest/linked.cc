#include "library/ingest/linked.h"
#include "library/ingest/linked_internal.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "atomicfile/errors.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "library/ingest/moved_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/links_internal.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

int64_t linkedMTimeMilli(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
         st.st_mtim.tv_nsec / 1'000'000;
}

core::Result<std::vector<Item>> linkedItemsWhere(Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view more,
                                                 const sqlitedb::Args& args) {
  auto items = QueryItemsOn(
      internal::Reader(lib, ctx), ctx,
      selectItems() +
          "FROM items WHERE storage = 'linked' AND deleted_at IS NULL" +
          std::string(more) + " ORDER BY rid",
      args);
  if (!items) return core::Fail(sqlitedb::Wrap("linked items", items.error()));
  return items;
}

}  // namespace

core::Result<std::vector<Item>> LinkedItems(Library& lib,
                                            const core::Context& ctx) {
  return linkedItemsWhere(lib, ctx, "", {});
}

core::Result<std::vector<Item>> LinkedItemsIn(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  if (ids.empty()) return std::vector<Item>{};
  return linkedItemsWhere(lib, ctx, " AND id IN " + std::string(kJSONEach),
                          {sqlitedb::Value(jsonList(ids))});
}

core::Result<std::optional<Item>> ItemByPath(Library& lib,
                                             const core::Context& ctx,
                                             std::string_view path) {
  if (path.empty()) return std::optional<Item>();
  auto items = QueryItemsOn(
      internal::Writer(lib), ctx,
      selectItems() +
          "FROM items WHERE abs_path = ? AND abs_path != '' AND storage = "
          "'linked' AND deleted_at IS NULL ORDER BY rid LIMIT 1",
      {sqlitedb::Value(path)});
  if (!items) return core::Fail(sqlitedb::Wrap("item by path", items.error()));
  if (items->empty()) return std::optional<Item>();
  return std::optional<Item>(std::move(items->front()));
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

core::Result<void> markMissing(Library& lib, const core::Context& ctx,
                               std::string_view id, bool missing) {
  // The mark is no part of item.json: the library's lock, no sidecar.
  auto r = internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        auto done = internal::Writer(lib).Exec(
            ctx, "UPDATE items SET missing = ? WHERE id = ?",
            {missing, sqlitedb::Value(id)});
        if (!done) return core::Fail(sqlitedb::Wrap("missing", done.error()));
        return std::vector<std::string>{};
      });
  if (!r) return r;
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "items";
  ev.IDs = {std::string(id)};
  core::Publish(internal::EventBus(lib), ev);
  return {};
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
                           sqlitedb::Value(linkedMTimeMilli(st)),
                           sqlitedb::MS(internal::Now(lib))};
    std::string sql =
        "UPDATE items SET abs_path = ?, file_name = ?, fingerprint = ?, size = "
        "?, file_mtime = ?, missing = 0, updated_at = ?";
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
    if (auto r = markMissing(lib, ctx, it.ID, false); !r) return fail(r.error());
    out.Item.Missing = false;
    if (auto r = forgetFailedRuns(lib, ctx, it.ID); !r) return fail(r.error());
    out.State = LinkBack;
  }
  if (st.st_size == it.Size &&
      linkedMTimeMilli(st) == core::UnixMilli(it.FileMTime)) {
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

core::Result<LinkCheck> CheckLinked(Library& lib, const core::Context& ctx,
                                    const Item& item, LinkCheck* partial) {
  return CheckLinkedNear(lib, ctx, core::Time{}, item, partial);
}

core::Result<LinkCheck> CheckLinkedNear(Library& lib, const core::Context& ctx,
                                        core::Time moment, const Item& item,
                                        LinkCheck* partial) {
  LinkCheck out{LinkSame, item};
  if (item.Storage != kLinked || lib.Trust() != TrustGranted) return out;
  const bool absolute = linkedPath(item.AbsPath);
  struct stat st;
  if (absolute && ::stat(item.AbsPath.c_str(), &st) == 0) {
    moveLooksOf(lib)->forget(item.ID);
    return checkInPlace(lib, ctx, item, partial);
  }
  out.State = LinkMissing;
  auto fail = [&](const core::Error& err) {
    if (partial != nullptr) *partial = out;
    return core::Fail(err);
  };
  if (!absolute) return out;
  std::string found = lookFor(lib, moment, item);
  if (!found.empty()) {
    if (auto r = Relocate(lib, ctx, item.ID, found); !r) return fail(r.error());
    auto now = ItemOn(internal::Writer(lib), ctx, item.ID);
    if (!now) return fail(now.error());
    out.State = LinkMoved;
    out.Item = std::move(*now);
    return out;
  }
  if (!item.Missing) {
    if (auto r = markMissing(lib, ctx, item.ID, true); !r) {
      return fail(r.error());
    }
    out.Item.Missing = true;
  }
  return out;
}

core::Result<void> Relocate(Library& lib, const core::Context& ctx,
                            std::string_view id, std::string_view path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) {
    return core::Fail(atomicfile::PathError("absolute", path, ec.value()));
  }
  std::string target = core::CleanPath(abs.string());
  if (!core::ValidUTF8(target)) {
    // item.json holds text: such a path would come back naming another file.
    return core::Fail(
        core::Errorf("relocate %s: a linked file needs a path in UTF-8: %w",
                     id, core::ErrInvalidRequest));
  }
  if (core::WithinOrSame(lib.Dir(), target)) {
    return core::Fail(
        core::Errorf("relocate %s: %s lies in the library's folder: %w", id,
                     target, core::ErrInvalidRequest));
  }
  auto item = ItemOn(internal::Writer(lib), ctx, id);
  if (!item) return core::Fail(item.error());
  if (item->Storage != kLinked) {
    return core::Fail(core::Errorf("relocate %s: not a linked item: %w", id,
                                   core::ErrInvalidRequest));
  }
  auto changed = refreshLinked(lib, ctx, id, target);
  if (!changed) return core::Fail(changed.error());
  return {};
}

}  // namespace lumbra::library
