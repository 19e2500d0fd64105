// Media jobs and thumbnails: FFmpeg, the prober, the previews and the
// thumbnail generator with their executors.
#include "domain/library.h"
#include "jobs/scheduler.h"

namespace lumbra::domain {

void Library::newMedia() {
  registerUnavailable("library.probe");
  registerUnavailable("preview.proxy");
  registerUnavailable("preview.strip");
}

void Library::newThumbnails() {
  registerUnavailable("library.thumb");
  registerUnavailable("library.dupscan");
}

}  // namespace lumbra::domain
