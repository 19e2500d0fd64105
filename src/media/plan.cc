#include "media/plan.h"

#include <algorithm>
#include <iterator>

#include "core/strings.h"
#include "media/meta.h"

namespace lumbra::media {

namespace {

constexpr std::string_view kMPEGContainers[] = {
    "mpegts", "mpegtsraw", "mpeg", "mpegvideo", "mpeg1video", "mpeg2video"};
constexpr std::string_view kMPEGExts[] = {"ts",  "m2ts", "mts", "tp",  "trp",
                                          "mpg", "mpeg", "m2p", "vob", "m2v",
                                          "m1v", "mpv",  "evo"};
constexpr std::string_view kMP4Video[] = {"h264", "hevc", "prores", "av1"};
constexpr std::string_view kMP4Audio[] = {
    "aac",       "mp3",       "alac",      "flac",
    "ac3",       "eac3",      "pcm_s16le", "pcm_s16be",
    "pcm_s24le", "pcm_s24be", "pcm_f32le", "pcm_f32be"};
constexpr std::string_view kWebMVideo[] = {"vp8", "vp9", "av1"};
constexpr std::string_view kWebMAudio[] = {"opus", "vorbis"};
constexpr std::string_view kMP4Family = "mov,mp4,m4a,3gp,3g2,mj2";

// The sound files the web view plays as they are: extension, then codecs
// separated by spaces.
struct DirectSound {
  std::string_view ext;
  std::string_view codecs;
};
constexpr DirectSound kDirectSound[] = {
    {"mp3", "mp3"},
    {"m4a", "aac alac mp3"},
    {"m4b", "aac alac"},
    {"mp4", "aac alac mp3"},
    {"aac", "aac"},
    {"wav", "pcm_s16le pcm_s24le pcm_s32le pcm_f32le pcm_u8"},
    {"aif", "pcm_s16be pcm_s24be pcm_s16le pcm_s32be"},
    {"aiff", "pcm_s16be pcm_s24be pcm_s16le pcm_s32be"},
    {"flac", "flac"},
    {"ogg", "vorbis opus flac"},
    {"oga", "vorbis opus flac"},
    {"opus", "opus"},
    {"webm", "opus vorbis"},
    {"ac3", "ac3"},
};

template <typename List>
bool In(std::string_view v, const List& list) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

bool PlaysDirectly(std::string_view ext, std::string_view audio) {
  for (const auto& d : kDirectSound) {
    if (d.ext != ext) continue;
    std::string_view codecs = d.codecs;
    while (!codecs.empty()) {
      size_t space = codecs.find(' ');
      if (codecs.substr(0, space) == audio) return true;
      if (space == std::string_view::npos) break;
      codecs.remove_prefix(space + 1);
    }
    return false;
  }
  return false;
}

Plan Make(std::string_view action, std::string_view container, std::string why,
          const std::string& v, const std::string& a) {
  return Plan{.Action = std::string(action),
              .Container = std::string(container),
              .Why = std::move(why),
              .Video = v,
              .Audio = a};
}

}  // namespace

bool Plan::NeedsCopy() const {
  return Action == kRemux || Action == kAudioOnly || Action == kTranscode;
}

Plan PlanFor(std::string_view ext_in, bool hardware_av1, const Meta& meta) {
  if (ext_in.starts_with('.')) ext_in.remove_prefix(1);
  const std::string ext = core::ToLowerASCII(ext_in);
  const std::string v = meta.Video ? meta.Video->Codec : "";
  const std::string a = meta.Audio ? meta.Audio->Codec : "";
  const std::string tag = meta.Video ? meta.Video->Tag : "";
  const std::string& c = meta.Container;

  if (v.empty() && a.empty())
    return Make(kNone, "", "no audio or video stream", v, a);

  if (!v.empty()) {
    const bool mpeg = In(c, kMPEGContainers) || In(ext, kMPEGExts);
    const bool mp4_family = c == kMP4Family && !mpeg;
    const bool webm_file = c.starts_with("matroska") && ext == "webm";
    const bool no_av1 = v == "av1" && !hardware_av1;
    const bool mp4_video = In(v, kMP4Video) && !no_av1;
    const bool webm_video = In(v, kWebMVideo) && !no_av1;
    const bool mp4_audio = a.empty() || In(a, kMP4Audio);
    const bool webm_audio = a.empty() || In(a, kWebMAudio);
    const std::string kept_as_aac = v + " kept, " + a + " → AAC";

    if (mp4_family && mp4_video && v == "hevc" && tag != "hvc1" && mp4_audio) {
      return Make(kRemux, "mp4", "HEVC tagged " + tag + ": tagged hvc1", v, a);
    }
    if (mp4_family && mp4_video && mp4_audio)
      return Make(kDirect, "", "MP4/MOV with " + v, v, a);
    if (mp4_family && mp4_video) {
      return Make(kAudioOnly, v == "prores" ? "mov" : "mp4", kept_as_aac, v, a);
    }
    if (webm_file && webm_video && webm_audio)
      return Make(kDirect, "", "WebM with " + v, v, a);
    if (v == "prores" && mp4_audio) {
      return Make(kRemux, "mov", "ProRes in " + c + ": copied into MOV", v, a);
    }
    if (v == "prores")
      return Make(kAudioOnly, "mov", "ProRes kept, " + a + " → AAC", v, a);
    if (mp4_video && mp4_audio) {
      return Make(kRemux, "mp4", v + " in " + c + ": copied into MP4", v, a);
    }
    if (mp4_video) return Make(kAudioOnly, "mp4", kept_as_aac, v, a);
    if (webm_video && !mpeg && webm_audio) {
      return Make(kRemux, "webm", v + " in " + c + ": copied into WebM", v, a);
    }
    if (webm_video && !mpeg)
      return Make(kAudioOnly, "webm", v + " kept, " + a + " → Opus", v, a);
    return Make(kTranscode, "mp4", v + " is not played by WebKit: H.264 proxy",
                v, a);
  }

  if (PlaysDirectly(ext, a))
    return Make(kDirect, "", "the web view plays " + ext + "/" + a, v, a);
  if (In(a, kMP4Audio))
    return Make(kRemux, "m4a", a + " in " + ext + ": copied into M4A", v, a);
  if (In(a, kWebMAudio)) {
    return Make(kRemux, "webm", a + " in " + ext + ": copied into WebM", v, a);
  }
  return Make(kTranscode, "m4a", a + ": encoded as AAC", v, a);
}

std::pair<Plan, bool> Stale(const Plan& stored, std::string_view ext,
                            const Meta& meta) {
  if (!stored.Forced || stored.Error != 0 || stored.Action != kTranscode) {
    return {stored, false};
  }
  Plan fresh = PlanFor(ext, false, meta);
  const bool plays = fresh.Action == kDirect || fresh.Action == kRemux;
  const bool video = fresh.Video == "h264" || fresh.Video == "hevc";
  const bool audio = fresh.Audio.empty() || fresh.Audio == "aac";
  if (plays && video && audio) return {fresh, true};
  return {stored, false};
}

}  // namespace lumbra::media
