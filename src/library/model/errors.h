// Several failures reported as one error.
//
// The package's own helpers of the same subject are in errors_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_ERRORS_H_
#define LUMBRA_LIBRARY_MODEL_ERRORS_H_

#include <optional>
#include <vector>

#include "core/error.h"

namespace lumbra::library {

// The typed details of a joined error: every failure, in order.
struct JoinedErrors {
  std::vector<core::Error> errors;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ERRORS_H_
