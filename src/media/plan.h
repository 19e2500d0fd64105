// The playback plan: whether the web view plays a file as it is, or which
// copy of it must be made first, decided from the file's probed streams.
#ifndef LUMBRA_MEDIA_PLAN_H_
#define LUMBRA_MEDIA_PLAN_H_

#include <string>
#include <string_view>
#include <utility>

namespace lumbra::media {

struct Meta;

// The actions of a plan.
inline constexpr std::string_view kDirect = "direct";  // played as it is
inline constexpr std::string_view kRemux =
    "remux";  // streams copied into Container
inline constexpr std::string_view kAudioOnly =
    "audio";  // video kept, sound re-encoded
inline constexpr std::string_view kTranscode =
    "transcode";                                   // everything re-encoded
inline constexpr std::string_view kNone = "none";  // nothing to play

struct Plan {
  std::string Action;
  std::string Container;  // of the copy: "mp4", "mov", "webm" or "m4a"
  std::string Why;        // a short English reason
  std::string Video;      // the file's video codec
  std::string Audio;      // the file's audio codec
  bool Forced = false;    // forced after the web view failed to play the file
  int Error = 0;          // the web view's media error code that forced it

  // True when a copy must be made first ("remux", "audio", "transcode").
  bool NeedsCopy() const;

  bool operator==(const Plan&) const = default;
};

// The plan for a file with the extension ext (with or without its dot, any
// case) and the probed record meta; hardware_av1 tells whether AV1 video is
// decoded in hardware.
Plan PlanFor(std::string_view ext, bool hardware_av1, const Meta& meta);

// A forced transcode without a media error code is planned afresh; the
// fresh plan replaces it (true) when it plays H.264 or HEVC with AAC or no
// sound directly or by a remux. Otherwise the stored plan stays (false).
std::pair<Plan, bool> Stale(const Plan& stored, std::string_view ext,
                            const Meta& meta);

}  // namespace lumbra::media

#endif  // LUMBRA_MEDIA_PLAN_H_
