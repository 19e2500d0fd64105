#include "ffmpeg/probe.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "childproc/run.h"
#include "core/format.h"
#include "core/json.h"
#include "core/strings.h"
#include "ffmpeg/run.h"
#include "ffmpeg/run_internal.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(60);
constexpr size_t kMaxAnswer = 16 << 20;

using Json = core::Json;

std::string Text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : "";
}

int64_t Number(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  return it->is_number_integer() ? it->get<int64_t>()
                                 : static_cast<int64_t>(it->get<double>());
}

// A whole decimal text; 0 when it is not one.
int64_t Int(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  return (errno != 0 || *end != '\0') ? 0 : v;
}

// A real number text; 0 when it is not one.
double Real(std::string_view text) {
  std::string s(text);
  if (s.empty()) return 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  return (*end != '\0' || !std::isfinite(v)) ? 0 : v;
}

int RotationOf(const Json& stream) {
  double angle = 0;
  bool found = false;
  if (auto it = stream.find("side_data_list");
      it != stream.end() && it->is_array()) {
    for (const Json& side : *it) {
      if (side.is_object() &&
          Text(side, "side_data_type") == "Display Matrix") {
        auto rot = side.find("rotation");
        if (rot != side.end() && rot->is_number()) angle = -rot->get<double>();
        found = true;
        break;
      }
    }
  }
  if (!found) {
    if (auto tags = stream.find("tags");
        tags != stream.end() && tags->is_object()) {
      angle = Real(Text(*tags, "rotate"));
    }
  }
  long quarter = std::lround(angle / 90) % 4;
  if (quarter < 0) quarter += 4;
  return static_cast<int>(quarter * 90);
}

Stream StreamOf(const Json& s) {
  Stream st;
  st.Codec = Text(s, "codec_name");
  st.Channels = static_cast<int>(Number(s, "channels"));
  st.Width = static_cast<int>(Number(s, "width"));
  st.Height = static_cast<int>(Number(s, "height"));
  st.Tag = Text(s, "codec_tag_string");
  st.Profile = Text(s, "profile");
  st.PixFmt = Text(s, "pix_fmt");
  if (auto tags = s.find("tags"); tags != s.end() && tags->is_object()) {
    st.Language = Text(*tags, "language");
  }
  st.SampleRate = static_cast<int>(Int(Text(s, "sample_rate")));
  st.BitRate = Int(Text(s, "bit_rate"));
  st.Transfer = Text(s, "color_transfer");
  if (st.Transfer == "unknown") st.Transfer.clear();
  st.Primaries = Text(s, "color_primaries");
  if (st.Primaries == "unknown") st.Primaries.clear();
  if (st.Codec.starts_with("pcm_")) {
    st.Bits = static_cast<int>(Int(Text(s, "bits_per_raw_sample")));
    if (st.Bits == 0) st.Bits = static_cast<int>(Number(s, "bits_per_sample"));
  }
  std::string rate = Text(s, "avg_frame_rate");
  if (size_t slash = rate.find('/'); slash != std::string::npos) {
    double num = Real(std::string_view(rate).substr(0, slash));
    double den = Real(std::string_view(rate).substr(slash + 1));
    if (den > 0) st.FPS = num / den;
  }
  return st;
}

}  // namespace

core::Result<Probe> ParseProbe(std::string_view text) {
  return core::Guard("ffprobe", [&]() -> core::Result<Probe> {
    auto parsed = core::ParseJSON(text);
    if (!parsed) return core::Fail(core::Errorf("ffprobe: %w", parsed.error()));
    const Json& root = *parsed;
    if (!root.is_object()) {
      return core::Fail(
          core::Errorf("ffprobe: %w", core::Error("answer is not an object")));
    }
    Probe p;
    if (auto format = root.find("format");
        format != root.end() && format->is_object()) {
      p.Format = Text(*format, "format_name");
      p.Duration = Real(Text(*format, "duration"));
      p.BitRate = Int(Text(*format, "bit_rate"));
      if (auto tags = format->find("tags");
          tags != format->end() && tags->is_object()) {
        for (const auto& [key, value] : tags->items()) {
          if (value.is_string())
            p.Tags[core::ToLowerASCII(key)] = value.get<std::string>();
        }
      }
    }
    auto streams = root.find("streams");
    if (streams == root.end() || !streams->is_array()) return p;
    for (const Json& s : *streams) {
      if (!s.is_object()) continue;
      Stream st = StreamOf(s);
      if (p.Duration == 0) p.Duration = Real(Text(s, "duration"));
      std::string type = Text(s, "codec_type");
      if (type == "video") {
        st.Rotation = RotationOf(s);
        if (st.Transfer == "smpte2084") st.HDR = "pq";
        if (st.Transfer == "arib-std-b67") st.HDR = "hlg";
        int attached = 0;
        if (auto d = s.find("disposition"); d != s.end() && d->is_object()) {
          attached = static_cast<int>(Number(*d, "attached_pic"));
        }
        if (attached == 0) p.Video.push_back(std::move(st));
      } else if (type == "audio") {
        p.Audio.push_back(std::move(st));
      }
    }
    return p;
  });
}

core::Result<Probe> Tool::Probe(const core::Context& parent,
                                std::string_view path) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  if (FFprobe.empty()) return core::Fail("ffprobe is missing beside ffmpeg");
  childproc::Command cmd;
  cmd.path = FFprobe;
  cmd.args = {"-v",
              "error",
              "-print_format",
              "json",
              "-show_format",
              "-show_streams",
              "-i",
              internal::FileArg(path)};
  cmd.stdout_limit = kMaxAnswer;
  auto [ctx, cancel] = core::WithTimeout(parent, kProbeLimit);
  childproc::Output out;
  auto r = childproc::Run(ctx, cmd, &out);
  cancel();
  if (!r) {
    std::string tail = LastLine(out.stderr_tail);
    return core::Fail(NewRunError(r.error(), tail));
  }
  return ParseProbe(out.stdout_data);
}

}  // namespace lumbra::ffmpeg
