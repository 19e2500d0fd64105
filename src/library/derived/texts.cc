// Reading and writing the texts of items with their keyword rows, and the
// speech records.
#include "library/derived/texts.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/derived/texts_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "library/model/schema.h"
#include "library/model/setlist_internal.h"
#include "library/sidecar/sidecar_internal.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr std::string_view kTextLabel = "text";
constexpr std::string_view kSpeechLabel = "speech";

bool knownTextKind(std::string_view kind) {
  return std::find(kTextKinds.begin(), kTextKinds.end(), kind) !=
         kTextKinds.end();
}

// Kinds whose text can reach item.json: the caption always, the transcript
// when the user wrote it. Their writes rewrite the sidecar.
bool textInSidecar(std::string_view kind) {
  return kind == "caption" || kind == "transcript";
}

void publishTexts(Library& lib, Ids ids) {
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "texts";
  ev.IDs = std::move(ids);
  core::Publish(internal::EventBus(lib), ev);
}

// The regions of a speech record as a JSON array of pairs.
core::Result<std::string> encodeSpeechRegions(
    std::string_view id, const std::vector<std::array<double, 2>>& regions) {
  core::Json out = core::Json::array();
  for (const auto& r : regions) {
    if (!std::isfinite(r[0]) || !std::isfinite(r[1])) {
      return core::Fail(core::Errorf("speech of %s: a region not finite: %w",
                                     id, core::ErrInvalidRequest));
    }
    out.push_back(core::Json::array({r[0], r[1]}));
  }
  return core::EncodeJSON(out);
}

core::Result<std::vector<std::array<double, 2>>> decodeSpeechRegions(
    std::string_view text) {
  auto parsed = core::ParseJSON(text);
  if (!parsed) return core::Fail(parsed.error());
  if (!parsed->is_array()) return core::Fail(core::Error("not a list"));
  std::vector<std::array<double, 2>> out;
  for (const core::Json& pair : *parsed) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() ||
        !pair[1].is_number()) {
      return core::Fail(core::Error("a region that is not a pair of numbers"));
    }
    out.push_back({pair[0].get<double>(), pair[1].get<double>()});
  }
  return out;
}

}  // namespace

std::vector<sqlitedb::Statement> textStmts(std::string_view id,
                                           const Text& text, int64_t now_ms,
                                           TextUpdate update) {
  std::string segments = text.Segments;
  if (core::TrimSpace(segments).empty()) segments = "[]";
  const int64_t slot = TextSlot(text.Kind);
  std::string upsert =
      "INSERT INTO texts (item_rid, kind, lang, content, segments_json, "
      "model_fp, updated_at) SELECT rid, ?, ?, ?, ?, ?, ? FROM items WHERE "
      "id = ? ON CONFLICT (item_rid, kind) DO UPDATE SET ";
  if (update == TextUpdate::kWhole) {
    upsert += "lang = excluded.lang, segments_json = excluded.segments_json, ";
  }
  upsert +=
      "content = excluded.content, model_fp = excluded.model_fp, updated_at "
      "= excluded.updated_at";
  return {
      {std::move(upsert),
       {sqlitedb::Value(text.Kind), sqlitedb::Value(text.Lang),
        sqlitedb::Value(text.Content), sqlitedb::Value(segments),
        sqlitedb::Value(text.ModelFP), now_ms, sqlitedb::Value(id)}},
      {"DELETE FROM items_fts WHERE rowid = (SELECT (rid << 4) | ? FROM items "
       "WHERE id = ?)",
       {slot, sqlitedb::Value(id)}},
      {"INSERT INTO items_fts (rowid, body) SELECT (rid << 4) | ?, ? FROM "
       "items WHERE id = ?",
       {slot, sqlitedb::Value(search::SegmentBigrams(text.Content)),
        sqlitedb::Value(id)}},
  };
}

