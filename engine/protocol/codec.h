// Reading and writing the catalogue's records (record.h) and the members of
// the envelope that carry them. Includes nlohmann/json.hpp: for .cc files.
#ifndef LUMBRA_ENGINE_PROTOCOL_CODEC_H_
#define LUMBRA_ENGINE_PROTOCOL_CODEC_H_

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json.h"
#include "engine/protocol/constants.h"
#include "engine/protocol/envelope.h"
#include "engine/protocol/errors.h"
#include "engine/protocol/json_value.h"
#include "engine/protocol/methods.h"
#include "engine/protocol/record.h"
#include "engine/protocol/vector.h"

namespace lumbra::engine::protocol {

namespace internal {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// The JSON type of a value as faults name it.
std::string_view KindName(const core::Json& value);
std::string Join(std::string_view path, std::string_view key);
std::string TypeFault(std::string_view path, std::string_view want, const core::Json& got);
// A whole number of int64 range, or nothing.
std::optional<int64_t> ReadInteger(const core::Json& value);
// The JSON text of j as the protocol's writer makes it, or the writer's error.
core::Result<std::string> Dump(const core::Json& j);

template <typename T>
std::optional<std::string> ReadValue(const core::Json& j, T& out, const std::string& path);

// Reads the members of one object into a record; keeps the first fault.
class FieldReader {
 public:
  FieldReader(const core::Json& obj, const std::string& path) : obj_(obj), path_(path) {}
  template <typename T>
  void operator()(std::string_view key, T& field) {
    if (fault) return;
    auto it = obj_.find(std::string(key));
    const core::Json* v = it == obj_.end() ? nullptr : &*it;
    std::string p = Join(path_, key);
    if constexpr (IsOptional<T>::value) {
      if (v == nullptr || v->is_null()) {
        field.reset();
        return;
      }
      typename T::value_type x{};
      fault = ReadValue(*v, x, p);
      if (!fault) field = std::move(x);
    } else {
      if (v == nullptr) {
        fault = "missing " + p;
        return;
      }
      fault = ReadValue(*v, field, p);
    }
  }
  std::optional<std::string> fault;

 private:
  const core::Json& obj_;
  const std::string& path_;
};

template <typename T>
std::optional<std::string> ReadValue(const core::Json& j, T& out, const std::string& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return TypeFault(path, "string", j);
    out = j.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return TypeFault(path, "boolean", j);
    out = j.template get<bool>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    auto v = ReadInteger(j);
    if (!v) return TypeFault(path, "integer", j);
    out = *v;
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) return TypeFault(path, "number", j);
    out = j.template get<double>();
  } else if constexpr (std::is_same_v<T, Vector>) {
    if (!j.is_string()) return TypeFault(path, "string", j);
    auto v = Vector::FromBase64(j.template get_ref<const std::string&>());
    if (!v) return path + ": " + std::string(kVectorFault);
    out = std::move(*v);
  } else if constexpr (std::is_same_v<T, JSONValue>) {
    out = JSONValue::FromJson(j);
  } else if constexpr (std::is_same_v<T, Role>) {
    auto r = j.is_string() ? ParseRole(j.template get_ref<const std::string&>()) : std::nullopt;
    if (!r) return TypeFault(path, "role (gpu or media)", j);
    out = *r;
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return TypeFault(path, "array", j);
    out.clear();
    out.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
      typename T::value_type x{};
      if (auto f = ReadValue(j[i], x, Join(path, std::to_string(i)))) return f;
      out.push_back(std::move(x));
    }
  } else {
    static_assert(Record<T>, "a member type the records do not take");
    if (!j.is_object()) return TypeFault(path, "object", j);
    FieldReader reader(j, path);
    T::Fields(reader, out);
    return reader.fault;
  }
  return std::nullopt;
}

template <typename T>
core::Result<core::Json> WriteValue(const T& v);

// Writes the fields of a record into one object; keeps the first fault.
class FieldWriter {
 public:
  explicit FieldWriter(core::Json& obj) : obj_(obj) {}
  template <typename T>
  void operator()(std::string_view key, const T& field) {
    if (fault) return;
    if constexpr (IsOptional<T>::value) {
      if (!field) return;
      Put(key, *field);
    } else {
      Put(key, field);
    }
  }
  std::optional<core::Error> fault;

