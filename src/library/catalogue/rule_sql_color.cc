// The colour condition of a rule: a distance in OKLab to the colours of the
// item's palette.
#include <charconv>
#include <cstdint>

#include "library/catalogue/rule_sql_internal.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The distance of the default tolerance.
constexpr double kBaseDistance = 0.11;
constexpr int64_t kDefaultTolerance = 30;

}  // namespace

double colorDistanceOf(const std::vector<std::string>& value) {
  int64_t t = kDefaultTolerance;
  if (value.size() > 1) {
    int64_t n = sqlitedb::ParseInt(value[1]);
    if (n >= 1 && n <= 100) t = n;
  }
  return kBaseDistance * static_cast<double>(t) / kDefaultTolerance;
}

Lab hexLab(std::string_view hex) {
  if (hex.starts_with('#')) hex.remove_prefix(1);
  uint64_t rgb = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), rgb, 16);
  if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) {
    rgb = 0;
  }
  PaletteColor c;
  c.R = static_cast<uint8_t>((rgb >> 16) & 0xff);
  c.G = static_cast<uint8_t>((rgb >> 8) & 0xff);
  c.B = static_cast<uint8_t>(rgb & 0xff);
  return c.OKLab();
}

sqlitedb::Statement colorSQL(const rules::Rule& c) {
  if (c.Op != "similar" || c.Value.empty()) return {"1", {}};
  Lab lab = hexLab(c.Value.front());
  double d = colorDistanceOf(c.Value);
  return {"EXISTS (SELECT 1 FROM palettes WHERE palettes.item_id = items.id "
          "AND (palettes.ratio >= 0.05 OR palettes.accent = 1) "
          "AND (palettes.l - ?) * (palettes.l - ?) "
          "+ (palettes.a - ?) * (palettes.a - ?) "
          "+ (palettes.b - ?) * (palettes.b - ?) < ?)",
          {lab.L, lab.L, lab.A, lab.A, lab.B, lab.B, d * d}};
}

}  // namespace lumbra::library
