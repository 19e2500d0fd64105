// Typed job parameters: one decoder, Params<T>, for every parameter record.
//
// A record type T takes part by declaring, next to the type,
//   core::Result<void> ReadParams(const core::Json& obj, T& out);
// which reads its keys with the ReadField functions below. Those keep the
// rules of core's record reader: keys match without regard to letter case,
// keys the record lacks are ignored, absent keys and null leave a field
// empty, and a value of the wrong type is an error.
#ifndef LUMBRA_JOBS_PARAMS_H_
#define LUMBRA_JOBS_PARAMS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_record.h"
#include "jobs/records.h"

namespace lumbra::jobs {

// Reads obj's member `key` (any letter case) into out. An absent member or
// null leaves out unchanged (null empties a list); a value of another type is
// the error "%q: want <type>, got <type>" naming the key (or the list
// element), the wanted and the found type.
core::Result<void> ReadField(const core::Json& obj, std::string_view key, std::string& out);
core::Result<void> ReadField(const core::Json& obj, std::string_view key, bool& out);
core::Result<void> ReadField(const core::Json& obj, std::string_view key, int64_t& out);
core::Result<void> ReadField(const core::Json& obj, std::string_view key, double& out);
core::Result<void> ReadField(const core::Json& obj, std::string_view key,
                             std::vector<std::string>& out);
// Reads any JSON value as its JSON text (maps, nested records).
core::Result<void> ReadRawField(const core::Json& obj, std::string_view key, std::string& out);

namespace internal {
// The rules the job records are read and written by, worded as ReadField
// words its errors.
extern const core::JSONRules kFieldRules;

// Parses the job's Params and hands the value (an object or null) to read.
// Every failure, a thrown one included, becomes InvalidParams of the job.
std::optional<Error> DecodeParams(const Job& job,
                                  const std::function<core::Result<void>(const core::Json&)>& read);
}  // namespace internal

// Decodes the job's Params into a new T. On failure the error has the code
// "invalid_params" and the message "<kind>: bad params: <detail>"; the record
// beside it may be partly filled and is not to be used.
template <typename T>
std::pair<T, std::optional<Error>> Params(const Job& job) {
  T out{};
  std::optional<Error> err = internal::DecodeParams(
      job, [&out](const core::Json& value) { return ReadParams(value, out); });
  return {std::move(out), std::move(err)};
}

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_PARAMS_H_
