#include "library/ingest/merge.h"
#include "library/ingest/merge_internal.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/catalogue/access.h"
#include "library/ingest/ingest.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The right end of a note trimmed of line breaks and spaces.
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

core::Json mergeReportJSON(const MergeReport& r) {
  core::Json out = core::Json::object();
  if (!r.Tags.empty()) out["tags"] = r.Tags;
  if (!r.Folders.empty()) out["folders"] = r.Folders;
  if (r.Note) out["note"] = true;
  if (r.Restored) out["restored"] = true;
  if (r.Archived) out["archived"] = true;
  if (r.Locked) out["locked"] = true;
  return out;
}

std::pair<std::string, bool> mergeNote(std::string_view old,
                                       std::string_view add) {
  std::string_view fresh = core::TrimSpace(add);
  if (fresh.empty() || old.find(fresh) != std::string_view::npos) {
    return {std::string(old), false};
  }
  if (core::TrimSpace(old).empty()) return {std::string(fresh), true};
  std::string out(trimEnd(old));
  out += "\n\n";
  out += fresh;
  return {out, true};
}

core::Result<MergeReport> MergeInto(Library& lib, const core::Context& ctx,
                                    std::string_view id, bool for_agent,
                                    const IngestOptions& opts,
                                    MergeReport* partial) {
  MergeReport report;
  auto fail = [&](const core::Error& err) {
    if (partial != nullptr) *partial = report;
    return core::Fail(err);
  };
  // An agent never reaches an item hidden from agents; anyone else, an item
  // under a folder password that is not unlocked.
  auto access = LockAccess(lib, ctx);
  if (!access) return fail(access.error());
  if (for_agent ? access->ItemHidden(id) : access->ItemLocked(id)) {
    report.Locked = true;
    return report;
  }

  std::vector<std::string> folders;
  for (const std::string& given : opts.Folders) {
    std::string folder(core::TrimSpace(given));
    if (folder.empty() ||
        std::find(folders.begin(), folders.end(), folder) != folders.end()) {
      continue;
    }
    auto found = internal::Writer(lib).Query(
        ctx, "SELECT 1 FROM folders WHERE id = ?", {sqlitedb::Value(folder)});
    if (!found) return fail(sqlitedb::Wrap("folder " + folder, found.error()));
    if (found->rows.empty()) continue;
    if (for_agent && access->FolderHidden(folder)) continue;
    folders.push_back(std::move(folder));
  }

  bool made = false;
  std::string label = "merge into " + std::string(id);
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    MergeReport r;
    auto it = ItemOn(internal::Writer(lib), ctx, id);
    if (!it) return core::Fail(it.error());
    std::vector<std::string> held;
    auto rows = internal::Writer(lib).Query(
        ctx, "SELECT folder_id FROM item_folders WHERE item_id = ?",
        {sqlitedb::Value(id)});
    if (!rows) return core::Fail(sqlitedb::Wrap("item folders", rows.error()));
    for (const auto& row : rows->rows)
      held.push_back(sqlitedb::AsString(row[0]));
    auto tag_rows = internal::Writer(lib).Query(
        ctx,
        "SELECT lower(t.name) FROM item_tags x JOIN tags t ON t.id = x.tag_id "
        "WHERE x.item_id = ? AND x.state = 'accepted'",
        {sqlitedb::Value(id)});
    if (!tag_rows)
      return core::Fail(sqlitedb::Wrap("item tags", tag_rows.error()));
    std::vector<std::string>
        have;  // lower-case names: ASCII, as lower() and NOCASE fold
    for (const auto& row : tag_rows->rows)
      have.push_back(sqlitedb::AsString(row[0]));
    core::Time now = internal::Now(lib);

    std::vector<sqlitedb::Statement> folder_sts;
    for (const std::string& folder : folders) {
      if (std::find(held.begin(), held.end(), folder) != held.end()) continue;
      r.Folders.push_back(folder);
      folder_sts.push_back(
          {"INSERT INTO item_folders (item_id, folder_id, added_at) VALUES (?, "
           "?, ?) "
           "ON CONFLICT DO NOTHING",
           {sqlitedb::Value(id), sqlitedb::Value(folder), sqlitedb::MS(now)}});
    }
    std::vector<std::string> candidates;
    std::vector<std::string> taken;  // lower-case forms of the candidates
    for (const std::string& given : opts.Tags) {
      std::string name(core::TrimSpace(given));
      if (name.empty()) continue;
      std::string lower = core::ToLowerASCII(name);
      if (std::find(have.begin(), have.end(), lower) != have.end()) continue;
      if (std::find(taken.begin(), taken.end(), lower) != taken.end()) continue;
      taken.push_back(lower);
      candidates.push_back(std::move(name));
    }
    auto [note, note_changed] = mergeNote(it->Note, opts.Note);
    note = cutNote(note);
    r.Note = note_changed && note != it->Note;
    r.Restored = it->InTrash();
    r.Archived = it->Archived();
    std::string source = opts.TagSource.empty() ? "user" : opts.TagSource;

    bool made_here = false;
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          for (const auto& st : folder_sts) {
            if (auto e = tx.Exec(st.sql, st.args); !e)
              return core::Fail(e.error());
          }
          if (!candidates.empty()) {
            auto tags = ensureTags(tx, candidates, now, &made_here);
            if (!tags) return core::Fail(tags.error());
            for (const NamedTag& tag : *tags) {
              auto e = tx.Exec(
                  "INSERT INTO item_tags (item_id, tag_id, source, state, "
                  "confidence, "
                  "created_at) VALUES (?, ?, ?, 'accepted', 1, ?) ON CONFLICT "
                  "DO "
                  "UPDATE SET state = 'accepted', source = CASE WHEN state = "
                  "'accepted' THEN source ELSE excluded.source END",
                  {sqlitedb::Value(id), sqlitedb::Value(tag.ID),
                   sqlitedb::Value(source), sqlitedb::MS(now)});
              if (!e) return core::Fail(e.error());
              if (std::find(r.Tags.begin(), r.Tags.end(), tag.Name) ==
                  r.Tags.end()) {
                r.Tags.push_back(tag.Name);
              }
            }
          }
          auto e = tx.Exec(
              "UPDATE items SET note = ?, deleted_at = NULL, updated_at = ? "
              "WHERE id = ?",
              {sqlitedb::Value(note), sqlitedb::MS(now), sqlitedb::Value(id)});
          if (!e) return core::Fail(e.error());
          // The keyword row follows the note and the tags in the same commit.
          if (r.Note || !candidates.empty()) return rewriteMetaRow(tx, id);
          return {};
        });
    if (!done) return core::Fail(sqlitedb::Wrap(label, done.error()));
    made = made_here;
    report = std::move(r);
    return std::vector<std::string>{std::string(id)};
  };
  if (auto r = internal::Change(lib, ctx, changeItems, write); !r) {
    if (!made) return fail(r.error());
    // The merge stands; only a sidecar failed.
    (void)internal::TagsMade(lib, ctx);
    return fail(r.error());
  }
  if (made) {
    if (auto r = internal::TagsMade(lib, ctx); !r) return fail(r.error());
  }
  if (!report.Folders.empty()) {
    if (auto r = applyAutoTags(lib, ctx, report.Folders, {std::string(id)});
        !r) {
      return fail(r.error());
    }
  }
  return report;
}

