#include "library/catalogue/palettes.h"
#include "library/catalogue/palettes_internal.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/catalogue/item_rows.h"
#include "library/library.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "library/model/item_reads_internal.h"
#include "search/colour.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

constexpr std::string_view kLabel = "palette";

int64_t packRGB(const PaletteColor& c) {
  return (int64_t{c.R} << 16) | (int64_t{c.G} << 8) | int64_t{c.B};
}

// The colour of a row whose first columns are rgb, ratio, accent from `col`.
PaletteColor scanColor(const sqlitedb::Row& row, int col) {
  int64_t rgb = row.Int(col);
  PaletteColor c;
  c.R = static_cast<uint8_t>((rgb >> 16) & 0xff);
  c.G = static_cast<uint8_t>((rgb >> 8) & 0xff);
  c.B = static_cast<uint8_t>(rgb & 0xff);
  c.Ratio = row.Float(col + 1);
  c.Accent = row.Int(col + 2) != 0;
  return c;
}

}  // namespace

std::string PaletteColor::Hex() const {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", R, G, B);
  return buf;
}

Lab PaletteColor::OKLab() const {
  search::Lab lab = search::RGBToOKLab(R, G, B);
  return Lab{lab.L, lab.A, lab.B};
}

void to_json(core::Json& j, const PaletteColor& c) {
  j = core::Json::object();
  j["R"] = c.R;
  j["G"] = c.G;
  j["B"] = c.B;
  j["Ratio"] = c.Ratio;
  if (c.Accent) j["Accent"] = true;
}

std::string Tone(const std::vector<PaletteColor>& colors) {
  double total = 0;
  double dark = 0;
  double light = 0;
  for (const PaletteColor& c : colors) {
    double l = c.OKLab().L;
    total += c.Ratio;
    if (l < 0.45) dark += c.Ratio;
    if (l > 0.8) light += c.Ratio;
  }
  // Written so that a NaN total gives "" as well.
  if (!(total > 0)) return "";
  double threshold = 0.6 * total;
  if (dark >= threshold) return "dark";
  if (light >= threshold) return "light";
  return "mixed";
}

std::vector<sqlitedb::Statement> paletteStmts(
    std::string_view id, const std::vector<PaletteColor>& colors) {
  std::vector<sqlitedb::Statement> out;
  out.reserve(colors.size() + 1);
  out.push_back(
      {"DELETE FROM palettes WHERE item_id = ?", {sqlitedb::Value(id)}});
  for (size_t i = 0; i < colors.size(); ++i) {
    const PaletteColor& c = colors[i];
    Lab lab = c.OKLab();
    out.push_back(
        {"INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio, accent) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         {sqlitedb::Value(id), static_cast<int64_t>(i), packRGB(c), lab.L,
          lab.A, lab.B, c.Ratio, int64_t{c.Accent ? 1 : 0}}});
  }
  return out;
}

std::vector<sqlitedb::Statement> paletteQueries(
    const std::vector<std::string>& ids) {
  std::vector<sqlitedb::Statement> out;
  for (const auto& chunk : chunks(ids)) {
    out.push_back({"SELECT item_id, rgb, ratio, accent FROM palettes "
                   "WHERE item_id IN " +
                       std::string(kJSONEach) + " ORDER BY item_id, rank",
                   {sqlitedb::Value(jsonList(chunk))}});
  }
  return out;
}

core::Result<std::vector<PaletteColor>> Palette(Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id) {
  std::vector<PaletteColor> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, kLabel,
                   "SELECT rgb, ratio, accent FROM palettes WHERE item_id = ? "
                   "ORDER BY rank",
                   {sqlitedb::Value(id)}, [&](const sqlitedb::Row& row) {
                     out.push_back(scanColor(row, 0));
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::map<std::string, std::vector<PaletteColor>>> Palettes(
    Library& lib, const core::Context& ctx,
    const std::vector<std::string>& ids) {
  std::map<std::string, std::vector<PaletteColor>> out;
  for (const sqlitedb::Statement& q : paletteQueries(ids)) {
    auto r = eachRow(internal::Reader(lib, ctx), ctx, kLabel, q.sql, q.args,
                     [&](const sqlitedb::Row& row) {
                       out[row.Text(0)].push_back(scanColor(row, 1));
                     });
    if (!r) return core::Fail(r.error());
  }
  return out;
}

core::Result<void> SetPalette(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              const std::vector<PaletteColor>& colors) {
  std::vector<sqlitedb::Statement> statements = paletteStmts(id, colors);
  // A change without flags or ids takes the library's lock and writes no
  // sidecar. Once the palette is written the result is success: a failed
  // retry of some older sidecar, which the change may also report, is not
  // this write's failure and stays remembered for the next retry.
  bool ran = false;
  bool written = false;
  auto r = internal::Change(
      lib, ctx, 0, [&]() -> core::Result<std::vector<std::string>> {
        ran = true;
        auto tx = internal::Writer(lib).Transaction(ctx, statements);
        if (!tx) return core::Fail(sqlitedb::Wrap(kLabel, tx.error()));
        written = true;
        return std::vector<std::string>();
      });
  if (!written) {
    // A library closed before the transaction could start fails here, and
    // carries the label as well.
    if (!ran && !r) return core::Fail(sqlitedb::Wrap(kLabel, r.error()));
    return r;
  }
  ContentChanged ev;
  ev.Library = lib.ID();
  ev.What = "palette";
  ev.IDs = {std::string(id)};
  core::Publish(internal::EventBus(lib), ev);
  return {};
}

}  // namespace lumbra::library
