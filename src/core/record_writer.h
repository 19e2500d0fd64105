// Writes the fields of records as JSON objects by the rules of
// json_record.h.
#ifndef LUMBRA_CORE_RECORD_WRITER_H_
#define LUMBRA_CORE_RECORD_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/timeutil.h"

namespace lumbra::core {

// Writes the fields of a record as the members of one JSON object, in field
// order, each left out as its Omit says.
class RecordWriter {
 public:
  // out becomes the empty object. kept: members to write after the fields
  // (see PutKept), or nullptr.
  RecordWriter(Json& out, const JSONRules& rules, const Json* kept = nullptr);

  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Writes value under key unless omit leaves it out (the key is kept by
  // reference for PutKept: field lists pass literals). A record with kept
  // members under its key is written also when omit would leave it out: it
  // reads back as the same record.
  template <typename T>
  void Field(std::string_view key, const T& value, Omit omit = Omit::kNever) {
    keys_.push_back(key);
    const Json* inner = KeptUnder(key);
    bool keep = inner != nullptr && JSONRecord<T>;
    if (!keep && internal::Omitted(value, omit)) return;
    Write(Member(key), value, inner);
  }

  // Writes the JSON text under key as its value. kAbsent and kEmpty leave out
  // an empty text, kEmpty also a value that is empty (IsEmptyJSON); a text
  // that is not JSON is the error "<key>: <parser's error>".
  void Raw(std::string_view key, const std::string& text, Omit omit = Omit::kNever);

  // Writes the kept members whose keys no field has and the object lacks.
  void PutKept();

  // The first error, or success.
  Result<void> Err() const;

 private:
  RecordWriter(Json& out, RecordWriter& parent, const Json* kept);

  const Json* KeptUnder(std::string_view key) const;
  Json& Member(std::string_view key);
  static void MakeArray(Json& slot);
  static void MakeObject(Json& slot);
  static void MakeNull(Json& slot);
  static Json& Append(Json& array);
  static Json& Entry(Json& object, const std::string& key);

  void Put(Json& slot, const std::string& v);
  void Put(Json& slot, bool v);
  void Put(Json& slot, int64_t v);
  void Put(Json& slot, double v);
  void Put(Json& slot, float v);
  void Put(Json& slot, Time v);

  // Invariant: a slot is written whole before its object or array gains
  // another member, which may move the slot's storage.
  template <typename T>
  void Write(Json& slot, const T& v, const Json* kept) {
    if constexpr (JSONRecord<T>) {
      RecordWriter inner(slot, *this, kept);
      VisitFields(inner, v);
      inner.PutKept();
    } else if constexpr (internal::IsMap<T>::value) {
      MakeObject(slot);  // a std::map gives its keys in byte order
      for (const auto& [key, item] : v) Write(Entry(slot, key), item, nullptr);
    } else if constexpr (internal::IsOptional<T>::value) {
      if (v) {
        Write(slot, *v, kept);
      } else {
        MakeNull(slot);
      }
    } else if constexpr (internal::IsList<T>::value) {
      MakeArray(slot);
      for (const auto& item : v) Write(Append(slot), item, nullptr);
    } else {
      Put(slot, v);
    }
  }

  Json& out_;
  JSONRules rules_;
  const Json* kept_;
  std::vector<std::string_view> keys_;  // the keys of the fields
  std::optional<Error> own_err_;
  std::optional<Error>* err_;  // the first error of the outermost writer
};

// Writes r into out (which becomes an object), the kept members after the
// fields. Returns the first error.
template <JSONRecord R>
Result<void> WriteRecord(const R& r, Json& out, const JSONRules& rules = {},
                         const Json* kept = nullptr) {
  RecordWriter writer(out, rules, kept);
  VisitFields(writer, r);
  writer.PutKept();
  return writer.Err();
}

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_RECORD_WRITER_H_
