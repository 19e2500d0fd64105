// Building the sidecar record of one item from the database, and the sidecar
// builder that the write funnel asks for the texts of its files.
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/names.h"
#include "library/model/version_rows_internal.h"
#include "library/model/sidecar_keys_internal.h"
#include "library/sidecar/sidecar_org_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The text of one kind of the item, if it has one.
core::Result<std::optional<Text>> itemText(sqlitedb::Conn& conn,
                                           const core::Context& ctx,
                                           int64_t rid, std::string_view kind) {
  std::optional<Text> out;
  auto r = eachRow(conn, ctx, "texts",
                   "SELECT " + std::string(kTextColumns) +
                       " FROM texts WHERE item_rid = ? AND kind = ?",
                   {rid, sqlitedb::Value(kind)},
                   [&](const sqlitedb::Row& row) { out = scanText(row); });
  if (!r) return core::Fail(r.error());
  return out;
}

class SidecarBuilder : public Sidecars {
 public:
  explicit SidecarBuilder(sqlitedb::Conn& db) : db_(db) {}

  core::Result<std::string> Folders(const core::Context& ctx) override {
    return foldersText(db_, ctx);
  }
  core::Result<std::string> Tags(const core::Context& ctx) override {
    return tagsText(db_, ctx);
  }
  core::Result<std::optional<std::string>> Item(const core::Context& ctx,
                                                std::string_view id) override {
    auto s = SidecarOf(db_, ctx, id);
    if (!s && core::Is(s.error(), core::ErrNotFound)) {
      return std::optional<std::string>();
    }
    if (!s) return core::Fail(s.error());
    auto text = encodeSidecar(*s);
    if (!text) return core::Fail(text.error());
    return std::optional<std::string>(std::move(*text));
  }

 private:
  sqlitedb::Conn& db_;
};

}  // namespace

Highlight scanHighlight(const sqlitedb::Row& row, int col) {
  return Highlight{
      .ID = row.Text(col),
      .Color = row.Text(col + 1),
      .Quote = row.Text(col + 2),
      .Prefix = row.Text(col + 3),
      .Suffix = row.Text(col + 4),
      .Start = row.Int(col + 5),
      .End = row.Int(col + 6),
      .Page = row.Int(col + 7),
      .Note = row.Text(col + 8),
      .CreatedAt = rowTime(row, col + 9),
      .UpdatedAt = rowTime(row, col + 10),
  };
}

