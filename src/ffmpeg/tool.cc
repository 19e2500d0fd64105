#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

bool Tool::HasEncoder(std::string_view name) const {
  return encoders.contains(name);
}

bool Tool::HasFilter(std::string_view name) const {
  return filters.contains(name);
}

bool Tool::CanEncodeMP3() const { return HasEncoder("libmp3lame"); }

}  // namespace lumbra::ffmpeg
