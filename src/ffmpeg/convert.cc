#include "ffmpeg/convert.h"

#include "core/format.h"
#include "ffmpeg/run.h"
#include "ffmpeg/run_internal.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

namespace {

constexpr int kDefaultMaxHeight = 720;

using Args = std::vector<std::string>;

void Add(Args& args, std::initializer_list<std::string> more) {
  args.insert(args.end(), more.begin(), more.end());
}

// The picture encoder by quality, for transcodes and muxes.
Args QualityCodec(const Tool& tool) {
  if (tool.HasEncoder("h264_videotoolbox")) {
    return {"-c:v", "h264_videotoolbox", "-q:v", "65", "-allow_sw", "1"};
  }
  if (tool.HasEncoder("libx264")) {
    return {"-c:v", "libx264", "-crf", "20", "-preset", "veryfast"};
  }
  return {"-c:v", "mpeg4", "-q:v", "3"};
}

}  // namespace

namespace internal {

Args ProxyCodec(const Tool& tool, int64_t bitrate) {
  std::string b = std::to_string(bitrate);
  if (tool.HasEncoder("h264_videotoolbox")) {
    return {"-c:v", "h264_videotoolbox", "-b:v", b,           "-g",
            "30",   "-prio_speed",       "1",    "-allow_sw", "1"};
  }
  if (tool.HasEncoder("libx264")) {
    return {
        "-c:v", "libx264",  "-preset", "veryfast", "-b:v",
        b,      "-maxrate", b,         "-bufsize", std::to_string(2 * bitrate),
        "-g",   "30"};
  }
  return {"-c:v", "mpeg4", "-b:v", b, "-g", "30"};
}

core::Result<Args> PreviewArgs(const Tool& tool, const PreviewOptions& o) {
  const bool sound_only = o.Container == "m4a" || o.VideoCodec.empty();
  Args args = {"-i", FileArg(o.Input)};
  if (sound_only) {
    Add(args, {"-map", "0:a:0", "-vn"});
  } else {
    Add(args, {"-map", "0:v:0", "-map", "0:a:0?"});
  }
  Add(args, {"-sn", "-dn"});
  if (o.Op == "remux") {
    Add(args, {"-c", "copy"});
    if (o.AudioCodec == "aac" && o.Container != "webm") {
      Add(args, {"-bsf:a", "aac_adtstoasc"});
    }
    if (!sound_only && o.VideoCodec == "hevc") Add(args, {"-tag:v", "hvc1"});
  } else if (o.Op == "audio") {
    if (sound_only) {
      return core::Fail(
          "ffmpeg: re-encoding the sound of a file without a picture is a "
          "transcode");
    }
    Add(args, {"-c:v", "copy"});
    if (o.VideoCodec == "hevc") Add(args, {"-tag:v", "hvc1"});
    if (o.Container == "webm") {
      if (!tool.HasEncoder("libopus")) {
        return core::Fail(NewNoEncoderError("opus"));
      }
      Add(args, {"-c:a", "libopus", "-b:a", "128k"});
    } else {
      Add(args, {"-c:a", "aac", "-b:a", "160k"});
    }
  } else if (o.Op == "transcode") {
    if (!sound_only) {
      int height = o.MaxHeight <= 0 ? kDefaultMaxHeight : o.MaxHeight;
      int64_t bitrate = o.Bitrate > 0
                            ? o.Bitrate
                            : static_cast<int64_t>(height) * 3000000 / 720;
      Add(args, {"-vf", core::Sprintf("scale=-2:'min(%d,ih)',format=yuv420p",
                                      height)});
      Args codec = ProxyCodec(tool, bitrate);
      args.insert(args.end(), codec.begin(), codec.end());
    }
    if (!o.AudioCodec.empty()) {
      Add(args, {"-c:a", "aac", "-b:a", "160k", "-ac", "2"});
    }
  } else {
    return core::Fail(core::Errorf("ffmpeg: preview op %q", o.Op));
  }
  if (o.Container == "webm") {
    Add(args, {"-f", "webm"});
  } else if (o.Container == "mov") {
    Add(args, {"-f", "mov"});
  } else if (o.Fragmented) {
    Add(args,
        {"-movflags", "frag_keyframe+empty_moov+default_base_moof+delay_moov",
         "-frag_duration", "1000000", "-f", "mp4"});
  } else {
    Add(args, {"-movflags", "+faststart", "-f", "mp4"});
  }
  return args;
}

Args TranscodeArgs(const Tool& tool, const TranscodeOptions& o) {
  int height = o.MaxHeight <= 0 ? kDefaultMaxHeight : o.MaxHeight;
  Args args = {"-i", FileArg(o.Input), "-map", "0:v:0"};
  if (!o.NoAudio) Add(args, {"-map", "0:a:0?"});
  Add(args,
      {"-vf", core::Sprintf("scale=-2:min(%d\\,ih),format=yuv420p", height)});
  Args codec = QualityCodec(tool);
  args.insert(args.end(), codec.begin(), codec.end());
  if (o.NoAudio) {
    Add(args, {"-an"});
  } else {
    Add(args, {"-c:a", "aac", "-b:a", "128k"});
  }
  Add(args, {"-sn", "-movflags", "+faststart", "-f", "mp4"});
  return args;
}

Args RemuxArgs(const RemuxOptions& o, bool copy_audio) {
  Args args = {
      "-i",  FileArg(o.Input), "-map", "0:v:0", "-map", "0:a:0?", "-sn",
      "-dn", "-c:v",           "copy"};
  if (o.HEVC) Add(args, {"-tag:v", "hvc1"});
  if (copy_audio) {
    Add(args, {"-c:a", "copy"});
  } else {
    Add(args, {"-c:a", "aac", "-b:a", "128k"});
  }
  Add(args, {"-movflags", "+faststart", "-f", "mp4"});
  return args;
}

Args MuxArgs(const Tool& tool, const MuxOptions& o) {
  Args args = {"-i", FileArg(o.Video)};
  for (const Track& t : o.Audio) Add(args, {"-i", FileArg(t.Path)});
  for (const SubtitleTrack& s : o.Subtitles) Add(args, {"-i", FileArg(s.Path)});
  Add(args, {"-map", "0:v:0"});
  if (o.KeepAudio) Add(args, {"-map", "0:a:0?"});
  for (size_t p = 0; p < o.Audio.size(); ++p) {
    Add(args, {"-map", core::Sprintf("%d:a:0", p + 1)});
  }
  for (size_t q = 0; q < o.Subtitles.size(); ++q) {
    Add(args, {"-map", core::Sprintf("%d:s:0", o.Audio.size() + q + 1)});
  }
  if (o.CopyVideo) {
    Add(args, {"-c:v", "copy"});
  } else {
    Add(args, {"-vf", "format=yuv420p"});
    Args codec = QualityCodec(tool);
    args.insert(args.end(), codec.begin(), codec.end());
  }
  std::string rate = "192k";
  for (const Track& t : o.Audio) {
    if (t.Bitrate >= 1) {
      // The first track that names a rate (the first track may not).
      rate = std::to_string(t.Bitrate / 1000) + "k";
      break;
    }
  }
  Add(args, {"-c:a", "aac", "-b:a", rate});
  if (!o.Subtitles.empty()) Add(args, {"-c:s", "mov_text"});
  if (o.KeepAudio) Add(args, {"-disposition:a:0", "0"});
  auto label = [&](const char* kind, size_t index, const std::string& language,
                   const std::string& title, bool is_default) {
    std::string meta = core::Sprintf("-metadata:s:%s:%d", kind, index);
    if (!language.empty()) Add(args, {meta, "language=" + language});
    if (!title.empty()) Add(args, {meta, "title=" + title});
    Add(args, {core::Sprintf("-disposition:%s:%d", kind, index),
               is_default ? "default" : "0"});
  };
  size_t g = o.KeepAudio ? 1 : 0;
  for (const Track& t : o.Audio)
    label("a", g++, t.Language, t.Title, t.Default);
  for (size_t q = 0; q < o.Subtitles.size(); ++q) {
    const SubtitleTrack& s = o.Subtitles[q];
    label("s", q, s.Language, s.Title, s.Default);
  }
  Add(args, {"-movflags", "+faststart", "-f", "mp4"});
  return args;
}

}  // namespace internal

