#include "safeimage/vips_start.h"

#include <vips/vips.h>

#include <mutex>
#include <optional>

#include "safeimage/vips_error.h"

namespace lumbra::safeimage {

core::Result<void> StartVips() {
  // A function-local static is initialised exactly once, even when several
  // threads arrive together.
  static const std::optional<core::Error> failure =
      []() -> std::optional<core::Error> {
    if (VIPS_INIT("lumbra") == 0) return std::nullopt;
    return TakeVipsError("safeimage: libvips did not start");
  }();
  if (failure) return core::Fail(*failure);
  return {};
}

namespace {

std::mutex single_thread_mutex;
int single_thread_guards = 0;  // guarded by single_thread_mutex
int saved_concurrency = 0;     // guarded by single_thread_mutex

}  // namespace

SingleThreadedVips::SingleThreadedVips() {
  std::lock_guard lock(single_thread_mutex);
  if (single_thread_guards++ == 0) {
    saved_concurrency = vips_concurrency_get();
    vips_concurrency_set(1);
  }
}

SingleThreadedVips::~SingleThreadedVips() {
  std::lock_guard lock(single_thread_mutex);
  if (--single_thread_guards == 0) vips_concurrency_set(saved_concurrency);
}

}  // namespace lumbra::safeimage
