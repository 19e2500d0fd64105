#include "library/upkeep/duplicates.h"
#include "library/upkeep/duplicates_internal.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "library/catalogue/covers.h"
#include "library/catalogue/fields.h"
#include "library/catalogue/folders.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/tag_maker_internal.h"
#include "library/ingest/ingest.h"
#include "library/ingest/pairs_internal.h"
#include "library/ingest/replace.h"
#include "library/ingest/versions.h"
#include "library/item_files.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/lists_internal.h"
#include "library/model/meta.h"
#include "library/upkeep/trash.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

std::string trimmedNote(std::string_view s) {
  return std::string(core::TrimSpace(s));
}

int64_t groupSaving(const std::vector<Item>& items) {
  int64_t sum = 0;
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].Storage == kManaged) sum += items[i].Size;
  }
  return sum;
}

// An item's folder ids and the names of its accepted tags.
core::Result<void> mergedFoldersAndTags(const Library& lib, const core::Context& ctx,
                                  const std::string& id,
                                  std::vector<std::string>& folders,
                                  std::vector<std::string>& tags) {
  auto& conn = internal::Reader(lib, ctx);
  auto f = conn.Query(ctx,
                      "SELECT folder_id FROM item_folders WHERE item_id = ?",
                      {sqlitedb::Value(id)});
  if (!f) return core::Fail(sqlitedb::Wrap("item folders", f.error()));
  for (const auto& row : f->rows) folders.push_back(sqlitedb::AsString(row[0]));
  auto t = conn.Query(ctx,
                      "SELECT t.name FROM item_tags x JOIN tags t ON "
                      "t.id = x.tag_id WHERE x.item_id = ? AND "
                      "x.state = 'accepted'",
                      {sqlitedb::Value(id)});
  if (!t) return core::Fail(sqlitedb::Wrap("item tags", t.error()));
  for (const auto& row : t->rows) tags.push_back(sqlitedb::AsString(row[0]));
  return {};
}

}  // namespace

void DupGroup::SuggestKeep() {
  if (Items.size() < 2) return;
  std::stable_sort(Items.begin(), Items.end(),
                   [](const Item& a, const Item& b) {
                     int64_t area_a = a.Width * a.Height;
                     int64_t area_b = b.Width * b.Height;
                     if (area_a != area_b) return area_a > area_b;
                     if (a.Size != b.Size) return a.Size > b.Size;
                     if (a.AddedAt != b.AddedAt) return a.AddedAt < b.AddedAt;
                     return a.Rid < b.Rid;
                   });
  const Item& first = Items[0];
  const Item& second = Items[1];
  if (second.Width * second.Height < first.Width * first.Height) {
    Keep = std::string(kKeepResolution);
  } else if (second.Size < first.Size) {
    Keep = std::string(kKeepLarger);
  } else {
    Keep = std::string(kKeepEarlier);
  }
}

core::Result<std::vector<DupGroup>> ExactDuplicates(const Library& lib,
                                                    const core::Context& ctx) {
  std::string sql = "SELECT " + std::string(kItemColumns) +
                    " FROM items WHERE deleted_at IS NULL AND hash != '' AND "
                    "hash IN (SELECT hash FROM items WHERE deleted_at IS NULL "
                    "AND hash != '' GROUP BY hash HAVING count(*) > 1) "
                    "ORDER BY hash, added_at, rid";
  auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql, {});
  if (!items) return core::Fail(sqlitedb::Wrap("duplicates", items.error()));
  std::vector<DupGroup> groups;
  for (Item& it : *items) {
    if (groups.empty() || groups.back().Items[0].Hash != it.Hash) {
      groups.push_back(DupGroup{.Keep = std::string(kKeepOldest)});
    }
    groups.back().Items.push_back(std::move(it));
  }
  for (DupGroup& g : groups) g.Saving = groupSaving(g.Items);
  std::stable_sort(groups.begin(), groups.end(),
                   [](const DupGroup& a, const DupGroup& b) {
                     return a.Saving > b.Saving;
                   });
  return groups;
}