core::Result<void> Tool::Preview(const core::Context& ctx,
                                 const PreviewOptions& opts,
                                 const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  auto args = internal::PreviewArgs(*this, opts);
  if (!args) return core::Fail(args.error());
  if (!opts.Fragmented) {
    return Run(ctx, *args, opts.Output, progress, opts.Duration);
  }
  // Written in place, so that it can be served while it grows.
  args->push_back(internal::FileArg(opts.Output));
  if (auto r = Execute(ctx, *args, progress, opts.Duration); !r) return r;
  if (progress) progress(1);
  return {};
}

core::Result<void> Tool::Transcode(const core::Context& ctx,
                                   const TranscodeOptions& opts,
                                   const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  return Run(ctx, internal::TranscodeArgs(*this, opts), opts.Output, progress,
             opts.Duration);
}

core::Result<void> Tool::Remux(const core::Context& ctx,
                               const RemuxOptions& opts,
                               const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  auto first = Run(ctx, internal::RemuxArgs(opts, true), opts.Output, progress,
                   opts.Duration);
  if (first || ctx.Done()) return first;
  // Sound that MP4 cannot hold is encoded as AAC.
  return Run(ctx, internal::RemuxArgs(opts, false), opts.Output, progress,
             opts.Duration);
}

core::Result<void> Tool::Mux(const core::Context& ctx, const MuxOptions& opts,
                             const ProgressFunc& progress) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  return Run(ctx, internal::MuxArgs(*this, opts), opts.Output, progress,
             opts.Duration);
}

}  // namespace lumbra::ffmpeg
