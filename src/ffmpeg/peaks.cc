#include "ffmpeg/peaks.h"

#include <algorithm>

#include "childproc/run.h"
#include "core/format.h"
#include "ffmpeg/run.h"
#include "ffmpeg/run_internal.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

namespace internal {
const core::Error ErrNoSamples = core::Error::Sentinel("ffmpeg: no samples");
}  // namespace internal

namespace {

constexpr int kPeakRate = 8000;

uint32_t LE32(std::string_view b) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[3])) << 24;
}

}  // namespace

PeakFolder::PeakFolder(int sample_rate, int points)
    : sample_rate_(sample_rate),
      points_(points),
      bucket_size_(std::max(1, sample_rate / 100)) {}

void PeakFolder::Sample(int16_t s) {
  int high = s >> 8;
  bucket_min_ = std::min(bucket_min_, high);
  bucket_max_ = std::max(bucket_max_, high);
  ++samples_;
  if (++in_bucket_ == bucket_size_) {
    mins_.push_back(static_cast<int8_t>(bucket_min_));
    maxs_.push_back(static_cast<int8_t>(bucket_max_));
    in_bucket_ = 0;
    bucket_min_ = 127;
    bucket_max_ = -128;
  }
}

void PeakFolder::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    switch (phase_) {
      case Phase::kRiff:
      case Phase::kChunkHeader: {
        size_t want = (phase_ == Phase::kRiff ? 12 : 8) - head_.size();
        size_t n = std::min(want, chunk.size());
        head_.append(chunk.substr(0, n));
        chunk.remove_prefix(n);
        if (n < want) break;
        std::string_view h = head_;
        if (phase_ == Phase::kRiff) {
          bool riff = h.starts_with("RIFF") || h.starts_with("RF64");
          phase_ = riff && h.substr(8, 4) == "WAVE" ? Phase::kChunkHeader
                                                    : Phase::kBad;
        } else if (h.starts_with("data")) {
          phase_ = Phase::kSamples;  // the samples run to the end
        } else {
          uint32_t size = LE32(h.substr(4));
          skip_ = static_cast<uint64_t>(size) + (size & 1);
          phase_ = skip_ == 0 ? Phase::kChunkHeader : Phase::kSkip;
        }
        head_.clear();
        break;
      }
      case Phase::kSkip: {
        size_t n = static_cast<size_t>(
            std::min<uint64_t>(skip_, static_cast<uint64_t>(chunk.size())));
        chunk.remove_prefix(n);
        skip_ -= n;
        if (skip_ == 0) phase_ = Phase::kChunkHeader;
        break;
      }
      case Phase::kSamples: {
        if (have_low_byte_) {
          Sample(static_cast<int16_t>(low_byte_ | static_cast<uint8_t>(chunk[0])
                                                      << 8));
          chunk.remove_prefix(1);
          have_low_byte_ = false;
        }
        while (chunk.size() >= 2) {
          Sample(static_cast<int16_t>(static_cast<uint8_t>(chunk[0]) |
                                      static_cast<uint8_t>(chunk[1]) << 8));
          chunk.remove_prefix(2);
        }
        if (chunk.size() == 1) {
          low_byte_ = static_cast<uint8_t>(chunk[0]);
          have_low_byte_ = true;
          chunk.remove_prefix(1);
        }
        break;
      }
      case Phase::kBad:
        return;
    }
  }
}

core::Result<Peaks> PeakFolder::Finish() {
  if (phase_ == Phase::kBad) return core::Fail("ffmpeg: not a WAV stream");
  if (phase_ != Phase::kSamples) return core::Fail(internal::ErrNoSamples);
  if (in_bucket_ > 0) {
    mins_.push_back(static_cast<int8_t>(bucket_min_));
    maxs_.push_back(static_cast<int8_t>(bucket_max_));
    in_bucket_ = 0;
  }
  if (samples_ == 0) return core::Fail(internal::ErrNoSamples);
  Peaks p;
  const int64_t b = static_cast<int64_t>(mins_.size());
  const int64_t n = points_;
  p.Min.resize(points_);
  p.Max.resize(points_);
  for (int64_t m = 0; m < n; ++m) {
    int64_t lo = b * m / n;
    int64_t hi = std::min(std::max(b * (m + 1) / n, lo + 1), b);
    p.Min[m] = *std::min_element(mins_.begin() + lo, mins_.begin() + hi);
    p.Max[m] = *std::max_element(maxs_.begin() + lo, maxs_.begin() + hi);
  }
  p.Duration = static_cast<double>(samples_) / sample_rate_;
  return p;
}

core::Result<Peaks> FoldPeaks(std::string_view wav, int sample_rate,
                              int points) {
  if (points <= 0) return core::Fail(core::Errorf("ffmpeg: %d peaks", points));
  PeakFolder folder(sample_rate, points);
  folder.Feed(wav);
  return folder.Finish();
}

core::Result<ffmpeg::Peaks> Tool::Peaks(const core::Context& ctx,
                                        std::string_view path,
                                        int points) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  if (points <= 0) return core::Fail(core::Errorf("ffmpeg: %d peaks", points));
  PeakFolder folder(kPeakRate, points);
  childproc::Command cmd;
  cmd.path = FFmpeg;
  cmd.args = {"-hide_banner",
              "-nostdin",
              "-loglevel",
              "error",
              "-threads",
              "1",
              "-i",
              internal::FileArg(path),
              "-map",
              "0:a:0",
              "-vn",
              "-sn",
              "-dn",
              "-ac",
              "1",
              "-ar",
              std::to_string(kPeakRate),
              "-c:a",
              "pcm_s16le",
              "-f",
              "wav",
              "pipe:1"};
  cmd.on_stdout = [&folder](std::string_view chunk) -> core::Result<void> {
    folder.Feed(chunk);
    return {};
  };
  cmd.silence = silence_limit;
  childproc::Output out;
  auto run = childproc::Run(ctx, cmd, &out);
  auto folded = folder.Finish();
  if (!run) {
    core::Error err =
        internal::RunFailure(ctx, run.error(), out, silence_limit);
    if (ctx.Done() || core::Is(run.error(), childproc::ErrSilent)) {
      return core::Fail(err);
    }
    std::string line = LastLine(out.stderr_tail);
    bool no_stream = line.find("matches no streams") != std::string::npos ||
                     line.find("Stream map") != std::string::npos;
    if (no_stream ||
        (!folded && core::Is(folded.error(), internal::ErrNoSamples))) {
      return core::Fail(ErrNoAudio);
    }
    return core::Fail(err);
  }
  if (!folded && core::Is(folded.error(), internal::ErrNoSamples)) {
    return core::Fail(ErrNoAudio);
  }
  return folded;
}

}  // namespace lumbra::ffmpeg