core::Result<void> MergeItems(Library& lib, const core::Context& ctx,
                              std::string_view keep,
                              const std::vector<std::string>& others) {
  std::vector<std::string> rest;
  for (const auto& id : others) {
    if (id != keep) rest.push_back(id);
  }
  if (rest.empty()) return {};
  auto kept = ItemByID(lib, ctx, keep);
  if (!kept) return core::Fail(kept.error());
  int64_t rating = kept->Rating;
  std::string source = kept->SourceURL;
  std::vector<std::string> notes;
  if (std::string n = trimmedNote(kept->Note); !n.empty()) notes.push_back(n);
  std::vector<std::string> folders;
  std::vector<std::string> tags;
  for (const auto& id : rest) {
    auto other = ItemByID(lib, ctx, id);
    if (!other) return core::Fail(other.error());
    if (auto r = mergedFoldersAndTags(lib, ctx, id, folders, tags); !r) return r;
    rating = std::max(rating, other->Rating);
    if (source.empty()) source = other->SourceURL;
    std::string n = trimmedNote(other->Note);
    if (!n.empty() && std::find(notes.begin(), notes.end(), n) == notes.end()) {
      notes.push_back(std::move(n));
    }
  }
  std::vector<std::string> keep_ids = {std::string(keep)};
  if (!tags.empty()) {
    auto r = setItemTags(lib, ctx, keep_ids, uniq(tags), "user", "accepted", 1);
    if (!r) return r;
  }
  for (const auto& folder : uniq(folders)) {
    if (auto r = AddToFolder(lib, ctx, folder, keep_ids); !r) return r;
  }
  std::string note;
  for (size_t i = 0; i < notes.size(); ++i) {
    if (i > 0) note += "\n";
    note += notes[i];
  }
  ItemPatch patch;
  patch.Rating = rating;
  patch.Note = note;
  patch.SourceURL = source;
  if (auto r = UpdateItem(lib, ctx, keep, patch); !r) return r;
  return Trash(lib, ctx, rest);
}

core::Result<Item> Duplicate(Library& lib, const core::Context& ctx,
                             std::string_view id, std::string_view name) {
  auto item = ItemByID(lib, ctx, id);
  if (!item) return core::Fail(item.error());
  if (item->Missing) {
    return core::Fail(core::Error(core::Sprintf(
        "duplicate %s: its file is not where it was", item->Name)));
  }
  IngestOptions o;
  if (auto r = mergedFoldersAndTags(lib, ctx, item->ID, o.Folders, o.Tags);
      !r) {
    return core::Fail(r.error());
  }
  o.Storage = std::string(kManaged);
  o.Name = name.empty() ? item->Name : std::string(name);
  o.SourceURL = item->SourceURL;
  o.SourceApp = item->SourceApp;
  o.Note = item->Note;
  o.TagSource = "user";
  o.AllowDuplicate = true;
  o.NoPair = true;
  auto in = Ingest(lib, ctx, lib.FilePath(*item), o);
  if (!in) return core::Fail(in.error());
  Item copy = in->Item;
  if (item->Rating > 0) {
    if (auto r = RateItems(lib, ctx, {copy.ID}, item->Rating); !r) {
      return core::Fail(r.error());
    }
    copy.Rating = item->Rating;
  }
  if (!item->Cover.empty()) {
    if (auto r = SetCover(lib, ctx, copy.ID, CoverPath(lib, *item)); !r) {
      return core::Fail(r.error());
    }
    size_t dot = item->Cover.rfind('.');
    size_t slash = item->Cover.rfind('/');
    std::string ext;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      ext = item->Cover.substr(dot);
    }
    copy.Cover = std::string(kCoverName) + ext;
  }
  if (item->Live.empty()) return copy;
  if (auto r = copyLive(lib, ctx, copy.ID, *item); !r) {
    return core::Fail(r.error());
  }
  return ItemByID(lib, ctx, copy.ID);
}

core::Result<Version> ReplaceKeeping(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     std::string_view path) {
  VersionOptions opts;
  opts.Label = "replaced";
  auto v = AddVersion(lib, ctx, id, path, opts);
  if (!v) return core::Fail(v.error());
  if (auto r = SetPrimary(lib, ctx, id, v->ID); !r) {
    return core::Fail(r.error());
  }
  return *v;
}

core::Result<std::vector<Item>> itemsByRid(const Library& lib,
                                           const core::Context& ctx,
                                           const std::vector<int64_t>& rids) {
  std::vector<Item> out;
  const std::string sql = "SELECT " + std::string(kItemColumns) +
                          " FROM items WHERE rid IN (SELECT value FROM "
                          "json_each(?)) AND +deleted_at IS NULL";
  for (size_t at = 0; at < rids.size(); at += kRidBatch) {
    size_t end = std::min(rids.size(), at + kRidBatch);
    std::vector<int64_t> batch(rids.begin() + static_cast<ptrdiff_t>(at),
                               rids.begin() + static_cast<ptrdiff_t>(end));
    auto items = QueryItemsOn(internal::Reader(lib, ctx), ctx, sql,
                              {sqlitedb::Value(jsonList(batch))});
    if (!items) return core::Fail(sqlitedb::Wrap("items", items.error()));
    for (Item& it : *items) out.push_back(std::move(it));
  }
  return out;
}

std::vector<std::string> uniq(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

}  // namespace lumbra::library