 private:
  template <typename T>
  void Put(std::string_view key, const T& v) {
    auto j = WriteValue(v);
    if (!j) {
      fault = core::Wrap(j.error(), key);
      return;
    }
    obj_[std::string(key)] = std::move(*j);
  }
  core::Json& obj_;
};

template <typename T>
core::Result<core::Json> WriteValue(const T& v) {
  if constexpr (std::is_same_v<T, double>) {
    if (!std::isfinite(v)) {
      return core::Fail("the number " + DoubleText(v) + " cannot be written");
    }
    return core::Json(v);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                       std::is_same_v<T, int64_t>) {
    return core::Json(v);
  } else if constexpr (std::is_same_v<T, Vector>) {
    return core::Json(v.Base64());
  } else if constexpr (std::is_same_v<T, JSONValue>) {
    return v.ToJson();
  } else if constexpr (std::is_same_v<T, Role>) {
    return core::Json(std::string(RoleText(v)));
  } else if constexpr (IsVector<T>::value) {
    core::Json a = core::Json::array();
    for (const auto& e : v) {
      auto j = WriteValue(e);
      if (!j) return j;
      a.push_back(std::move(*j));
    }
    return a;
  } else {
    static_assert(Record<T>, "a member type the records do not take");
    core::Json obj = core::Json::object();
    FieldWriter writer(obj);
    T::Fields(writer, v);
    if (writer.fault) return core::Fail(*writer.fault);
    return obj;
  }
}

}  // namespace internal

// Reads a record from a JSON value. A fault gives an error whose text is the
// detail the worker quotes: "missing <key>" for a required key that is
// absent, else "<path>: <what is wrong>" (paths join keys and list positions
// with "."). Empty reads from any value.
template <Record T>
core::Result<T> ReadRecord(const core::Json& j) {
  T out{};
  if constexpr (std::is_same_v<T, Empty>) {
    return out;
  } else {
    if (auto fault = internal::ReadValue(j, out, "")) {
      return core::Fail(core::Error(std::move(*fault), std::string(Code::badRequest)));
    }
    return out;
  }
}

// Reads a record from JSON text; a text that does not parse is a fault too.
template <Record T>
core::Result<T> ParseRecord(std::string_view text) {
  auto j = core::ParseJSON(text, kMaxNesting);
  if (!j) return core::Fail(core::Error(j.error().Message(), std::string(Code::badRequest)));
  return ReadRecord<T>(*j);
}

// The JSON object of a record; fails on a number that is not finite.
template <Record T>
core::Result<core::Json> WriteRecord(const T& r) {
  return internal::WriteValue(r);
}

// The compact JSON text of a record as the protocol's writer makes it.
template <Record T>
core::Result<std::string> EncodeRecord(const T& r) {
  auto j = WriteRecord(r);
  if (!j) return core::Fail(j.error());
  return internal::Dump(*j);
}

// The params of a message read into T ("{}" when there are none).
template <Record T>
core::Result<T> DecodeParams(const Incoming& m) {
  return ParseRecord<T>(m.params ? std::string_view(*m.params) : std::string_view("{}"));
}
// The same for the result.
template <Record T>
core::Result<T> DecodeResult(const Incoming& m) {
  return ParseRecord<T>(m.result ? std::string_view(*m.result) : std::string_view("{}"));
}

// The makers of a message to write; they fail when the record cannot be
// written.
template <Record T>
core::Result<Outgoing> Request(std::string id, std::string method, const std::optional<T>& params) {
  Outgoing m;
  m.id = std::move(id);
  m.method = std::move(method);
  if (params) {
    auto text = EncodeRecord(*params);
    if (!text) return core::Fail(text.error());
    m.params = std::move(*text);
  }
  return m;
}
template <Record T>
core::Result<Outgoing> Notification(std::string method, const T& params) {
  auto text = EncodeRecord(params);
  if (!text) return core::Fail(text.error());
  Outgoing m;
  m.method = std::move(method);
  m.params = std::move(*text);
  return m;
}
template <Record T>
core::Result<Outgoing> Response(std::string id, const T& result) {
  auto text = EncodeRecord(result);
  if (!text) return core::Fail(text.error());
  Outgoing m;
  m.id = std::move(id);
  m.result = std::move(*text);
  return m;
}

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_CODEC_H_
