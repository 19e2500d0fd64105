// For the tests of plugins: an engine stand-in that records its calls and
// answers from a function, and the services of a test environment.
#ifndef LUMBRA_PLUGINS_API_TEST_UTIL_H_
#define LUMBRA_PLUGINS_API_TEST_UTIL_H_

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ffmpeg/test_util.h"
#include "plugins/api/env.h"

namespace lumbra::plugins::api::testing {

// An engine offering the methods in `methods`; each call is recorded and
// answered by `answer` (success when it is empty).
struct FakeEngine : Engine {
  std::set<std::string, std::less<>> methods;
  struct Call {
    std::string method;
    nlohmann::ordered_json params;
  };
  std::vector<Call> calls;
  std::function<core::Result<void>(const Call&)> answer;

  bool Has(std::string_view method) const override {
    return methods.contains(method);
  }
  core::Result<void> Call(const core::Context&, std::string_view method,
                          const nlohmann::ordered_json& params,
                          nlohmann::ordered_json*,
                          const ProgressFunc& progress) override {
    calls.push_back({std::string(method), params});
    if (progress) progress(0.5);
    if (answer) return answer(calls.back());
    return {};
  }
};

// Services with the system's ffmpeg and ffprobe.
inline Services SystemServices() {
  Services s;
  s.FFmpeg = [] {
    return std::make_shared<const ffmpeg::Tool>(ffmpeg::testing::SystemTool());
  };
  return s;
}

// A small H.264 video of seconds at path, 64 × 48 at rate frames a second
// (or size), with an AAC tone when sound is set; empty, or why it failed.
inline std::string MakeVideo(const std::string& path, int seconds, bool sound,
                             const std::string& size = "64x48", int rate = 5) {
  std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc=size=" + size + ":rate=" +
                                       std::to_string(rate) + ":duration=" + d};
  if (sound) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=8000:duration=" + d, "-c:a",
                 "aac", "-b:a", "32k"});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p", "file:" + path});
  return ffmpeg::testing::MakeMedia(args);
}

// A run of one input for the environment env.
inline Run OneInput(Env* env, library::Item item, std::string path,
                    std::string work_dir) {
  Run run;
  run.Env = env;
  run.Items.push_back({std::move(item), std::move(path)});
  run.WorkDir = std::move(work_dir);
  return run;
}

}  // namespace lumbra::plugins::api::testing

#endif  // LUMBRA_PLUGINS_API_TEST_UTIL_H_
