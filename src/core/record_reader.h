// Reads the fields of records from JSON objects by the rules of
// json_record.h.
#ifndef LUMBRA_CORE_RECORD_READER_H_
#define LUMBRA_CORE_RECORD_READER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/timeutil.h"

namespace lumbra::core {

// Reads the fields of a record from the members of one JSON object (anything
// else holds no members). A member that is absent leaves its field as it
// was; so does null, except that it empties a list, map or optional. A value
// of the wrong type leaves the field as it was (a list element or map entry
// of the wrong type is left out, the rest is read) and is a fault; the first
// fault is kept, worded by the rules, and reading goes on.
class RecordReader {
 public:
  // where names the record in faults ("" for none). kept: where the members
  // no field reads go (see KeepUnread), or nullptr.
  RecordReader(const Json& obj, const JSONRules& rules, std::string where = "",
               Json* kept = nullptr);

  // The reader keeps a reference to obj, which must outlive it.
  RecordReader(Json&& obj, const JSONRules& rules, std::string where = "",
               Json* kept = nullptr) = delete;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The member named key, or nullptr when it is absent or null.
  const Json* Find(std::string_view key) const;

  // Reads the member named key into out (omit is the writer's). The key is
  // kept by reference for KeepUnread: field lists pass literals.
  template <typename T>
  void Field(std::string_view key, T& out, Omit = Omit::kNever) {
    const Json* j = Member(key);
    if (j == nullptr) return;
    std::string path = PathOf(key);
    if constexpr (internal::HoldsRecord<T>()) {
      WithKept(key, [&](Json* kept) { Decode(*j, out, Place{key, path, kept}); });
    } else {
      Decode(*j, out, Place{key, path, nullptr});
    }
  }

  // Reads any JSON value under key as its compact text.
  void Raw(std::string_view key, std::string& out, Omit = Omit::kNever);

  // Notes the fault "what" of the member key, unless a fault is noted already.
  void Fail(std::string_view key, std::string_view what);

  // The first fault, or success.
  Result<void> Err() const;

  // Puts the members that no field read in the kept object (those of the
  // records read below already went there, under their keys); a member
  // nested deeper than kMaxKeptDepth is a fault instead. Called once, after
  // the fields are read; nothing without a kept object.
  void KeepUnread();

 private:
  struct Place {
    std::string_view key;  // the field's key
    std::string path;
    Json* kept;            // where a record's unread members go, or nullptr
  };

  RecordReader(const Json& obj, RecordReader& parent, std::string where, Json* kept);

  const Json* Member(std::string_view key);
  std::string PathOf(std::string_view key) const;
  void WithKept(std::string_view key, const std::function<void(Json*)>& read);

  static bool IsNull(const Json& j);
  static size_t Size(const Json& j);
  static const Json& At(const Json& j, size_t i);
  static std::string_view KeyAt(const Json& j, size_t i);

  // False (a fault noted) when j is not of the type wanted.
  bool Expect(const Json& j, FieldType want, FieldType elem, const Place& at);
  bool Take(const Json& j, std::string& v, const Place& at);
  bool Take(const Json& j, bool& v, const Place& at);
  bool Take(const Json& j, int64_t& v, const Place& at);
  bool Take(const Json& j, double& v, const Place& at);
  bool Take(const Json& j, float& v, const Place& at);
  bool Take(const Json& j, Time& v, const Place& at);
  void Note(FieldFault fault);

  // Takes j into v; false (v unchanged) when j is not of v's type.
  template <typename T>
  bool Decode(const Json& j, T& v, const Place& at) {
    if constexpr (JSONRecord<T>) {
      if (IsNull(j)) return true;
      if (!Expect(j, FieldType::kObject, FieldType::kObject, at)) return false;
      RecordReader inner(j, *this, at.path, at.kept);
      VisitFields(inner, v);
      inner.KeepUnread();
      return true;
    } else if constexpr (internal::IsMap<T>::value) {
      using V = typename T::mapped_type;
      if (IsNull(j)) {
        v.clear();
        return true;
      }
      if (!Expect(j, FieldType::kObject, internal::FieldTypeOf<V>(), at)) return false;
      for (size_t i = 0; i < Size(j); ++i) {
        std::string_view name = KeyAt(j, i);
        V value{};
        std::string path = at.path + "." + std::string(name);
        if (Decode(At(j, i), value, Place{at.key, path, nullptr})) {
          v[std::string(name)] = std::move(value);
        }
      }
      return true;
    } else if constexpr (internal::IsOptional<T>::value) {
      if (IsNull(j)) {
        v.reset();
        return true;
      }
      typename T::value_type value = v ? *v : typename T::value_type{};
      if (!Decode(j, value, at)) return false;
      v = std::move(value);
      return true;
    } else if constexpr (internal::IsList<T>::value) {
      using V = typename T::value_type;
      if (IsNull(j)) {
        v.clear();
        return true;
      }
      if (!Expect(j, FieldType::kList, internal::FieldTypeOf<V>(), at)) return false;
      T list;
      for (size_t i = 0; i < Size(j); ++i) {
        V item{};
        std::string path = at.path + "[" + std::to_string(i) + "]";
        if (Decode(At(j, i), item, Place{at.key, path, nullptr})) {
          list.push_back(std::move(item));
        }
      }
      v = std::move(list);
      return true;
    } else {
      if (IsNull(j)) return true;
      return Take(j, v, at);
    }
  }

  const Json& obj_;
  JSONRules rules_;
  std::string where_;
  Json* kept_;
  std::vector<std::string_view> keys_;  // the keys of the fields read
  std::optional<Error> own_fault_;
  std::optional<Error>* fault_;  // the first fault of the outermost reader
};

// Reads obj into r. kept: where the members no field reads go (see
// RecordReader::KeepUnread), or nullptr. Returns the first fault.
template <JSONRecord R>
Result<void> ReadRecord(const Json& obj, R& r, const JSONRules& rules = {},
                        Json* kept = nullptr) {
  RecordReader reader(obj, rules, "", kept);
  VisitFields(reader, r);
  reader.KeepUnread();
  return reader.Err();
}

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_RECORD_READER_H_
