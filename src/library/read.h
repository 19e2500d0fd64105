// The mark of background work: reads of a library made with a context
// marked here use the connection kept for long background work (AI
// analysis, duplicate scans, look-alike matching), so that such work never
// competes with the user interface for one connection and its page cache.
#ifndef LUMBRA_LIBRARY_READ_H_
#define LUMBRA_LIBRARY_READ_H_

#include "core/context.h"

namespace lumbra::library {

// A context carrying the background mark. The mark belongs to this object:
// hand it on by reference, as every operation of the library takes its
// context (`const core::Context&`). A copy into a plain core::Context, or a
// child context made from it, no longer carries the mark; mark such a child
// again with Background. Cancellation and deadlines are those of the context
// it was made from.
class BackgroundContext : public core::Context {
 public:
  explicit BackgroundContext(const core::Context& ctx);
  BackgroundContext(const BackgroundContext& other);
  BackgroundContext& operator=(const BackgroundContext& other) = default;
  ~BackgroundContext();
};

// The context marked as background work.
BackgroundContext Background(const core::Context& ctx);

// True when ctx is a BackgroundContext.
bool isBackground(const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_READ_H_
