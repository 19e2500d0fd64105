// The mark of background work: reads of a library made with a context
// marked here use the connection kept for long background work (AI
// analysis, duplicate scans, look-alike matching), so that such work never
// competes with the user interface for one connection and its page cache.
//
// The package's own helpers of the same subject are in read_internal.h.
#ifndef LUMBRA_LIBRARY_READ_H_
#define LUMBRA_LIBRARY_READ_H_

#include "core/context.h"

namespace lumbra::library {

// A child of ctx marked as background work; the mark carries on to its own
// children. Cancellation and deadlines are those of ctx.
core::Context Background(const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_READ_H_
