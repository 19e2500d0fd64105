#include "ai/ffaudio.h"

#include <vector>

#include "core/format.h"
#include "ffmpeg/run.h"
#include "ffmpeg/tool.h"

namespace lumbra::ai {

core::Result<std::string> FFAudio(const core::Context& ctx, std::string_view ffmpeg_path,
                                  std::string_view source, std::string_view dir) {
  ffmpeg::Tool tool;
  tool.FFmpeg = std::string(ffmpeg_path);
  const std::string out = std::string(dir) + "/sound.wav";
  const std::vector<std::string> args = {
      "-nostdin", "-hide_banner", "-y", "-i", "file:" + std::string(source),
      "-vn", "-ac", "1", "-ar", "16000", "-c:a", "pcm_s16le", "-f", "wav"};
  auto ran = tool.Run(ctx, args, out, nullptr, 0);
  if (ran) return out;
  if (!ctx.Err()) {
    const auto* run = core::As<ffmpeg::RunError>(ran.error());
    if (run != nullptr && (run->Tail.find("does not contain any stream") != std::string::npos ||
                           run->Tail.find("matches no streams") != std::string::npos)) {
      std::string name(source.substr(source.rfind('/') + 1));
      return core::Fail(core::WrapAs(
          ffmpeg::ErrNoAudio, core::Sprintf("%s in %s", ffmpeg::ErrNoAudio.Message(), name)));
    }
  }
  return core::Fail(ran.error());
}

}  // namespace lumbra::ai
