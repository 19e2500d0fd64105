// The library package's own helpers beside dates.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_DATES_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_DATES_INTERNAL_H_

#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/dates.h"

namespace lumbra::library {

// The earliest date added accepted: 1800-01-01 00:00:00 UTC.
core::Time earliestAddedAt();

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_DATES_INTERNAL_H_
