// Start-up of the platform libraries this package stands on. Each library is
// started once per process behind its own guard; the first outcome answers
// every later call, so a library that cannot start is tried only once and the
// operations that need it answer its error.
#ifndef LUMBRA_PLATFORM_LOADER_H_
#define LUMBRA_PLATFORM_LOADER_H_

#include <utility>

#include "core/error.h"

namespace lumbra::platform {

// Starts the picture library (libvips) the first time it is called, from any
// thread; every call returns the first call's outcome. Every picture
// operation of this package calls it first and returns its error unchanged.
core::Result<void> load();

// Runs fn on the calling thread. The picture library keeps no per-thread
// state that must be drained between pieces of work, so callers may wrap
// their picture work in it or not; it is kept for callers written against
// platforms that need such a scope.
template <typename F>
void Pooled(F&& fn) {
  std::forward<F>(fn)();
}

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_LOADER_H_
