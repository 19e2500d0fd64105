// The library package's own helpers beside errors.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_ERRORS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_ERRORS_INTERNAL_H_

#include <optional>
#include <vector>

#include "core/error.h"
#include "library/model/errors.h"

namespace lumbra::library {

// The failures as one error: their texts joined by line feeds, the first as
// its cause (so Is() sees it) and all of them as JoinedErrors details.
// Nothing when the list is empty; the one error itself when it holds one.
std::optional<core::Error> joinErrors(const std::vector<core::Error>& errors);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ERRORS_INTERNAL_H_
