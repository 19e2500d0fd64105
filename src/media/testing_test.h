// Helpers of this package's tests: a prober over the system's ffmpeg and
// small media made with it.
#ifndef LUMBRA_MEDIA_TESTING_TEST_H_
#define LUMBRA_MEDIA_TESTING_TEST_H_

#include <memory>
#include <string>

#include "core/context.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "media/prober.h"

namespace lumbra::media::testing {

inline const core::Context kCtx = core::Context::Background();

// A prober whose tool is the system's ffmpeg and ffprobe.
inline Prober SystemProber() {
  Prober p;
  auto tool =
      std::make_shared<const ffmpeg::Tool>(ffmpeg::testing::SystemTool());
  p.Tool = [tool](const core::Context&) {
    return core::Result<std::shared_ptr<const ffmpeg::Tool>>(tool);
  };
  return p;
}

// A red 40 × 20 PNG at path; an empty text, or why it was not made.
inline std::string MakePNG(const std::string& path) {
  return ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i",
                                     "color=red:size=40x20", "-frames:v", "1",
                                     "-update", "1", "file:" + path});
}

}  // namespace lumbra::media::testing

#endif  // LUMBRA_MEDIA_TESTING_TEST_H_
