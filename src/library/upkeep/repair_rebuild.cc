// rebuild: a new database filled from the sidecars of its library folder.
#include "library/upkeep/repair_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "atomicfile/errors.h"
#include "atomicfile/read.h"
#include "core/format.h"
#include "core/log.h"
#include "core/strings.h"
#include "library/catalogue/stacks_internal.h"
#include "library/derived/chapters_internal.h"
#include "library/derived/highlights_internal.h"
#include "library/fts.h"
#include "library/ingest/versions_internal.h"
#include "library/library_internal.h"
#include "library/model/item_row_internal.h"
#include "library/model/links_internal.h"
#include "library/model/meta_internal.h"
#include "library/model/names.h"
#include "library/model/sidecar_keys_internal.h"
#include "library/model/version_rows_internal.h"
#include "library/sidecar/board_json.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/sidecar/sidecar_org_internal.h"
#include "library/sidecar/smart_text_internal.h"
#include "library/upkeep/carry_internal.h"
#include "library/upkeep/repair_org_internal.h"
#include "library/upkeep/repair_unread_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/schema.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The most bytes of tags.json and folders.json a repair reads.
constexpr int64_t kOrgFileLimit = 32 << 20;

// The entries of a folder, sorted by name. A missing folder has none.
core::Result<std::vector<std::string>> sortedEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return core::Fail(atomicfile::PathError("open", dir, errno));
  }
  std::vector<std::string> out;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(std::move(name));
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// What the walk of items/ makes of one entry.
enum class Entry { kNone, kSkipped, kRead, kUnread };

// Reads items/<name>/item.json into sidecar. kNone: not an item folder;
// kSkipped: no item.json, or one naming another id (or none a path element
// may be); kUnread: an item.json that is there but cannot be read or parsed.
Entry readEntry(const std::string& items, const std::string& name,
                Sidecar& sidecar) {
  if (name.empty() || name.front() == '.') return Entry::kNone;
  struct stat st;
  const std::string folder = items + "/" + name;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Entry::kNone;
  }
  const std::string file = folder + "/" + std::string(kItemJSON);
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Entry::kSkipped;
  }
  auto read = ReadSidecar(file);
  if (!read) {
    core::Log(core::kWarning,
              core::Sprintf("library: repair: %s cannot be used: %v", file,
                            read.error()));
    return sqlitedb::ValidID(name) ? Entry::kUnread : Entry::kSkipped;
  }
  if (read->Item.ID != name || !sqlitedb::ValidID(name)) return Entry::kSkipped;
  sidecar = std::move(*read);
  return Entry::kRead;
}

// The versions of a sidecar that a rebuild restores: a valid id and number,
// a known storage, paths the version may use, and a file that exists or is
// the item's own.
void addVersions(Library& lib, const Sidecar& s, const StatementSink& add) {
  for (Version v : s.Versions) {
    if (v.ID.empty() || v.N <= 0) continue;
    if (v.Storage != kManaged && v.Storage != kLinked) continue;
    if (!checkVersion(v)) continue;
    if (lib.Readable(lib.VersionPath(s.Item, v)).empty() &&
        !isItemFile(s.Item, v)) {
      continue;
    }
    sqlitedb::Statement st = insertVersion(s.Item.ID, v);
    if (st.sql.starts_with("INSERT INTO")) {
      st.sql.replace(0, 11, "INSERT OR IGNORE INTO");
    }
    add(std::move(st));
  }
}

// The rows of one item beyond its items row (step 11 of the rebuild).
struct ItemRows {
  const std::set<std::string>& folders;
  std::set<std::string>& known_tags;
  std::map<std::string, std::string>& made_tags;  // lower-case name -> id
  bool tags_file;
  core::Time now;
};

