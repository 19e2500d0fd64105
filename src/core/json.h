// JSON as the program writes and reads it: records keep their field order,
// texts escape "<", ">" and "&", numbers take their shortest form.
#ifndef LUMBRA_CORE_JSON_H_
#define LUMBRA_CORE_JSON_H_

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"

namespace lumbra::core {

using Json = nlohmann::ordered_json;

struct JSONStyle {
  int indent = -1;          // spaces per level; below 0 writes one line
  bool escape_html = true;  // "<", ">", "&" as \u003c, \u003e, \u0026
};

// The JSON text of value: keys in their stored order, U+2028 and U+2029
// escaped, invalid UTF-8 written as U+FFFD, real numbers in their shortest
// form (no fraction when whole, an exponent only below 1e-6 or from 1e21).
std::string EncodeJSON(const Json& value, JSONStyle style = {});

// The text of a sidecar file: indented by two spaces, one line feed at the end.
std::string EncodeJSONFile(const Json& value);

// The deepest nesting ParseJSON takes: deeper texts would exhaust the
// stack of the parser and of everything that walks the value.
inline constexpr int kMaxJSONNesting = 512;

// Parses a JSON text; a syntax error becomes an error with the position, and
// arrays and objects nested deeper than max_depth the error "invalid JSON:
// nested deeper than %d levels".
Result<Json> ParseJSON(std::string_view text, int max_depth = kMaxJSONNesting);

// The member of obj named key: the exact key if present, else the first key
// equal to it in any letter case. nullptr when none or obj is no object.
const Json* FindKey(const Json& obj, std::string_view key);

// True for null, "", 0, false, [] and {}: the values a record leaves out.
bool IsEmptyJSON(const Json& value);

// Sets obj[key] = value unless value is empty in the sense of IsEmptyJSON.
void PutOmitEmpty(Json& obj, std::string_view key, Json value);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_JSON_H_
