// Waveform peaks: sound decoded to 8 kHz mono and folded into pairs of
// least and greatest sample values.
#ifndef LUMBRA_FFMPEG_PEAKS_H_
#define LUMBRA_FFMPEG_PEAKS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::ffmpeg {

struct Peaks {
  std::vector<int8_t> Min;  // high bytes of 16-bit samples, one per point
  std::vector<int8_t> Max;
  double Duration = 0;  // seconds of decoded sound
};

// Folds a 16-bit little-endian mono WAV stream, fed in chunks, into peaks:
// the least and greatest high byte of every 10 ms bucket, then the buckets
// shared out over the points. Memory stays at two bytes a bucket.
class PeakFolder {
 public:
  PeakFolder(int sample_rate, int points);
  void Feed(std::string_view chunk);
  // The peaks; "ffmpeg: not a WAV stream", or internal::ErrNoSamples when
  // the stream held no sample.
  core::Result<Peaks> Finish();

 private:
  enum class Phase { kRiff, kChunkHeader, kSkip, kSamples, kBad };
  void Sample(int16_t s);

  int sample_rate_;
  int points_;
  int bucket_size_;
  Phase phase_ = Phase::kRiff;
  std::string head_;
  uint64_t skip_ = 0;
  bool have_low_byte_ = false;
  uint8_t low_byte_ = 0;
  int in_bucket_ = 0;
  int bucket_min_ = 127;
  int bucket_max_ = -128;
  int64_t samples_ = 0;
  std::vector<int8_t> mins_;
  std::vector<int8_t> maxs_;
};

// PeakFolder over a whole stream.
core::Result<Peaks> FoldPeaks(std::string_view wav, int sample_rate,
                              int points);

namespace internal {
// "ffmpeg: no samples".
extern const core::Error ErrNoSamples;
}  // namespace internal

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_PEAKS_H_
