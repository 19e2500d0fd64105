#include "platform/loader.h"

#include "safeimage/vips_start.h"

namespace lumbra::platform {

core::Result<void> load() {
  // libvips' own start is once-guarded and keeps its first outcome.
  return safeimage::StartVips();
}

}  // namespace lumbra::platform
