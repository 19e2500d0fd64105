// The small pieces the library's JSON files are written and read with:
// times as RFC 3339 text, keys left out when empty, and a reader (core's
// record reader) that takes keys in any letter case, ignores keys it does not
// know and names the first member of a wrong type.
#ifndef LUMBRA_LIBRARY_MODEL_SIDECAR_KEYS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_SIDECAR_KEYS_INTERNAL_H_

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/record_reader.h"
#include "core/timeutil.h"

namespace lumbra::library {

// The time as the library's JSON files write it: RFC 3339 in the local time
// zone, the fraction only as long as needed; in UTC where the zone's offset
// at t is not whole minutes, so that the text reads back as the same time.
std::string jsonTime(core::Time t);

// obj[key] = the time, always.
void putTime(core::Json& obj, std::string_view key, core::Time t);
// obj[key] = the time unless it is the zero time.
void putTimeOmitZero(core::Json& obj, std::string_view key, core::Time t);
// obj[key] = the embedded JSON text parsed, unless the text is empty or its
// value is empty (null, "", 0, false, [] or {}). A text that is not JSON
// gives "%s: %w" with the key and the parser's error.
core::Result<void> putRawOmitEmpty(core::Json& obj, std::string_view key,
                                   std::string_view raw);

// Reads the whole file at path, refusing one over limit bytes (ReadSmall: a
// final symbolic link is not followed), and parses it as JSON into out.
// Returns whether the file existed: a missing one gives false and no error.
core::Result<bool> readJSON(std::string_view path, int64_t limit,
                            core::Json& out);

// Reads the members of one JSON object. A key matches in any letter case
// (an exact match first); a missing key or a null leaves the target as it
// was. The first member of a wrong type is remembered and reported by err.
class jsonReader {
 public:
  // where names the object in errors ("item", "tags entry 2"). obj must
  // outlive the reader.
  jsonReader(const core::Json& obj, std::string where);

  // The member, or nullptr.
  const core::Json* find(std::string_view key) const;

  void text(std::string_view key, std::string& out);
  // An integer; a real number only when it is whole.
  void integer(std::string_view key, int64_t& out);
  void real(std::string_view key, double& out);
  void flag(std::string_view key, bool& out);
  // An RFC 3339 text. A well-formed time before the years a core::Time
  // holds (such as "0001-01-01T00:00:00Z", the zero time other writers use
  // for an unset one) reads as the zero time, one after them as the latest
  // time (core::Time::max()).
  void time(std::string_view key, core::Time& out);
  // Any JSON value kept as its compact text (embedded JSON).
  void raw(std::string_view key, std::string& out);

  // Records a fault found by the caller, unless one is recorded already.
  void fail(std::string_view key, std::string_view what);
  // The first fault: "<where>: key %q: <what>", or success.
  core::Result<void> err() const;

 private:
  core::RecordReader r_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SIDECAR_KEYS_INTERNAL_H_