core::Result<std::optional<Text>> textOn(sqlitedb::Conn& conn,
                                         const core::Context& ctx,
                                         std::string_view id,
                                         std::string_view kind) {
  std::optional<Text> out;
  auto r = eachRow(conn, ctx, kTextLabel,
                   "SELECT " + std::string(kTextColumns) +
                       " FROM texts WHERE item_rid = (SELECT rid FROM items "
                       "WHERE id = ?) AND kind = ?",
                   {sqlitedb::Value(id), sqlitedb::Value(kind)},
                   [&](const sqlitedb::Row& row) { out = scanText(row); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::optional<Text>> ItemText(Library& lib,
                                           const core::Context& ctx,
                                           std::string_view id,
                                           std::string_view kind) {
  return textOn(internal::Reader(lib, ctx), ctx, id, kind);
}

core::Result<std::map<std::string, Text>> TextsOf(
    Library& lib, const core::Context& ctx, std::string_view id,
    const std::vector<std::string>& kinds) {
  std::map<std::string, Text> out;
  for (const std::string& kind : kinds) {
    auto t = ItemText(lib, ctx, id, kind);
    if (!t) return core::Fail(t.error());
    if (*t) out[kind] = std::move(**t);
  }
  return out;
}

core::Result<void> changeText(Library& lib, const core::Context& ctx,
                              std::string_view kind, const WriteFunc& write) {
  // Whether the write committed, and what it named: a change that fails
  // afterwards, only in its sidecars, still changed the texts.
  bool written = false;
  Ids named;
  auto run = [&]() -> core::Result<Ids> {
    auto ids = write();
    if (!ids) return ids;
    written = true;
    named = *ids;
    return ids;
  };
  core::Result<void> r;
  if (textInSidecar(kind)) {
    r = internal::Change(lib, ctx, changeItems, run);
  } else {
    r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
      auto ids = run();
      if (!ids) return ids;
      return Ids();  // no sidecar to write
    });
  }
  if (written && kind != "caption" && !named.empty()) {
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    publishTexts(lib, std::move(named));
  }
  return r;
}

core::Result<void> SetText(Library& lib, const core::Context& ctx,
                           std::string_view id, const Text& text) {
  if (!knownTextKind(text.Kind)) {
    return core::Fail(
        core::Errorf("text kind %q: %w", text.Kind, core::ErrInvalidRequest));
  }
  return changeText(lib, ctx, text.Kind, [&]() -> core::Result<Ids> {
    const int64_t now = core::UnixMilli(internal::Now(lib));
    auto done =
        internal::Writer(lib).Transaction(ctx, textStmts(id, text, now));
    if (!done) return core::Fail(sqlitedb::Wrap(kTextLabel, done.error()));
    sqlitedb::ExecResult upsert = done->front();
    if (auto one = oneAs(upsert, "item " + std::string(id), kTextLabel); !one) {
      return core::Fail(one.error());
    }
    return Ids{std::string(id)};
  });
}

core::Result<void> DeleteText(Library& lib, const core::Context& ctx,
                              std::string_view id, std::string_view kind) {
  return changeText(lib, ctx, kind, [&]() -> core::Result<Ids> {
    auto r = internal::Writer(lib).Exec(
        ctx,
        "DELETE FROM texts WHERE item_rid = (SELECT rid FROM items WHERE id "
        "= ?) AND kind = ?",
        {sqlitedb::Value(id), sqlitedb::Value(kind)});
    if (!r) return core::Fail(sqlitedb::Wrap(kTextLabel, r.error()));
    return Ids{std::string(id)};
  });
}

core::Result<std::optional<PDFText>> ItemPDFText(Library& lib,
                                                 const core::Context& ctx,
                                                 std::string_view id) {
  auto texts = TextsOf(lib, ctx, id, {"doc", "ocr"});
  if (!texts) return core::Fail(texts.error());
  const Text& doc = (*texts)["doc"];
  const Text& ocr = (*texts)["ocr"];
  PDFText merged =
      MergePDFText(doc.Content, doc.Segments, OCRLines(ocr.Segments));
  if (merged.Content.empty()) return std::optional<PDFText>();
  return std::optional<PDFText>(std::move(merged));
}

std::optional<PDFHit> PDFTextHit(Library& lib, const core::Context& ctx,
                                 std::string_view id,
                                 const std::vector<search::Term>& terms) {
  auto pdf = ItemPDFText(lib, ctx, id);
  if (!pdf || !*pdf) return std::nullopt;
  auto line = bestLine((*pdf)->Content, terms);
  if (!line) return std::nullopt;
  const double at = static_cast<double>(core::RuneCount(
      std::string_view((*pdf)->Content).substr(0, line->Offset)));
  // The last start at or before the line, in list order.
  double page = 1;
  for (const PageStart& p : (*pdf)->Pages) {
    if (p[1] <= at) page = p[0];
  }
  if (!(page >= 1) || page > 1e15) page = 1;
  return PDFHit{static_cast<int64_t>(page),
                std::string(core::TrimSpace(line->Line))};
}

core::Result<std::optional<Speech>> ItemSpeech(Library& lib,
                                               const core::Context& ctx,
                                               std::string_view id) {
  std::optional<Speech> out;
  std::string regions;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, kSpeechLabel,
                   "SELECT state, seconds, strong, music, duration, regions, "
                   "model_fp, updated_at FROM speech WHERE item_id = ?",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                     out = Speech{
                         .State = row.Text(0),
                         .Seconds = row.Float(1),
                         .Strong = row.Float(2),
                         .Music = row.Float(3),
                         .Duration = row.Float(4),
                         .ModelFP = row.Text(6),
                         .Updated = rowTime(row, 7),
                     };
                     regions = row.Text(5);
                   });
  if (!r) return core::Fail(r.error());
  if (!out) return out;
  auto decoded = decodeSpeechRegions(regions);
  if (!decoded) {
    return core::Fail(core::Errorf("speech of %s: %w", id, decoded.error()));
  }
  out->Regions = std::move(*decoded);
  return out;
}

core::Result<void> SetSpeech(Library& lib, const core::Context& ctx,
                             std::string_view id, const Speech& speech) {
  auto regions = encodeSpeechRegions(id, speech.Regions);
  if (!regions) return core::Fail(regions.error());
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    const int64_t now = core::UnixMilli(internal::Now(lib));
    auto r = internal::Writer(lib).Exec(
        ctx,
        "INSERT INTO speech (item_id, state, seconds, strong, music, "
        "duration, regions, model_fp, updated_at) SELECT id, ?, ?, ?, ?, "
        "?, ?, ?, ? FROM items WHERE id = ? ON CONFLICT (item_id) DO "
        "UPDATE SET state = excluded.state, seconds = excluded.seconds, "
        "strong = excluded.strong, music = excluded.music, duration = "
        "excluded.duration, regions = excluded.regions, model_fp = "
        "excluded.model_fp, updated_at = excluded.updated_at",
        {sqlitedb::Value(speech.State), speech.Seconds, speech.Strong,
         speech.Music, speech.Duration, sqlitedb::Value(*regions),
         sqlitedb::Value(speech.ModelFP), now, sqlitedb::Value(id)});
    if (auto one = oneAs(r, "item " + std::string(id), kSpeechLabel); !one) {
      return core::Fail(one.error());
    }
    return Ids{std::string(id)};
  });
}

}  // namespace lumbra::library
