#include "library/ingest/import_apply.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/format.h"
#include "library/catalogue/import_map_internal.h"
#include "library/catalogue/palettes_internal.h"
#include "library/derived/annotations_internal.h"
#include "library/fts_internal.h"
#include "library/fts_rows_internal.h"
#include "library/ingest/import_items.h"
#include "library/ingest/import_items_internal.h"
#include "library/intents_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/names.h"
#include "library/model/setlist.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The column assignments of the patch; *old_file is set to the managed
// file the new one replaces.
core::Result<SetList> patchSets(Library& lib, const Item& item,
                                const ImportPatch& patch, core::Time now,
                                std::string* old_file) {
  SetList sets;
  if (patch.Name) {
    std::string name = CleanName(*patch.Name, kItemNameLimit);
    if (!name.empty()) {
      if (auto r = sets.name("item", item.ID, name, kItemNameLimit); !r) {
        return core::Fail(r.error());
      }
    }
  }
  if (patch.Note) sets.val("note", cutNote(*patch.Note));
  if (patch.SourceURL) sets.val("source_url", *patch.SourceURL);
  if (patch.Rating) {
    sets.val("rating", std::clamp<int64_t>(*patch.Rating, 0, 5));
  }
  if (patch.Trash) sets.val("deleted_at", sqlitedb::MS(*patch.Trash));
  if (patch.File) {
    const Item& f = *patch.File;
    // The row keeps its storage: a file of the other one would leave it
    // naming no file.
    if (f.Storage != item.Storage) {
      return core::Fail(core::Errorf(
          "import %s: a %s file for a %s item: %w", item.ID, f.Storage,
          item.Storage, core::ErrInvalidRequest));
    }
    if (f.Storage == kManaged) {
      auto staged =
          internal::OwnedPath(lib, item.ID, lib.ItemDir(item.ID) + "/" + f.RelPath);
      struct stat st;
      if (!staged || f.RelPath.empty() || ::lstat(staged->c_str(), &st) != 0 ||
          !S_ISREG(st.st_mode)) {
        return core::Fail(core::Errorf("import %s: the staged file is gone: %w",
                                       item.ID, core::ErrNotFound));
      }
    }
    sets.val("rel_path", f.RelPath);
    sets.val("abs_path", f.AbsPath);
    sets.val("file_name", f.FileName);
    sets.val("size", f.Size);
    sets.val("hash", f.Hash);
    sets.val("fingerprint", f.Fingerprint);
    sets.val("file_mtime", sqlitedb::MS(f.FileMTime));
    sets.val("missing", int64_t{0});
    if (f.Hash != item.Hash) {
      sets.val("thumb_state", "pending");
      sets.val("meta", "");
    }
    if (item.Storage == kManaged && !item.RelPath.empty() &&
        f.RelPath != item.RelPath) {
      auto was = internal::OwnedPath(lib, item.ID,
                                     lib.ItemDir(item.ID) + "/" + item.RelPath);
      if (was) *old_file = *was;
    }
  }
  sets.val("updated_at", sqlitedb::MS(now));
  return sets;
}

}  // namespace

core::Result<void> ApplyImported(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 std::string_view source_id,
                                 const ImportPatch& patch,
                                 const ImportMapping& mapping) {
  std::string key(id);
  core::Time now = core::ToMilli(internal::Now(lib));
  std::string old_file;
  bool made = false;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    old_file.clear();
    made = false;
    sqlitedb::Conn& db = internal::Writer(lib);
    auto item = ItemOn(db, ctx, key);
    if (!item) return core::Fail(item.error());
    auto sets = patchSets(lib, *item, patch, now, &old_file);
    if (!sets) return core::Fail(sets.error());

    std::vector<sqlitedb::Statement> sts;
    sts.push_back(sets->update("items", key));
    for (const std::string& folder : patch.AddFolders) {
      // Only a folder that exists; last in it, by the schema's trigger.
      sts.push_back(
          {"INSERT INTO item_folders (item_id, folder_id, added_at, position) "
           "SELECT ?, id, ?, 0 FROM folders WHERE id = ? ON CONFLICT DO NOTHING",
           {sqlitedb::Value(key), sqlitedb::MS(now), sqlitedb::Value(folder)}});
    }
    for (const std::string& folder : patch.RemoveFolders) {
      sts.push_back(
          {"DELETE FROM item_folders WHERE item_id = ? AND folder_id = ?",
           {sqlitedb::Value(key), sqlitedb::Value(folder)}});
    }
    std::vector<sqlitedb::Statement> later;
    for (const std::string& given : patch.RemoveTags) {
      std::string name = CleanName(given, kNameLimit);
      if (name.empty()) continue;
      later.push_back(
          {"DELETE FROM item_tags WHERE item_id = ? AND state = 'accepted' AND "
           "tag_id IN (SELECT id FROM tags WHERE name = ?)",
           {sqlitedb::Value(key), sqlitedb::Value(name)}});
    }
    if (patch.Palette) {
      auto colours = paletteStmts(key, *patch.Palette);
      later.insert(later.end(), colours.begin(), colours.end());
    }
    for (const Annotation& a : patch.PutAnnotations) {
      later.push_back(annotationStmt(key, stampAnnotation(a, now)));
    }
    for (const std::string& a : patch.DeleteAnnotations) {
      later.push_back({"DELETE FROM annotations WHERE id = ? AND item_id = ?",
                       {sqlitedb::Value(a), sqlitedb::Value(key)}});
    }
    if (!mapping.Kind.empty()) {
      ImportMapping m = mapping;
      m.KovID = key;
      later.push_back(upsertMapping(source_id, m, now));
    }
    auto tx = db.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
      if (auto r = runAll(tx, sts); !r) return r;
      if (auto r = acceptTags(tx, key, patch.AddTags,
                              importTagSource(patch.TagSource), now, &made);
          !r) {
        return r;
      }
      if (auto r = runAll(tx, later); !r) return r;
      if (auto r = rewriteMetaRow(tx, key); !r) return r;
      return rewriteAnnotationRows(tx, {key});
    });
    if (!tx) {
      made = false;
      return core::Fail(sqlitedb::Wrap("import " + key, tx.error()));
    }
    return std::vector<std::string>{key};
  };
  auto done = internal::Change(lib, ctx, changeItems, write);

  if (patch.File && patch.File->Storage == kManaged) {
    // Whether the row now names the new file: then the old one goes, and
    // the record that would have removed the new one at the next open too.
    auto rows = internal::Writer(lib).Query(
        core::Context::Background(), "SELECT rel_path FROM items WHERE id = ?",
        {sqlitedb::Value(key)});
    if (rows && !rows->rows.empty() &&
        sqlitedb::AsString(rows->rows[0][0]) == patch.File->RelPath) {
      if (!old_file.empty()) ::unlink(old_file.c_str());
      internal::DropIntent(takeStaged(lib, key, patch.File->RelPath));
    }
  }
  if (!done) return done;
  if (made) return internal::TagsMade(lib, ctx);
  return {};
}

}  // namespace lumbra::library
