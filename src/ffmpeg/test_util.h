// For the tests of ffmpeg and its users: media made with the system's ffmpeg
// from its generated sources, and executable stand-in scripts.
#ifndef LUMBRA_FFMPEG_TEST_UTIL_H_
#define LUMBRA_FFMPEG_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "ffmpeg/tool.h"
#include "testutil/testutil.h"

namespace lumbra::ffmpeg::testing {

inline constexpr char kSystemFFmpeg[] = "/usr/bin/ffmpeg";
inline constexpr char kSystemFFprobe[] = "/usr/bin/ffprobe";

// A tool for the system's ffmpeg and ffprobe, without inspecting them.
inline Tool SystemTool() {
  Tool tool;
  tool.FFmpeg = kSystemFFmpeg;
  tool.FFprobe = kSystemFFprobe;
  return tool;
}

// Runs the system's ffmpeg quietly with args; an empty text, or the reason
// it failed.
inline std::string MakeMedia(const std::vector<std::string>& args) {
  childproc::Command cmd;
  cmd.path = kSystemFFmpeg;
  cmd.args = {"-hide_banner", "-nostdin", "-y", "-loglevel", "error"};
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  childproc::Output out;
  auto r = childproc::Run(core::Context::Background(), cmd, &out);
  return r ? "" : r.error().Message() + ": " + out.stderr_tail;
}

// A 1-second 320×240 H.264 clip at path.
inline std::string MakeClip(const std::string& path,
                            const std::string& seconds = "1") {
  return MakeMedia({"-f", "lavfi", "-i",
                    "testsrc=size=320x240:rate=10:duration=" + seconds, "-c:v",
                    "libx264", "-pix_fmt", "yuv420p", "file:" + path});
}

// The arguments joined by spaces, for comparing argument lists.
inline std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Writes an executable shell script at path.
inline void WriteScript(const std::string& path, const std::string& body) {
  testutil::WriteFile(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace lumbra::ffmpeg::testing

#endif  // LUMBRA_FFMPEG_TEST_UTIL_H_