void addItemRows(Library& lib, const Sidecar& s, ItemRows& ctx,
                 const StatementSink& add) {
  const std::string& id = s.Item.ID;
  for (const std::string& folder : s.Folders) {
    if (!ctx.folders.contains(folder)) continue;
    auto pos = s.FolderPositions.find(folder);
    add({"INSERT INTO item_folders (item_id, folder_id, added_at, position) "
         "VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING",
         {id, folder, sqlitedb::MS(s.Item.AddedAt),
          pos == s.FolderPositions.end() ? 0.0 : pos->second}});
  }
  for (const SidecarTag& t : s.Tags) {
    std::string tag_id = t.ID;
    if (!ctx.known_tags.contains(tag_id)) {
      if (ctx.tags_file || tag_id.empty()) continue;
      std::string name = CleanName(t.Name, kNameLimit);
      if (name.empty()) continue;
      std::string lower = core::ToLowerASCII(name);
      if (auto made = ctx.made_tags.find(lower); made != ctx.made_tags.end()) {
        tag_id = made->second;
      } else {
        ctx.made_tags.emplace(lower, tag_id);
        ctx.known_tags.insert(tag_id);
        add({"INSERT INTO tags (id, name, created_at, updated_at) VALUES (?, "
             "?, ?, ?)",
             {tag_id, name, sqlitedb::MS(t.AddedAt), sqlitedb::MS(t.AddedAt)}});
      }
    }
    add({"INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
         "created_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
         {id, tag_id, t.Source, t.State, t.Confidence,
          sqlitedb::MS(t.AddedAt)}});
  }
  for (const Annotation& a : s.Annotations) {
    add({"INSERT INTO annotations (id, item_id, kind, x, y, w, h, t0, t1, "
         "page, text, created_at, updated_at) VALUES "
         "(?,?,?,?,?,?,?,?,?,?,?,?,?)",
         {a.ID, id, a.Kind, a.X, a.Y, a.W, a.H, a.T0, a.T1, a.Page, a.Text,
          sqlitedb::MS(a.CreatedAt), sqlitedb::MS(a.UpdatedAt)}});
  }
  for (Highlight h : s.Highlights) {
    if (h.ID.empty() || !h.clean()) continue;
    add(highlightStmt(id, h));
  }
  addVersions(lib, s, add);
  for (const Text& c : s.Captions) {
    add({"INSERT INTO texts (item_rid, kind, lang, content, model_fp, "
         "updated_at)\nSELECT rid, 'caption', ?, ?, ?, ? FROM items WHERE id "
         "= ? ON CONFLICT DO NOTHING",
         {c.Lang, c.Content, c.ModelFP, sqlitedb::MS(c.UpdatedAt), id}});
  }
  addTranscriptAndChapters(s, ctx.now, add);
}

// Writes the item's sidecar from the new database.
core::Result<void> writeItemSidecar(Library& lib, const core::Context& ctx,
                                    const std::string& id) {
  auto sidecar = SidecarOf(internal::Writer(lib), ctx, id);
  if (!sidecar) return core::Fail(sidecar.error());
  auto text = encodeSidecar(*sidecar);
  if (!text) return core::Fail(text.error());
  auto path = internal::OwnedPath(
      lib, id, lib.ItemDir(id) + "/" + std::string(kItemJSON));
  if (!path) return core::Fail(path.error());
  return writeFileAtomic(*path, *text);
}

core::Result<void> cancelled(const core::Context& ctx) {
  if (auto err = ctx.Err()) return core::Fail(*err);
  return {};
}

}  // namespace

