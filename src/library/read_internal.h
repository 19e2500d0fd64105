// The library package's own helpers beside read.h, for its files only.
#ifndef LUMBRA_LIBRARY_READ_INTERNAL_H_
#define LUMBRA_LIBRARY_READ_INTERNAL_H_

#include "core/context.h"
#include "library/read.h"

namespace lumbra::library {

// True when ctx or one of its parents was marked by Background.
bool isBackground(const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_READ_INTERNAL_H_
