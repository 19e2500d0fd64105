// Conversions of the values a query returns, the same for every database of
// the program whatever type the column was declared with.
#ifndef LUMBRA_STORE_SQLITEDB_CONVERT_H_
#define LUMBRA_STORE_SQLITEDB_CONVERT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/timeutil.h"
#include "store/sqlitedb/value.h"

namespace lumbra::store::sqlitedb {

// An integer as is; a float truncated toward zero (clamped to the 64-bit
// range); text read as a base-10 integer (0 when it is not one, clamped when
// too large); anything else 0.
int64_t AsInt(const Value& v);

// A float as is; an integer converted; text read as a decimal number (0 when it
// is not one); anything else 0.
double AsFloat(const Value& v);

// Text as is; bytes as text; an integer in decimal; a float in its shortest
// form, with an exponent below 1e-4 and from 1e6 on ("1.234567e+06"); NULL "".
std::string AsString(const Value& v);

// Bytes as is; text as its bytes; anything else nothing.
std::optional<Bytes> AsBytes(const Value& v);

// NULL as the zero time (core::Time{}); anything else AsInt milliseconds since
// the Unix epoch.
core::Time FromMS(const Value& v);

// The readings above for text, shared with the typed column reads.
int64_t ParseInt(std::string_view text);
double ParseFloat(std::string_view text);

}  // namespace lumbra::store::sqlitedb

#endif  // LUMBRA_STORE_SQLITEDB_CONVERT_H_
