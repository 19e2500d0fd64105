// The library package's own helpers beside fields.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FIELDS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_FIELDS_INTERNAL_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/library.h"
#include "library/catalogue/fields.h"

namespace lumbra::library {

// The write of RetryOutside once a library is trusted: for the linked items
// given, 'failed' thumbnails become 'pending', then their AI runs with the
// status 'failed' are deleted; two statements that commit one after the
// other. All ids come back as changed. Failures: "retry outside".
core::Result<void> retryOutside(Library& lib, const core::Context& ctx,
                                const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FIELDS_INTERNAL_H_
