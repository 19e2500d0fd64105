#include "rules/eagle_cond.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "rules/rule_json.h"
#include "rules/syntax_values.h"

namespace lumbra::rules {
namespace {

struct MethodOp {
  std::string_view method;  // lower case
  std::string_view op;
};
using Methods = std::span<const MethodOp>;

constexpr MethodOp kTextMethods[] = {
    {"contain", "contains"},     {"uncontain", "not_contains"},
    {"notcontain", "not_contains"}, {"startwith", "starts"},
    {"endwith", "ends"},         {"equal", "is"},
    {"is", "is"},                {"notequal", "is_not"},
    {"empty", "empty"},          {"isempty", "empty"},
    {"notempty", "not_empty"},   {"isnotempty", "not_empty"},
};
constexpr MethodOp kSetMethods[] = {
    {"union", "any"},          {"contain", "any"},
    {"intersection", "all"},   {"identity", "all"},
    {"uncontain", "none"},     {"notcontain", "none"},
    {"empty", "empty"},        {"isempty", "empty"},
    {"notempty", "not_empty"}, {"isnotempty", "not_empty"},
};
constexpr MethodOp kNumberMethods[] = {
    {"<", "lt"},      {"lt", "lt"},      {"less", "lt"},
    {"=", "is"},      {"is", "is"},      {"equal", "is"},
    {">", "gt"},      {"gt", "gt"},      {"greater", "gt"},
    {"range", "between"}, {"between", "between"},
};
constexpr MethodOp kDateMethods[] = {
    {"<", "before"},      {"before", "before"},  {">", "after"},
    {"after", "after"},   {"range", "between"},  {"between", "between"},
    {"within", "within"}, {"inthelast", "within"},
};
constexpr MethodOp kExtMethods[] = {
    {"is", "is"},           {"equal", "is"},        {"union", "is"},
    {"contain", "is"},      {"notequal", "is_not"}, {"uncontain", "is_not"},
};
constexpr MethodOp kShapeMethods[] = {{"equal", "is"}, {"is", "is"}};
constexpr MethodOp kColorMethods[] = {{"similar", "similar"},
                                      {"equal", "similar"}};

std::string_view OpOf(Methods methods, std::string_view method) {
  for (const MethodOp& m : methods) {
    if (m.method == method) return m.op;
  }
  return {};
}

// Extensions and choice words compare in lower case.
std::string lower(std::string_view s) { return core::ToLowerASCII(s); }

// The text as a whole number, with an optional sign ("-1000", "+5").
std::optional<int64_t> Whole(std::string_view text) {
  std::string_view s = text;
  // from_chars takes a "-" but no "+".
  if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') {
    s.remove_prefix(1);
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A day operand: a calendar day as it stands, or Unix milliseconds as the
// day of the local time zone they fall on.
std::optional<std::string> Day(std::string_view s) {
  if (IsDay(s)) return std::string(s);
  std::optional<int64_t> ms = Whole(s);
  if (!ms) return std::nullopt;
  int64_t secs = *ms / 1000;
  if (*ms % 1000 < 0) --secs;  // floor, for instants before 1970
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  int year = tm.tm_year + 1900;
  // A day is written with a four-digit year.
  if (year < 0 || year > 9999) return std::nullopt;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, tm.tm_mon + 1,
                tm.tm_mday);
  return std::string(buf);
}

using Cond = std::optional<Rule>;

Rule Made(std::string_view prop, std::string_view op,
          std::vector<std::string> value) {
  return Rule{.Prop = std::string(prop), .Op = std::string(op),
              .Value = std::move(value)};
}

// Whether a text or set condition has what its operator needs.
bool Enough(std::string_view op, const std::vector<std::string>& vals) {
  return op == "empty" || op == "not_empty" || !vals.empty();
}

std::vector<std::string> First(const std::vector<std::string>& vals) {
  if (vals.empty()) return {};
  return {vals.front()};
}

Cond TextCond(std::string_view prop, std::string_view method,
              const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kTextMethods, method);
  if (op.empty() || !Enough(op, vals)) return std::nullopt;
  return Made(prop, op, First(vals));
}

Cond SetCond(std::string_view prop, std::string_view method,
             const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kSetMethods, method);
  if (op.empty() || !Enough(op, vals)) return std::nullopt;
  return Made(prop, op, vals);
}

// Folder ids of the other application become the names of the folders the
// import made of them; one without a counterpart keeps the condition raw.
Cond FoldersCond(std::string_view method, const std::vector<std::string>& vals,
                 const FolderResolver& resolve) {
  if (!resolve) return std::nullopt;
  Cond c = SetCond("folder", method, vals);
  if (!c) return std::nullopt;
  for (std::string& v : c->Value) {
    v = resolve("folder", v);
    if (v.empty()) return std::nullopt;
  }
  return c;
}

Cond ExtCond(std::string_view method, const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kExtMethods, method);
  if (op.empty() || vals.empty()) return std::nullopt;
  std::string_view ext = vals.front();
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  return Made("ext", op, {lower(ext)});
}