core::Result<std::vector<Highlight>> itemHighlights(sqlitedb::Conn& conn,
                                                    const core::Context& ctx,
                                                    std::string_view id) {
  std::vector<Highlight> out;
  auto r = eachRow(conn, ctx, "highlights",
                   "SELECT " + std::string(kHighlightColumns) +
                       " FROM highlights WHERE item_id = ? "
                       "ORDER BY page, start, created_at, id",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                     out.push_back(scanHighlight(row, 0));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<Annotation>> itemAnnotations(sqlitedb::Conn& conn,
                                                      const core::Context& ctx,
                                                      std::string_view id) {
  std::vector<Annotation> out;
  auto r = eachRow(conn, ctx, "annotations",
                   "SELECT id, kind, x, y, w, h, t0, t1, text, created_at, "
                   "updated_at, page FROM annotations WHERE item_id = ? "
                   "ORDER BY created_at, id",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& rw) {
                     out.push_back(Annotation{
                         .ID = rw.Text(0),
                         .Kind = rw.Text(1),
                         .X = rw.Float(2),
                         .Y = rw.Float(3),
                         .W = rw.Float(4),
                         .H = rw.Float(5),
                         .T0 = rw.Float(6),
                         .T1 = rw.Float(7),
                         .Page = rw.Int(11),
                         .Text = rw.Text(8),
                         .CreatedAt = rowTime(rw, 9),
                         .UpdatedAt = rowTime(rw, 10),
                     });
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::optional<Chapters>> itemChapters(sqlitedb::Conn& conn,
                                                   const core::Context& ctx,
                                                   std::string_view id) {
  std::optional<std::string> list;
  Chapters out;
  auto r = eachRow(conn, ctx, "chapters",
                   "SELECT list, model_fp, updated_at FROM chapters "
                   "WHERE item_id = ?",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                     list = row.Text(0);
                     out.ModelFP = row.Text(1);
                     out.UpdatedAt = rowTime(row, 2);
                   });
  if (!r) return core::Fail(r.error());
  if (!list) return std::optional<Chapters>();
  auto json = core::ParseJSON(*list);
  core::Result<void> ok;
  if (!json) {
    ok = core::Fail(json.error());
  } else if (!json->is_array()) {
    ok = core::Fail(core::Error("not a list"));
  } else {
    for (const core::Json& e : *json) {
      jsonReader cr(e, "chapter");
      Chapter ch;
      if (!e.is_object()) cr.fail("start", "not an object");
      cr.real("start", ch.Start);
      cr.text("title", ch.Title);
      if (ok = cr.err(); !ok) break;
      out.List.push_back(std::move(ch));
    }
  }
  if (!ok) {
    return core::Fail(core::Errorf("chapters of %s: %w", id, ok.error()));
  }
  if (out.List.empty()) return std::optional<Chapters>();
  return std::optional<Chapters>(std::move(out));
}

Text scanText(const sqlitedb::Row& row) {
  return Text{
      .Kind = row.Text(0),
      .Lang = row.Text(1),
      .Content = row.Text(2),
      .Segments = row.Text(3),
      .ModelFP = row.Text(4),
      .UpdatedAt = rowTime(row, 5),
  };
}

core::Result<Sidecar> SidecarOf(sqlitedb::Conn& db, const core::Context& ctx,
                                std::string_view id) {
  auto row = ItemOn(db, ctx, id);
  if (!row) return core::Fail(row.error());
  Sidecar s;
  s.Version = 1;
  s.Item = std::move(*row);
  const sqlitedb::Args by_id = {sqlitedb::Value(id)};

  auto r =
      eachRow(db, ctx, "folder positions",
              "SELECT folder_id, position FROM item_folders WHERE item_id = ?",
              by_id, [&](const sqlitedb::Row& rw) {
                s.FolderPositions[rw.Text(0)] = rw.Float(1);
              });
  if (!r) return core::Fail(r.error());

  r = eachRow(
      db, ctx, "item folders",
      "SELECT folder_id FROM item_folders WHERE item_id = ? "
      "ORDER BY folder_id",
      by_id, [&](const sqlitedb::Row& rw) { s.Folders.push_back(rw.Text(0)); });
  if (!r) return core::Fail(r.error());

  // Accepted links first, then the other states by name ("rejected" before
  // "suggested"), each group by tag name ignoring case.
  r = eachRow(db, ctx, "item tags",
              "SELECT t.id, t.name, it.source, it.state, it.confidence, "
              "it.created_at FROM item_tags AS it JOIN tags AS t ON t.id = "
              "it.tag_id WHERE it.item_id = ? ORDER BY it.state != 'accepted', "
              "it.state, t.name COLLATE NOCASE, t.id",
              by_id, [&](const sqlitedb::Row& rw) {
                s.Tags.push_back(SidecarTag{
                    .ID = rw.Text(0),
                    .Name = CleanName(rw.Text(1), kNameLimit),
                    .Source = rw.Text(2),
                    .State = rw.Text(3),
                    .Confidence = rw.Float(4),
                    .AddedAt = rowTime(rw, 5),
                });
              });
  if (!r) return core::Fail(r.error());

  auto annotations = itemAnnotations(db, ctx, id);
  if (!annotations) return core::Fail(annotations.error());
  s.Annotations = std::move(*annotations);

  auto highlights = itemHighlights(db, ctx, id);
  if (!highlights) return core::Fail(highlights.error());
  s.Highlights = std::move(*highlights);

  auto caption = itemText(db, ctx, s.Item.Rid, "caption");
  if (!caption) return core::Fail(caption.error());
  if (*caption) s.Captions.push_back(std::move(**caption));

  // A transcript is the user's only when the user wrote or changed it; one
  // made by a model is made again after a repair.
  auto transcript = itemText(db, ctx, s.Item.Rid, "transcript");
  if (!transcript) return core::Fail(transcript.error());
  if (*transcript && ((*transcript)->ModelFP.empty() ||
                      (*transcript)->ModelFP.starts_with("user"))) {
    s.Transcript = std::move(**transcript);
  }

  auto chapters = itemChapters(db, ctx, id);
  if (!chapters) return core::Fail(chapters.error());
  s.Chapters = std::move(*chapters);

  const library::Item& it = s.Item;
  r = eachRow(
      db, ctx, "versions",
      "SELECT " + std::string(kVersionColumns) +
          " FROM versions WHERE item_id = ? ORDER BY n",
      by_id, [&](const sqlitedb::Row& rw) {
        library::Version v = versionFromRow(rw);
        v.Primary = isItemFile(it, v);
        s.Versions.push_back(std::move(v));
      });
  if (!r) return core::Fail(r.error());
  return s;
}

std::unique_ptr<Sidecars> NewSidecars(sqlitedb::Conn& db) {
  return std::make_unique<SidecarBuilder>(db);
}

}  // namespace lumbra::library
