// Pieces shared by the files of the preview service.
#ifndef LUMBRA_PREVIEW_INTERNAL_H_
#define LUMBRA_PREVIEW_INTERNAL_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/timeutil.h"
#include "ffmpeg/peaks.h"
#include "preview/service.h"

namespace lumbra::preview {

// One copy in flight; guarded by the service's mutex.
struct Service::Making {
  std::string job;   // empty until known
  std::string live;  // the live path of a transcode
  bool started = false;  // the live file exists, or the copy ended
  bool done = false;
  std::optional<core::Error> err;  // set before done
};

// One peaks computation in flight; guarded by the service's mutex.
struct Service::PeaksCall {
  bool done = false;
  core::Result<ffmpeg::Peaks> result = core::Fail("preview: peaks pending");
};

// A background sweep and whether it has ended.
struct SweepThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> ended;
};

namespace internal {

// The cache folders of a library, in the order they are walked.
inline constexpr const char* kFolders[] = {"proxies", "waves", "strips",
                                           "frames"};

// d rounded to the millisecond: "250ms", "1.5s".
std::string Millis(std::chrono::nanoseconds d);
// "<op> <path>: <reason of errno err>".
core::Error FileError(std::string_view op, const std::string& path, int err);
// Whether err is the end of a context.
bool Cancellation(const core::Error& err);
// Sets the file's modification time to now.
void Touch(const std::string& path, core::Time now);

}  // namespace internal
}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_INTERNAL_H_
