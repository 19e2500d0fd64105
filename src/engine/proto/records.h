// The catalogue's records read and written by the main program's JSON rules:
// writing is compact, members in the record's order; an optional member is
// left out when it is unset or holds false, zero, an empty text or an empty
// list (temperature, topP, seed, audio and frames only when unset; size and
// rate also when all their members are zero); a required member is always
// written. Reading matches keys in any letter case, skips unknown keys, and
// leaves a member at its zero value when its key is absent or null; a value
// of the wrong type fails. Includes nlohmann/json.hpp: for .cc files.
#ifndef LUMBRA_ENGINE_PROTO_RECORDS_H_
#define LUMBRA_ENGINE_PROTO_RECORDS_H_

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/format.h"
#include "core/json.h"
#include "engine/proto/proto.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/control.h"
#include "engine/protocol/documents.h"
#include "engine/protocol/embed.h"
#include "engine/protocol/generate.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/media.h"
#include "engine/protocol/memory.h"
#include "engine/protocol/speech.h"
#include "engine/protocol/tiles.h"
#include "engine/protocol/vision.h"

namespace lumbra::engine::proto {

namespace internal {

using protocol::internal::IsOptional;
using protocol::internal::IsVector;

// Members written whenever they are set, zero or not.
bool WrittenWhenSet(std::string_view key);
// Members left out when every member of theirs is zero.
bool LeftOutWhenZero(std::string_view key);

template <typename T>
core::Result<core::Json> Write(const T& v);

template <typename T>
bool IsZero(const T& v) {
  if constexpr (std::is_same_v<T, std::string>) return v.empty();
  else if constexpr (std::is_same_v<T, bool>) return !v;
  else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) return v == 0;
  else if constexpr (std::is_same_v<T, protocol::Vector>) return v.values().empty();
  else if constexpr (std::is_same_v<T, protocol::JSONValue>)
    return v.Kind() == protocol::JSONValue::Case::kNull;
  else if constexpr (IsVector<T>::value) return v.empty();
  else return false;
}

class Writer {
 public:
  explicit Writer(core::Json& obj) : obj_(obj) {}
  template <typename T>
  void operator()(std::string_view key, const T& field) {
    if (fault) return;
    if constexpr (IsOptional<T>::value) {
      if (!field) return;
      if (!WrittenWhenSet(key) && IsZero(*field)) return;
      Put(key, *field, LeftOutWhenZero(key));
    } else {
      Put(key, field, false);
    }
  }
  std::optional<core::Error> fault;

 private:
  template <typename T>
  void Put(std::string_view key, const T& v, bool drop_zero) {
    auto j = Write(v);
    if (!j) {
      fault = core::Wrap(j.error(), key);
      return;
    }
    if (drop_zero && j->is_object()) {
      bool zero = true;
      for (const auto& [k, m] : j->items()) zero = zero && core::IsEmptyJSON(m);
      if (zero) return;
    }
    obj_[std::string(key)] = std::move(*j);
  }
  core::Json& obj_;
};

template <typename T>
core::Result<core::Json> Write(const T& v) {
  if constexpr (IsVector<T>::value) {
    core::Json a = core::Json::array();
    for (const auto& e : v) {
      auto j = Write(e);
      if (!j) return j;
      a.push_back(std::move(*j));
    }
    return a;
  } else if constexpr (protocol::Record<T>) {
    core::Json obj = core::Json::object();
    Writer w(obj);
    T::Fields(w, v);
    if (w.fault) return core::Fail(*w.fault);
    return obj;
  } else {
    return protocol::internal::WriteValue(v);
  }
}

std::string TypeText(const core::Json& j);

template <typename T>
core::Result<void> Read(const core::Json& j, T& out, std::string_view path);

class Reader {
 public:
  Reader(const core::Json& obj, std::string_view path) : obj_(obj), path_(path) {}
  template <typename T>
  void operator()(std::string_view key, T& field) {
    if (fault) return;
    const core::Json* v = core::FindKey(obj_, key);
    std::string p = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
    if constexpr (IsOptional<T>::value) {
      field.reset();
      if (v == nullptr || v->is_null()) return;
      typename T::value_type x{};
      if (auto r = Read(*v, x, p); !r) {
        fault = r.error();
        return;
      }
      field = std::move(x);
    } else {
      field = T{};
      if (v == nullptr || v->is_null()) return;
      if (auto r = Read(*v, field, p); !r) fault = r.error();
    }
  }
  std::optional<core::Error> fault;

