// The translation of a rule tree into one SQL condition over the items
// table: groups and the conditions on the items' own columns. Every operand
// is passed as an argument; the text holds only the program's own constants.
#include "library/catalogue/rule_sql_internal.h"
#include "library/catalogue/folders_internal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>

#include "core/strings.h"
#include "search/day.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using sqlitedb::Args;
using sqlitedb::Statement;
using sqlitedb::Value;

constexpr int64_t kDayMS = 86'400'000;

Statement always() { return {"1", {}}; }

// The first operand, or "" (Check has made sure the operator's operands are
// there; this only keeps the reads safe).
std::string_view operand(const rules::Rule& c, size_t i) {
  return i < c.Value.size() ? std::string_view(c.Value[i]) : "";
}

// The number an operand stands for; text that does not read is 0, and so
// are "nan" and "inf": bound as they are, a NaN would become NULL and make a
// condition and its negation both miss every item.
double number(std::string_view v) {
  double x = sqlitedb::ParseFloat(v);
  return std::isfinite(x) ? x : 0;
}

// Unix milliseconds of local midnight starting the day.
int64_t midnight(const std::chrono::year_month_day& ymd) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(ymd.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return static_cast<int64_t>(t) * 1000;
}

// The start of the day an operand names in the local time zone; 0 for an
// operand that is no day.
int64_t dayStart(std::string_view v) {
  auto ymd = search::ParseDay(v);
  return ymd ? midnight(*ymd) : 0;
}

// The start of the calendar day after the one the operand names: the end of
// that day even when daylight saving time makes it 23 or 25 hours long;
// 86400000 for an operand that is no day (the day starting at 0).
int64_t dayEnd(std::string_view v) {
  auto ymd = search::ParseDay(v);
  if (!ymd) return kDayMS;
  return midnight(std::chrono::sys_days(*ymd) + std::chrono::days(1));
}

// now minus v days, in Unix milliseconds, held within the 64-bit range.
int64_t daysBack(core::Time now, std::string_view v) {
  double days = number(v);
  double at = static_cast<double>(core::UnixMilli(now)) - days * kDayMS;
  constexpr double kLimit = 9.2e18;  // just inside the int64 range
  if (at >= kLimit) return std::numeric_limits<int64_t>::max();
  if (at <= -kLimit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(at);
}

// The LIKE test of a column with the pattern of v.
Statement likeTest(std::string_view col, std::string_view v, LikeAt at,
                   bool negate = false) {
  return {std::string(col) + (negate ? " NOT LIKE" : " LIKE") +
              " ? ESCAPE '\\'",
          {Value(like(v, at))}};
}

// name, source, note.
Statement textColumn(std::string_view col, const rules::Rule& c) {
  std::string_view op = c.Op;
  std::string_view v = operand(c, 0);
  std::string column(col);
  if (op == "is") return {column + " = ? COLLATE NOCASE", {Value(v)}};
  if (op == "is_not") return {column + " <> ? COLLATE NOCASE", {Value(v)}};
  if (op == "contains") return likeTest(col, v, LikeAt::kAnywhere);
  if (op == "starts") return likeTest(col, v, LikeAt::kStart);
  if (op == "ends") return likeTest(col, v, LikeAt::kEnd);
  if (op == "not_contains") return likeTest(col, v, LikeAt::kAnywhere, true);
  if (op == "empty") return {column + " = ''", {}};
  if (op == "not_empty") return {column + " <> ''", {}};
  return always();
}

// The texts derived from the item.
Statement derivedText(const rules::Rule& c) {
  constexpr std::string_view kRows =
      "EXISTS (SELECT 1 FROM texts WHERE texts.item_rid = items.rid AND ";
  std::string_view op = c.Op;
  if (op == "contains" || op == "not_contains") {
    Statement s = likeTest("texts.content", operand(c, 0), LikeAt::kAnywhere);
    s.sql = (op == "contains" ? "" : "NOT ") + std::string(kRows) + s.sql + ")";
    return s;
  }
  if (op == "not_empty") return {std::string(kRows) + "texts.content <> '')", {}};
  if (op == "empty") return {"NOT " + std::string(kRows) + "texts.content <> '')", {}};
  return always();
}

// kind, ext: the operand in lower case.
Statement choiceColumn(std::string_view col, const rules::Rule& c) {
  Value v(core::ToLowerASCII(operand(c, 0)));
  if (c.Op == "is") return {std::string(col) + " = ?", {v}};
  if (c.Op == "is_not") return {std::string(col) + " <> ?", {v}};
  return always();
}

Statement speech(const rules::Rule& c) {
  if (c.Op != "is" && c.Op != "is_not") return always();
  std::string test =
      operand(c, 0) == "no" ? "speech.state IN ('none', 'no_audio')"
                            : "speech.state = 'speech'";
  std::string sql =
      "EXISTS (SELECT 1 FROM speech WHERE speech.item_id = items.id AND " +
      test + ")";
  return {c.Op == "is" ? sql : "NOT " + sql, {}};
}

Statement numberColumn(std::string_view col, const rules::Rule& c) {
  std::string column(col);
  std::string_view op = c.Op;
  double x = number(operand(c, 0));
  if (op == "gt") return {column + " > ?", {Value(x)}};
  if (op == "lt") return {column + " < ?", {Value(x)}};
  if (op == "is") return {column + " = ?", {Value(x)}};
  if (op == "between") {
    double y = number(operand(c, 1));
    return {column + " BETWEEN ? AND ?",
            {Value(std::min(x, y)), Value(std::max(x, y))}};
  }
  return always();
}

Statement dateColumn(std::string_view col, const rules::Rule& c,
                     core::Time now) {
  std::string column(col);
  std::string_view op = c.Op;
  std::string_view v = operand(c, 0);
  if (op == "after") return {column + " >= ?", {Value(dayStart(v))}};
  if (op == "before") return {column + " < ?", {Value(dayStart(v))}};
  if (op == "within") return {column + " >= ?", {Value(daysBack(now, v))}};
  if (op == "between") {
    std::string_view w = operand(c, 1);
    std::string_view first = v;
    std::string_view last = w;
    if (dayStart(w) < dayStart(v)) std::swap(first, last);
    return {column + " >= ? AND " + column + " < ?",
            {Value(dayStart(first)), Value(dayEnd(last))}};
  }
  return always();
}

// The comparison that makes a picture of a shape, or "".
std::string_view shapeTest(std::string_view shape) {
  if (shape == "wide") return "width > height * 1.05";
  if (shape == "tall") return "height > width * 1.05";
  if (shape == "square") {
    return "width <= height * 1.05 AND height <= width * 1.05";
  }
  return "";
}

Statement shape(const rules::Rule& c) {
  std::string_view test = shapeTest(operand(c, 0));
  if (test.empty()) return always();
  std::string sql = "width > 0 AND height > 0 AND ";
  if (c.Op == "is") return {sql + std::string(test), {}};
  if (c.Op == "is_not") return {sql + "NOT (" + std::string(test) + ")", {}};
  return always();
}

}  // namespace

