// The library package's own helpers beside csv.h, for its files only.
#ifndef LUMBRA_LIBRARY_INGEST_CSV_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_CSV_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "library/ingest/csv.h"

namespace lumbra::library {

// The text with a leading "'" when it begins with "=", "+", "-", "@", a tab
// or a carriage return, so that a spreadsheet shows it instead of running it.
std::string csvDefused(std::string_view text);

// One field as RFC 4180 writes it: in double quotes (each inner one doubled)
// when it holds a comma, a double quote, a carriage return or a line feed,
// begins with white space, or is exactly "\."; else as it is.
std::string csvField(std::string_view field);

// The fields joined by "," and ended by a line feed, each through csvField.
std::string csvRecord(const std::vector<std::string>& fields);

// Seconds with one decimal ("12.3"); "" when not above 0.
std::string csvDuration(double seconds);

// The local time as "YYYY-MM-DD hh:mm:ss"; "" for the zero time.
std::string csvTime(core::Time t);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_CSV_INTERNAL_H_