 private:
  const core::Json& obj_;
  std::string path_;
};

inline core::Error Mismatch(const core::Json& j, std::string_view want, std::string_view path) {
  return core::Errorf("json: cannot read %s into %s of type %s", TypeText(j), path, want);
}

template <typename T>
core::Result<void> Read(const core::Json& j, T& out, std::string_view path) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return core::Fail(Mismatch(j, "string", path));
    out = j.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return core::Fail(Mismatch(j, "bool", path));
    out = j.template get<bool>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    auto v = protocol::internal::ReadInteger(j);
    if (!v) return core::Fail(Mismatch(j, "int64", path));
    out = *v;
  } else if constexpr (std::is_same_v<T, double>) {
    if (!j.is_number()) return core::Fail(Mismatch(j, "float64", path));
    out = j.template get<double>();
  } else if constexpr (std::is_same_v<T, protocol::Vector>) {
    if (!j.is_string()) return core::Fail(core::Errorf("vector: %s is not a string", TypeText(j)));
    auto bytes = protocol::DecodeBase64(j.template get_ref<const std::string&>());
    if (!bytes) return core::Fail(core::Error("vector: illegal base64 data"));
    if (bytes->size() % 4 != 0) {
      return core::Fail(
          core::Errorf("vector: %d bytes is not a whole number of float32", bytes->size()));
    }
    auto v = protocol::Vector::FromBase64(j.template get_ref<const std::string&>());
    out = v ? std::move(*v) : protocol::Vector();
  } else if constexpr (std::is_same_v<T, protocol::JSONValue>) {
    out = protocol::JSONValue::FromJson(j);
  } else if constexpr (std::is_same_v<T, protocol::Role>) {
    auto r = j.is_string() ? protocol::ParseRole(j.template get_ref<const std::string&>())
                           : std::nullopt;
    if (!r) return core::Fail(Mismatch(j, "role", path));
    out = *r;
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return core::Fail(Mismatch(j, "list", path));
    out.clear();
    for (const auto& e : j) {
      typename T::value_type x{};
      if (!e.is_null()) {
        if (auto r = Read(e, x, path); !r) return r;
      }
      out.push_back(std::move(x));
    }
  } else {
    static_assert(protocol::Record<T>, "a member type the records do not take");
    if (!j.is_object()) return core::Fail(Mismatch(j, "object", path));
    Reader reader(j, path);
    T::Fields(reader, out);
    if (reader.fault) return core::Fail(*reader.fault);
  }
  return {};
}

}  // namespace internal

// The compact JSON text of a record by this side's rules.
template <protocol::Record T>
core::Result<std::string> Marshal(const T& r) {
  auto j = internal::Write(r);
  if (!j) return core::Fail(j.error());
  return core::EncodeJSON(*j);
}

// Reads raw JSON text into a record; empty text reads nothing and succeeds.
template <protocol::Record T>
core::Result<T> Unmarshal(std::string_view raw) {
  T out{};
  if (raw.empty()) return out;
  auto j = core::ParseJSON(raw, protocol::kMaxNesting);
  if (!j) return core::Fail(j.error());
  if (j->is_null()) return out;
  if (auto r = internal::Read(*j, out, ""); !r) return core::Fail(r.error());
  return out;
}

template <protocol::Record T>
core::Result<T> DecodeParams(const Message& m) {
  return Unmarshal<T>(m.params);
}
template <protocol::Record T>
core::Result<T> DecodeResult(const Message& m) {
  return Unmarshal<T>(m.result);
}

}  // namespace lumbra::engine::proto

#endif  // LUMBRA_ENGINE_PROTO_RECORDS_H_
