// The date added of items: set to another point in time while the library
// keeps the date each item really came in, so that it can be restored.
// items.original_added_at is NULL while the date was never changed, else the
// date the item came in; Item::OriginalAddedAt mirrors it into the sidecar.
#ifndef LUMBRA_LIBRARY_CATALOGUE_DATES_H_
#define LUMBRA_LIBRARY_CATALOGUE_DATES_H_

#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::library {

class Library;

// Accepts a date added from 1800-01-01 00:00:00 UTC up to 24 hours after the
// library's clock, both ends included. Else "date added %s: too early: %w"
// (also for the zero time) or "date added %s: in the future: %w", the time
// in RFC 3339 form to the second, with core::ErrInvalidRequest.
core::Result<void> CheckAddedAt(const Library& lib, core::Time t);

// Sets the date added of each item, in one transaction through the write
// funnel; the first change keeps the old date as the original, setting the
// original again clears it, later changes keep the first original. Every id
// is checked (sqlitedb::ValidID's error) and every date ("item %s: %w" with
// CheckAddedAt's) before anything is written; an empty map does nothing.
// Database failures: "date added: %w".
core::Result<void> SetAddedAt(Library& lib, const core::Context& ctx,
                              const std::map<std::string, core::Time>& dates);

// Puts back the original date added of each item that has one; items never
// changed stay as they are, but every given item's sidecar is rewritten.
// Every id is checked first; no ids do nothing. Database failures: "date
// added: %w".
core::Result<void> RestoreAddedAt(Library& lib, const core::Context& ctx,
                                  const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_DATES_H_