core::Result<std::vector<MirrorItem>> MirrorItems(const Library& lib,
                                                  const core::Context& ctx) {
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  auto items = QueryItemsOn(
      conn, ctx,
      selectItems() +
          "FROM items WHERE deleted_at IS NULL AND archived_at = 0 ORDER BY rid",
      {});
  if (!items) return core::Fail(sqlitedb::Wrap("mirror items", items.error()));
  const std::string placeholder = lib.Dir() + "/" + std::string(kPlaceholder);
  std::vector<MirrorItem> out;
  std::map<std::string, size_t> at;  // id -> index in out
  for (const Item& it : *items) {
    if (it.Storage == kLinked && lib.Trust() != TrustGranted) continue;
    if (it.Storage != kLinked && it.RelPath.empty()) continue;
    std::string path = lib.FilePath(it);
    if (path == placeholder) continue;
    at[it.ID] = out.size();
    out.push_back({it.ID, it.Name, it.Ext, std::move(path), {}});
  }
  auto rows = conn.QueryEach(
      ctx, "SELECT item_id, folder_id FROM item_folders ORDER BY rowid", {},
      [&](const sqlitedb::Row& row) {
        auto found = at.find(row.Text(0));
        if (found != at.end()) out[found->second].Folders.push_back(row.Text(1));
        return core::Result<void>();
      });
  if (!rows) return core::Fail(sqlitedb::Wrap("mirror folders", rows.error()));
  return out;
}

}  // namespace lumbra::library
