// The local AI pipeline's sound extraction: a media file's sound as the
// speech models take it.
#ifndef LUMBRA_AI_FFAUDIO_H_
#define LUMBRA_AI_FFAUDIO_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::ai {

// Writes the sound of source as "sound.wav" in dir (mono, 16,000 Hz, 16-bit
// little-endian PCM) with the ffmpeg at ffmpeg_path and gives its path. A
// source without sound fails "ffmpeg: no audio stream in <file name>"
// (ffmpeg::ErrNoAudio); other failures carry ffmpeg's last output line.
core::Result<std::string> FFAudio(const core::Context& ctx, std::string_view ffmpeg_path,
                                  std::string_view source, std::string_view dir);

}  // namespace lumbra::ai

#endif  // LUMBRA_AI_FFAUDIO_H_