std::string like(std::string_view v, LikeAt at) {
  std::string out;
  out.reserve(v.size() + 2);
  if (at != LikeAt::kStart) out += '%';
  for (char ch : v) {
    if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
    out += ch;
  }
  if (at != LikeAt::kEnd) out += '%';
  return out;
}

Statement condSQL(const rules::Rule& c, core::Time now) {
  std::string_view p = c.Prop;
  if (p == "name") return textColumn("name", c);
  if (p == "source") return textColumn("source_url", c);
  if (p == "note") return textColumn("note", c);
  if (p == "text") return derivedText(c);
  if (p == "kind" || p == "ext") return choiceColumn(p, c);
  if (p == "tag" || p == "folder") return setSQL(c);
  if (p == "color") return colorSQL(c);
  if (p == "shape") return shape(c);
  if (p == "speech") return speech(c);
  if (p == "width" || p == "height" || p == "size" || p == "duration" ||
      p == "rating") {
    return numberColumn(p, c);
  }
  if (p == "added") return dateColumn("added_at", c, now);
  if (p == "modified") return dateColumn("file_mtime", c, now);
  return always();
}

Statement ruleSQL(const rules::Rule& rule, core::Time now) {
  if (rule.IsGroup()) {
    std::string sql;
    Args args;
    std::string_view sep = rule.Match == "any" ? " OR " : " AND ";
    for (const rules::Rule& child : rule.Rules) {
      if (child.Empty()) continue;
      Statement s = ruleSQL(child, now);
      if (!sql.empty()) sql += sep;
      sql += "(" + s.sql + ")";
      std::move(s.args.begin(), s.args.end(), std::back_inserter(args));
    }
    if (sql.empty()) return always();
    if (rule.Not) sql = "NOT (" + sql + ")";
    return {std::move(sql), std::move(args)};
  }
  if (rule.IsRaw() || !rule.Check()) return always();
  return condSQL(rule, now);
}

}  // namespace lumbra::library
