// A streaming reader of uncompressed WAVE audio, classic RIFF as well as
// RF64 for sounds past 4 GiB. It never seeks, so it reads pipes and the
// output of a decoder as well as files, and hands out interleaved samples as
// 32-bit floats from -1 to 1.
#ifndef LUMBRA_DSP_WAV_WAV_H_
#define LUMBRA_DSP_WAV_WAV_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumbra::dsp::wav {

// "wav: invalid file": a header that is not WAVE, or that ends early.
extern const core::Error ErrInvalidFile;
// "dsp: invalid audio format".
extern const core::Error ErrInvalidFormat;

// How samples are stored.
enum class Encoding : uint8_t {
  kPCM16 = 1,  // signed 16-bit little-endian
  kPCM24 = 2,  // signed 24-bit little-endian
  kF32 = 3,    // IEEE float, little-endian
  kPCM8 = 4,   // unsigned 8-bit, 128 is silence
  kPCM32 = 5,  // signed 32-bit little-endian
  kF64 = 6,    // IEEE double, little-endian
};

// The bits of one sample; 0 for a code that is none of the above.
int Bits(Encoding e);
// "pcm16", "pcm24", "f32", "pcm8", "pcm32", "f64", else "encoding(<code>)".
std::string String(Encoding e);

struct Format {
  int64_t Rate = 0;  // frames per second
  int Channels = 0;
  wav::Encoding Encoding = wav::Encoding::kPCM16;

  // Bytes of one frame (one sample of every channel).
  int64_t FrameBytes() const;
  // Nothing when Rate > 0, 1 <= Channels <= 64 and the encoding is known;
  // else "dsp: invalid audio format: rate %d, channels %d, <encoding>".
  core::Result<void> Check() const;

  bool operator==(const Format&) const = default;
};

// Where the bytes come from.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to out.size() bytes; 0 at the end of the source.
  virtual core::Result<size_t> ReadSome(std::span<uint8_t> out) = 0;
};

// A source over a file descriptor (a file or a pipe), not owned.
class FDSource : public Source {
 public:
  explicit FDSource(int fd) : fd_(fd) {}
  core::Result<size_t> ReadSome(std::span<uint8_t> out) override;

 private:
  int fd_;
};

class Reader {
 public:
  // Parses the header up to the first sample. Errors: ErrInvalidFile
  // (wrapped with the reason for a format it cannot read), or the source's
  // error.
  static core::Result<std::unique_ptr<Reader>> New(std::unique_ptr<Source> src);

  const Format& format() const { return format_; }
  // The frames of the data chunk; -1 when the header does not say.
  int64_t Frames() const { return frames_; }

  // Fills dst with whole frames of interleaved samples and gives the number
  // of samples written; 0 at the end of the stream. A source that ends in
  // the middle of a frame gives the frames before it, then the end. A dst
  // that holds no whole frame is an error ("wav: a buffer of %d samples
  // holds no frame of %d channels").
  core::Result<size_t> Read(std::span<float> dst);

 private:
  explicit Reader(std::unique_ptr<Source> src);
  // Reads until out is full or the source ends or fails (the failure kept
  // in err_); the bytes read.
  core::Result<size_t> Fill(std::span<uint8_t> out);
  // Reads exactly out.size() bytes, else ErrInvalidFile.
  core::Result<void> ReadFull(std::span<uint8_t> out);
  // Reads and drops n bytes in bounded pieces, else ErrInvalidFile.
  core::Result<void> Skip(uint64_t n);
  core::Result<void> ParseHeader();

  std::unique_ptr<Source> src_;
  std::vector<uint8_t> buf_;  // read-ahead of the source
  size_t buf_pos_ = 0;
  size_t buf_end_ = 0;
  bool src_ended_ = false;
  std::optional<core::Error> err_;

  Format format_;
  int64_t frames_ = -1;
  int64_t pos_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace lumbra::dsp::wav

#endif  // LUMBRA_DSP_WAV_WAV_H_
