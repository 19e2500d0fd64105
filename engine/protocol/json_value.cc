#include "engine/protocol/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/format.h"

namespace lumbra::engine::protocol {

JSONValue JSONValue::FromJson(const core::Json& j) {
  switch (j.type()) {
    case core::Json::value_t::boolean:
      return JSONValue(j.get<bool>());
    case core::Json::value_t::number_integer:
      return JSONValue(j.get<int64_t>());
    case core::Json::value_t::number_unsigned: {
      uint64_t u = j.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return JSONValue(static_cast<int64_t>(u));
      return JSONValue(static_cast<double>(u));
    }
    case core::Json::value_t::number_float:
      return JSONValue(j.get<double>());
    case core::Json::value_t::string:
      return JSONValue(j.get<std::string>());
    case core::Json::value_t::array: {
      Array a;
      a.reserve(j.size());
      for (const auto& e : j) a.push_back(FromJson(e));
      return JSONValue(std::move(a));
    }
    case core::Json::value_t::object: {
      Object o;
      for (const auto& [k, e] : j.items()) o.insert_or_assign(k, FromJson(e));
      return JSONValue(std::move(o));
    }
    default:
      return JSONValue();
  }
}

core::Result<core::Json> JSONValue::ToJson() const {
  switch (Kind()) {
    case Case::kBool:
      return core::Json(Bool());
    case Case::kInt:
      return core::Json(Int());
    case Case::kDouble:
      if (!std::isfinite(Double())) {
        return core::Fail(core::Errorf("the number %s cannot be written", DoubleText(Double())));
      }
      return core::Json(Double());
    case Case::kString:
      return core::Json(String());
    case Case::kArray: {
      core::Json a = core::Json::array();
      for (const auto& e : Elements()) {
        auto j = e.ToJson();
        if (!j) return j;
        a.push_back(std::move(*j));
      }
      return a;
    }
    case Case::kObject: {
      core::Json o = core::Json::object();
      for (const auto& [k, e] : Members()) {
        auto j = e.ToJson();
        if (!j) return j;
        o[k] = std::move(*j);
      }
      return o;
    }
    case Case::kNull:
      break;
  }
  return core::Json(nullptr);
}

std::string DoubleText(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, end);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string QuoteJSON(std::string_view s) {
  try {
    return core::Json(std::string(s)).dump();
  } catch (const std::exception&) {
    return "\"\"";
  }
}

namespace {

void Render(const JSONValue& v, const std::vector<std::string>* order, std::string& out) {
  using Case = JSONValue::Case;
  switch (v.Kind()) {
    case Case::kBool:
      out += v.Bool() ? "true" : "false";
      return;
    case Case::kInt:
      out += std::to_string(v.Int());
      return;
    case Case::kDouble:
      out += std::isfinite(v.Double()) ? DoubleText(v.Double()) : "null";
      return;
    case Case::kString:
      out += QuoteJSON(v.String());
      return;
    case Case::kNull:
      out += "null";
      return;
    case Case::kArray: {
      out += '[';
      bool first = true;
      for (const auto& e : v.Elements()) {
        if (!first) out += ',';
        first = false;
        Render(e, nullptr, out);
      }
      out += ']';
      return;
    }
    case Case::kObject:
      break;
  }
  const auto& members = v.Members();
  // The key list: the names of order the object has, then the rest sorted
  // (the map keeps its keys sorted).
  std::vector<const std::string*> keys;
  if (order != nullptr) {
    for (const auto& name : *order) {
      if (members.contains(name) &&
          std::none_of(keys.begin(), keys.end(), [&](const std::string* k) { return *k == name; })) {
        keys.push_back(&members.find(name)->first);
      }
    }
  }
  size_t listed = keys.size();
  for (const auto& [k, e] : members) {
    if (std::find_if(keys.begin(), keys.begin() + listed,
                     [&](const std::string* p) { return *p == k; }) == keys.begin() + listed) {
      keys.push_back(&k);
    }
  }
  std::optional<std::vector<std::string>> req;
  if (auto it = members.find("required");
      it != members.end() && it->second.Kind() == Case::kArray) {
    req.emplace();
    for (const auto& e : it->second.Elements()) {
      if (e.Kind() == Case::kString) req->push_back(e.String());
    }
  }
  out += '{';
  bool first = true;
  for (const std::string* k : keys) {
    if (!first) out += ',';
    first = false;
    out += QuoteJSON(*k);
    out += ':';
    const auto* inner = (*k == "properties" && req) ? &*req : nullptr;
    Render(members.at(*k), inner, out);
  }
  out += '}';
}

}  // namespace

std::string JSONValue::SchemaText() const {
  std::string out;
  Render(*this, nullptr, out);
  return out;
}

}  // namespace lumbra::engine::protocol
