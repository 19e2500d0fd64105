// Start-up of libvips, once per process.
#ifndef LUMBRA_SAFEIMAGE_VIPS_START_H_
#define LUMBRA_SAFEIMAGE_VIPS_START_H_

#include "core/error.h"

namespace lumbra::safeimage {

// Starts libvips the first time it is called, from any thread; later calls
// return the first call's outcome.
core::Result<void> StartVips();

// While one of these lives, libvips runs every pipeline on a single thread:
// libvips' worker threads can lose a loader's error, so that a damaged
// picture reads as whole. Other libvips work in the process is slowed, never
// wrong, meanwhile. Guards may overlap across threads; the last one to end
// restores the earlier thread count.
class SingleThreadedVips {
 public:
  SingleThreadedVips();
  ~SingleThreadedVips();
  SingleThreadedVips(const SingleThreadedVips&) = delete;
  SingleThreadedVips& operator=(const SingleThreadedVips&) = delete;
};

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_VIPS_START_H_
