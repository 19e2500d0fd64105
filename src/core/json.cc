#include "core/json.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::core {
namespace {

const char kHex[] = "0123456789abcdef";

void WriteString(std::string& out, std::string_view s, bool escape_html) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    size_t len;
    char32_t r = DecodeRune(s.substr(i), &len);
    if (r == kRuneError && len == 1) {
      out += "\ufffd";
      i += 1;
      continue;
    }
    i += len;
    switch (r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    bool html = escape_html && (r == '<' || r == '>' || r == '&');
    if (r < 0x20 || html || r == 0x2028 || r == 0x2029) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(r >> shift) & 15]);
      continue;
    }
    AppendUTF8(out, r);
  }
  out.push_back('"');
}

void Newline(std::string& out, const JSONStyle& style, int depth) {
  if (style.indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<size_t>(style.indent) * depth, ' ');
}

void Write(std::string& out, const Json& v, const JSONStyle& style, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      out += FormatJSONNumber(v.get<double>());
      return;
    case Json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>(), style.escape_html);
      return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) out.push_back(',');
        first = false;
        Newline(out, style, depth + 1);
        Write(out, e, style, depth + 1);
      }
      Newline(out, style, depth);
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, e] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        Newline(out, style, depth + 1);
        WriteString(out, key, style.escape_html);
        out += style.indent < 0 ? ":" : ": ";
        Write(out, e, style, depth + 1);
      }
      Newline(out, style, depth);
      out.push_back('}');
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      return;
  }
}

}  // namespace

std::string EncodeJSON(const Json& value, JSONStyle style) {
  std::string out;
  Write(out, value, style, 0);
  return out;
}

std::string EncodeJSONFile(const Json& value) {
  return EncodeJSON(value, JSONStyle{.indent = 2}) + "\n";
}

Result<Json> ParseJSON(std::string_view text, int max_depth) {
  bool too_deep = false;
  // The callback sees the depth of the container that holds the new one;
  // refusing a container also skips everything inside it, without recursion.
  auto bound = [&too_deep, max_depth](int depth, Json::parse_event_t event,
                                      Json&) {
    if ((event == Json::parse_event_t::object_start ||
         event == Json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), bound);
  } catch (const Json::exception& e) {
    return Fail(Error(std::string("invalid JSON: ") + e.what()));
  }
  if (too_deep) {
    return Fail(Sprintf("invalid JSON: nested deeper than %d levels", max_depth));
  }
  return value;
}

const Json* FindKey(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (const auto& [k, v] : obj.items()) {
    if (EqualFoldASCII(k, key)) return &v;
  }
  return nullptr;
}

bool IsEmptyJSON(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return true;
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<int64_t>() == 0;
    case Json::value_t::number_unsigned:
      return value.get<uint64_t>() == 0;
    case Json::value_t::number_float:
      return value.get<double>() == 0;
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty();
    default:
      return false;
  }
}

void PutOmitEmpty(Json& obj, std::string_view key, Json value) {
  if (IsEmptyJSON(value)) return;
  obj[std::string(key)] = std::move(value);
}

}  // namespace lumbra::core
