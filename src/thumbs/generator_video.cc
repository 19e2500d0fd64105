// The video route: one frame grabbed by ffmpeg, then the picture route.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "childproc/run.h"
#include "core/format.h"
#include "core/strings.h"
#include "thumbs/generator.h"
#include "thumbs/generator_internal.h"

namespace lumbra::thumbs {

namespace {

// One time limit over both attempts.
constexpr auto kFrameTimeLimit = std::chrono::seconds(60);
// The end of ffmpeg's output kept for the error.
constexpr size_t kOutputTail = 8192;

// A temporary folder removed when it goes out of scope.
class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    std::string pattern =
        (std::filesystem::temp_directory_path(ec) / "kov-frame-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Appends chunk to tail, keeping its last kOutputTail bytes.
void keepTail(std::string& tail, std::string_view chunk) {
  tail.append(chunk);
  if (tail.size() > kOutputTail) tail.erase(0, tail.size() - kOutputTail);
}

}  // namespace

core::Result<Generator::Encoded> Generator::video(const core::Context& ctx,
                                                  const std::string& path) {
  const std::string program = opts_.FFmpeg ? opts_.FFmpeg() : std::string();
  if (program.empty()) return core::Fail(ErrNoThumbnail);
  TempFolder dir;
  if (dir.Path().empty())
    return core::Fail(core::Error("thumbs: no temporary folder for a frame"));
  const std::string frame = dir.Path() + "/frame.png";

  auto [limited, cancel] = core::WithTimeout(ctx, kFrameTimeLimit);
  const char* seeks[] = {"1", "0"};
  for (int attempt = 0; attempt < 2; ++attempt) {
    childproc::Command cmd;
    cmd.path = program;
    cmd.args = internal::FrameArgs(seeks[attempt], path, frame, opts_.Size);
    std::string output;
    cmd.on_stdout = [&output](std::string_view chunk) -> core::Result<void> {
      keepTail(output, chunk);
      return {};
    };
    cmd.on_stderr = [&output](std::string_view chunk) {
      keepTail(output, chunk);
    };
    cmd.stderr_tail = 0;
    auto ran = childproc::Run(limited, cmd, nullptr);
    if (!ran) {
      if (auto err = limited.Err()) {
        cancel();
        return core::Fail(core::Errorf("ffmpeg: %w", *err));
      }
      if (attempt == 1) {
        cancel();
        return core::Fail(core::Errorf("ffmpeg: %v: %s", ran.error(),
                                       core::TrimSpace(output)));
      }
      continue;
    }
    struct stat st {};
    if (::stat(frame.c_str(), &st) == 0 && st.st_size > 0) break;
  }
  cancel();
  return picture(ctx, frame);
}

}  // namespace lumbra::thumbs