Cond ShapeCond(std::string_view method, const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kShapeMethods, method);
  if (op.empty() || vals.empty()) return std::nullopt;
  std::string s = lower(vals.front());
  std::string_view shape;
  if (s == "landscape" || s == "panoramic-landscape") {
    shape = "wide";
  } else if (s == "portrait" || s == "panoramic-portrait") {
    shape = "tall";
  } else if (s == "square") {
    shape = "square";
  } else {
    return std::nullopt;
  }
  return Made("shape", op, {std::string(shape)});
}

Cond ColorCond(std::string_view method, const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kColorMethods, method);
  if (op.empty() || vals.empty()) return std::nullopt;
  std::string color = lower(vals.front());
  if (!core::IsHexColor(color)) return std::nullopt;
  return Made("color", op, {std::move(color)});
}

Cond NumberCond(std::string_view prop, std::string_view method,
                const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kNumberMethods, method);
  if (op.empty()) return std::nullopt;
  std::vector<std::string> nums;
  for (const std::string& v : vals) {
    std::optional<double> d = ReadDecimal(v);
    if (!d) return std::nullopt;
    nums.push_back(NumberText(*d));
  }
  Rule r = Made(prop, op, std::move(nums));
  if (!r.Check()) return std::nullopt;
  if (op != "between") r.Value.resize(1);
  return r;
}

Cond eagleDate(std::string_view prop, std::string_view method,
               const std::vector<std::string>& vals) {
  std::string_view op = OpOf(kDateMethods, method);
  if (op.empty() || vals.empty()) return std::nullopt;
  if (op == "within") {
    if (!ReadDecimal(vals.front())) return std::nullopt;
    return Made(prop, op, First(vals));
  }
  size_t days = op == "between" ? 2 : 1;
  if (vals.size() < days) return std::nullopt;
  std::vector<std::string> out;
  for (size_t i = 0; i < days; ++i) {
    std::optional<std::string> d = Day(vals[i]);
    if (!d) return std::nullopt;
    out.push_back(std::move(*d));
  }
  return Made(prop, op, std::move(out));
}

void AppendStrs(const core::Json& v, std::vector<std::string>& out) {
  switch (v.type()) {
    case core::Json::value_t::string:
      out.push_back(v.get<std::string>());
      return;
    case core::Json::value_t::number_integer:
      out.push_back(std::to_string(v.get<int64_t>()));
      return;
    case core::Json::value_t::number_unsigned:
      out.push_back(std::to_string(v.get<uint64_t>()));
      return;
    case core::Json::value_t::number_float:
      out.push_back(NumberText(v.get<double>()));
      return;
    case core::Json::value_t::boolean:
      out.push_back(v.get<bool>() ? "true" : "false");
      return;
    case core::Json::value_t::array:
      for (const core::Json& e : v) AppendStrs(e, out);
      return;
    default:
      return;
  }
}

}  // namespace

core::Result<EagleRule> readEagleRule(const core::Json& cond) {
  EagleRule r;
  if (cond.is_null()) return r;
  if (!cond.is_object()) {
    return core::Fail(core::Sprintf("invalid JSON: a condition is %s, not an object",
                                    cond.type_name()));
  }
  if (auto ok = ReadText(cond, "property", &r.Property); !ok) {
    return core::Fail(ok.error());
  }
  if (auto ok = ReadText(cond, "method", &r.Method); !ok) {
    return core::Fail(ok.error());
  }
  if (const core::Json* v = Member(cond, "value")) r.Value = *v;
  return r;
}

std::vector<std::string> strs(const core::Json& value) {
  std::vector<std::string> out;
  AppendStrs(value, out);
  return out;
}

Rule eagleCond(const core::Json& cond, const FolderResolver& resolve) {
  auto raw = [&cond] { return Rule{.Raw = CompactJSON(cond)}; };
  auto read = readEagleRule(cond);
  if (!read) return raw();
  const std::string& p = read->Property;
  const std::string method = core::ToLowerASCII(read->Method);
  const std::vector<std::string> vals = strs(read->Value);

  Cond c;
  if (p == "name") {
    c = TextCond("name", method, vals);
  } else if (p == "url") {
    c = TextCond("source", method, vals);
  } else if (p == "annotation") {
    c = TextCond("note", method, vals);
  } else if (p == "tags") {
    c = SetCond("tag", method, vals);
  } else if (p == "folders") {
    c = FoldersCond(method, vals, resolve);
  } else if (p == "folderName") {
    if (method == "contain" && !vals.empty()) {
      c = Made("folder", "contains", First(vals));
    }
  } else if (p == "type" || p == "ext") {
    c = ExtCond(method, vals);
  } else if (p == "shape") {
    c = ShapeCond(method, vals);
  } else if (p == "color") {
    c = ColorCond(method, vals);
  } else if (p == "width" || p == "height" || p == "duration") {
    c = NumberCond(p, method, vals);
  } else if (p == "size" || p == "fileSize") {
    c = NumberCond("size", method, vals);
  } else if (p == "rating" || p == "star") {
    c = NumberCond("rating", method, vals);
  } else if (p == "btime" || p == "createTime" || p == "importTime" ||
             p == "importedAt" || p == "modificationTime") {
    c = eagleDate("added", method, vals);
  } else if (p == "mtime" || p == "lastModified") {
    c = eagleDate("modified", method, vals);
  }
  return c ? std::move(*c) : raw();
}

}  // namespace lumbra::rules