core::Result<void> rebuild(Library& lib, const core::Context& ctx,
                           const RebuildInput& input, RepairReport& report,
                           const RepairProgress& progress,
                           RebuildStats* stats) {
  sqlitedb::Conn& conn = internal::Writer(lib);
  RepairBatch batch(ctx, conn);
  const StatementSink add = batch.sink();
  struct Count {
    RebuildStats* stats;
    RepairBatch& batch;
    ~Count() {
      if (stats != nullptr) stats->transactions = batch.transactions();
    }
  } count{stats, batch};
  const std::string dir = lib.Dir();

  core::Json tags_doc;
  auto tags_found = readJSON(dir + "/" + std::string(kTagsKey), kOrgFileLimit,
                             tags_doc);
  if (!tags_found) {
    return core::Fail(
        core::Errorf("library: %s: %w", kTagsKey, tags_found.error()));
  }
  core::Json folders_doc;
  auto folders_found = readJSON(dir + "/" + std::string(kFoldersKey),
                                kOrgFileLimit, folders_doc);
  if (!folders_found) {
    return core::Fail(
        core::Errorf("library: %s: %w", kFoldersKey, folders_found.error()));
  }
  std::set<std::string> known_tags;
  if (*tags_found) known_tags = rebuildTags(tags_doc, add).ids;

  // The items, walked once in name order.
  const std::string items_dir = dir + "/items";
  auto names = sortedEntries(items_dir);
  if (!names) return core::Fail(names.error());
  const int64_t total = static_cast<int64_t>(names->size());
  std::vector<Sidecar> kept;
  std::set<std::string> item_ids;
  std::vector<std::string> rewrite;  // item.json to write again afterwards
  std::vector<Item> queued;
  std::unique_ptr<sqlitedb::Conn> old;  // opened for the first unread item
  bool old_tried = false;
  auto flush_items = [&] {
    if (queued.empty()) return;
    add(insertItems(queued));
    queued.clear();
  };
  for (int64_t i = 0; i < total; ++i) {
    if (i % kRepairEvery == 0) {
      if (auto r = cancelled(ctx); !r) return r;
      progress("items", i, total);
    }
    const std::string& name = (*names)[i];
    Sidecar s;
    switch (readEntry(items_dir, name, s)) {
      case Entry::kNone:
        continue;
      case Entry::kSkipped:
        report.Skipped.push_back(name);
        continue;
      case Entry::kRead:
        break;
      case Entry::kUnread: {
        if (auto r = keepUnread(dir, input.stamp, name); !r) return r;
        if (!old_tried && !input.old_db.empty()) {
          old_tried = true;
          if (auto c = sqlitedb::Conn::Open(input.old_db, true)) {
            old = std::move(*c);
          }
        }
        auto from_old = old == nullptr
                            ? core::Result<Sidecar>(core::Fail(
                                  core::Errorf("no old database")))
                            : SidecarOf(*old, ctx, name);
        if (from_old) {
          s = std::move(*from_old);
        } else {
          s = Sidecar{};
          s.Item = itemFromFolder(ctx, dir, name, input.now);
        }
        report.Unread.push_back(name);
        rewrite.push_back(name);
        break;
      }
    }
    if (std::vector<std::string> dropped = checkItem(s.Item); !dropped.empty()) {
      logDropped(kItemJSON, s.Item.ID, dropped);
      ++report.Dropped;
    }
    if (s.Item.Storage == kManaged && internal::Unreadable(lib, s.Item)) {
      s.Item.Missing = true;
      ++report.Missing;
    }
    // An item of the old database comes with its row's own states; the
    // carry decides what of them stays.
    s.Item.ThumbState.clear();
    s.Item.AIState.clear();
    s.Item.PrimaryColor.clear();
    s.Item.ThumbExt.clear();
    s.Item.ThumbW = s.Item.ThumbH = 0;
    item_ids.insert(s.Item.ID);
    queued.push_back(s.Item);
    if (queued.size() >= kInsertBatch) flush_items();
    kept.push_back(std::move(s));
  }
  if (old != nullptr) (void)old->Close();
  flush_items();

  OrgRebuild folders;
  if (*folders_found) folders = rebuildFolders(folders_doc, item_ids, add);
  report.Folders = folders.count;
  if (auto r = rebuildSmartFolders(dir, add); !r) return core::Fail(r.error());
  auto boards = rebuildBoards(dir, add);
  if (!boards) return core::Fail(boards.error());
  report.Boards = *boards;

  std::map<std::string, std::string> made_tags;
  ItemRows rows{.folders = folders.ids,
                .known_tags = known_tags,
                .made_tags = made_tags,
                .tags_file = *tags_found,
                .now = input.now};
  for (const Sidecar& s : kept) addItemRows(lib, s, rows, add);
  batch.flush();
  if (batch.err()) {
    return core::Fail(core::Errorf("library: repair: %w", *batch.err()));
  }
  report.Items = static_cast<int64_t>(kept.size());
  report.Tags = static_cast<int64_t>(known_tags.size());

  if (!*tags_found) {
    auto text = tagsText(conn, ctx);
    if (!text) return core::Fail(text.error());
    if (auto r = writeFileAtomic(dir + "/" + std::string(kTagsKey), *text); !r) {
      return r;
    }
  }
  std::vector<std::string> changed;
  auto stacked = conn.InTransaction(ctx, [&](sqlitedb::Tx& tx)
                                              -> core::Result<void> {
    auto ids = allStacks(tx);
    if (!ids) return core::Fail(ids.error());
    auto written = normalizeStacks(tx, *ids);
    if (!written) return core::Fail(written.error());
    changed = std::move(*written);
    return {};
  });
  if (!stacked) return stacked;
  // The items whose stack changed, and those whose item.json could not be
  // read (kept in backup/ by now), get their sidecar from the new rows.
  changed.insert(changed.end(), rewrite.begin(), rewrite.end());
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (const std::string& id : changed) {
    if (auto r = writeItemSidecar(lib, ctx, id); !r) return r;
  }
  progress("items", total, total);
  if (auto r = cancelled(ctx); !r) return r;

  if (!report.Moved.empty()) {
    auto carried = carryDerived(lib, ctx, report.Moved, progress);
    report.Carried = carried.Items;
    if (stats != nullptr) stats->carry_transactions = carried.Transactions;
    if (carried.Err) {
      if (auto r = cancelled(ctx); !r) return r;
      report.CarryProblem = carried.Err->Message();
    }
  }
  // Look prints and their pairs are not carried: the new database starts
  // without them and the look-alike job makes them again.

  if (auto r = cancelled(ctx); !r) return r;
  progress("index", 0, report.Items);
  if (auto r = RebuildFTS(lib, ctx); !r) return r;
  if (stats != nullptr) {
    stats->index_transactions =
        (report.Items + static_cast<int64_t>(kFTSBatch) - 1) /
        static_cast<int64_t>(kFTSBatch);
  }
  if (auto r = sqlitedb::IntegrityCheck(ctx, conn); !r) {
    return core::Fail(core::Errorf("library: repair: %w: %w", r.error(),
                                   core::ErrInvalidRequest));
  }
  return {};
}

}  // namespace lumbra::library
