#include "library/derived/chapters.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strings.h"
#include "library/derived/chapters_internal.h"
#include "library/derived/highlights_internal.h"
#include "library/derived/texts_internal.h"
#include "library/fts_rows.h"
#include "library/fts_rows_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"
#include "library/sidecar/sidecar_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The stored form of a chapter list: [{"start":12.5,"title":"Intro"}].
std::string chapterListText(const Chapters& chapters) {
  return core::EncodeJSON(chaptersJSON(chapters)["list"]);
}

// The time a restore stores: the file's, or the repair's for the zero time.
int64_t restoredMS(core::Time t, core::Time now) {
  return core::UnixMilli(t == core::Time{} ? now : t);
}

// The first number of a segment element that is a list of numbers only.
double segmentStart(std::string_view element) {
  auto parsed = core::ParseJSON(element);
  if (!parsed || !parsed->is_array() || parsed->empty()) return 0;
  for (const core::Json& v : *parsed) {
    if (!v.is_number()) return 0;
  }
  return parsed->front().get<double>();
}

}  // namespace

void addTranscriptAndChapters(const Sidecar& sidecar, core::Time now,
                              const StatementSink& add) {
  const std::string& id = sidecar.Item.ID;
  if (sidecar.Transcript &&
      !core::TrimSpace(sidecar.Transcript->Content).empty()) {
    const SidecarText& t = *sidecar.Transcript;
    // Only the user's transcripts are written to item.json: a fingerprint
    // naming a model there was edited by hand.
    std::string fp = t.ModelFP;
    if (!fp.empty() && !fp.starts_with("user")) fp = "user";
    std::string segments =
        core::TrimSpace(t.Segments).empty() ? "[]" : t.Segments;
    add(
        {"INSERT INTO texts (item_rid, kind, lang, content, segments_json, "
         "model_fp, updated_at) SELECT rid, 'transcript', ?, ?, ?, ?, ? FROM "
         "items WHERE id = ? ON CONFLICT DO NOTHING",
         {sqlitedb::Value(t.Lang), sqlitedb::Value(t.Content),
          sqlitedb::Value(segments), sqlitedb::Value(fp),
          restoredMS(t.UpdatedAt, now), sqlitedb::Value(id)}});
  }
  if (sidecar.Chapters) {
    Chapters cleaned = sidecar.Chapters->Clean();
    if (!cleaned.List.empty()) {
      add(
          {"INSERT INTO chapters (item_id, list, model_fp, updated_at) SELECT "
           "id, ?, ?, ? FROM items WHERE id = ? ON CONFLICT DO NOTHING",
           {sqlitedb::Value(chapterListText(cleaned)),
            sqlitedb::Value(cleaned.ModelFP),
            restoredMS(cleaned.UpdatedAt, now), sqlitedb::Value(id)}});
    }
  }
}

core::Result<std::optional<Chapters>> ItemChapters(Library& lib,
                                                   const core::Context& ctx,
                                                   std::string_view id) {
  return itemChapters(internal::Reader(lib, ctx), ctx, id);
}

core::Result<void> SetChapters(Library& lib, const core::Context& ctx,
                               std::string_view id, const Chapters& chapters) {
  Chapters cleaned = chapters.Clean();
  if (cleaned.List.empty()) return DeleteChapters(lib, ctx, id);
  std::string list = chapterListText(cleaned);
  auto rows = chapterRow(id, cleaned.Titles());
  return changeNotes(
      lib, ctx, id, "chapters", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        int64_t now = core::UnixMilli(internal::Now(lib));
        // Taken from the items table, so nothing is written for an item
        // that does not exist.
        auto up = tx.Exec(
            "INSERT INTO chapters (item_id, list, model_fp, updated_at) "
            "SELECT id, ?, ?, ? FROM items WHERE id = ? ON CONFLICT "
            "(item_id) DO UPDATE SET list = excluded.list, model_fp = "
            "excluded.model_fp, updated_at = excluded.updated_at",
            {sqlitedb::Value(list), sqlitedb::Value(cleaned.ModelFP), now,
             sqlitedb::Value(id)});
        if (auto r = oneAs(up, "item " + std::string(id), "chapters"); !r) {
          return r;
        }
        for (const auto& st : rows) {
          auto r = tx.Exec(st.sql, st.args);
          if (!r) return core::Fail(sqlitedb::Wrap("chapters", r.error()));
        }
        return {};
      });
}

core::Result<void> DeleteChapters(Library& lib, const core::Context& ctx,
                                  std::string_view id) {
  return changeNotes(
      lib, ctx, id, "chapters", [&](sqlitedb::Tx& tx) -> core::Result<void> {
        // The schema's trigger deletes the keyword row with the list.
        auto gone = tx.Exec("DELETE FROM chapters WHERE item_id = ?",
                            {sqlitedb::Value(id)});
        if (!gone) return core::Fail(sqlitedb::Wrap("chapters", gone.error()));
        return {};
      });
}

std::optional<MediaPlace> ChapterHit(Library& lib, const core::Context& ctx,
                                     std::string_view id,
                                     const std::vector<search::Term>& terms) {
  auto chapters = ItemChapters(lib, ctx, id);
  if (!chapters || !*chapters) return std::nullopt;
  const std::vector<Chapter>& list = (*chapters)->List;
  std::vector<std::string> titles;
  for (const Chapter& c : list) titles.push_back(c.Title);
  int best = mostTerms(titles, terms);
  if (best < 0) return std::nullopt;
  const Chapter& c = list[static_cast<size_t>(best)];
  return MediaPlace{c.Title, c.Start};
}

std::optional<MediaPlace> TranscriptHit(
    Library& lib, const core::Context& ctx, std::string_view id,
    const std::vector<search::Term>& terms) {
  std::optional<std::pair<std::string, std::string>> text;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, "texts",
                   "SELECT content, segments_json FROM texts WHERE item_rid = "
                   "(SELECT rid FROM items WHERE id = ?) AND kind = "
                   "'transcript'",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                     text.emplace(row.Text(0), row.Text(1));
                   });
  if (!r || !text) return std::nullopt;
  auto line = bestLine(text->first, terms);
  if (!line) return std::nullopt;
  double start = 0;
  if (auto element = nthElement(text->second, line->Index)) {
    start = segmentStart(*element);
  }
  return MediaPlace{std::string(core::TrimSpace(line->Line)), start};
}

}  // namespace lumbra::library
