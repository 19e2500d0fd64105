// The PNG frames ffmpeg writes one after another on its standard output (8-bit
// RGBA, not interlaced, no row prediction needed), split and decoded as the
// bytes arrive.
#ifndef LUMBRA_LIVEPHOTO_PNG_FRAMES_H_
#define LUMBRA_LIVEPHOTO_PNG_FRAMES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::livephoto::internal {

// The sides a frame may have.
inline constexpr uint32_t kMaxSide = 16384;
// The longest chunk of a frame.
inline constexpr uint32_t kMaxChunk = 0x10000000;
// The compressed data a frame may carry beyond its raw size.
inline constexpr size_t kIDATSlack = 64 * 1024;

class PNGFrames {
 public:
  // Gives the picture a width × height frame is decoded into.
  using Alloc = std::function<imgfit::RGBA(int width, int height)>;
  // Takes a decoded frame; false stops the reading.
  using Deliver = std::function<bool(imgfit::RGBA frame)>;

  PNGFrames(Alloc alloc, Deliver deliver);
  ~PNGFrames();

  // Reads the frames of the next bytes of the stream. Fails with the first
  // malformed frame; "stopped" when the delivery asked to stop. After a
  // failure every later call fails the same way.
  core::Result<void> Feed(std::string_view bytes);

  // The stream ended: fails with "unexpected EOF" inside a frame (a part
  // of a signature counts as the end).
  core::Result<void> End() const;

  // Frames delivered so far.
  int Delivered() const { return delivered_; }

 private:
  core::Result<void> Step(std::string_view& bytes);
  core::Result<void> ChunkDone();
  core::Result<void> Frame();

  struct Inflater;
  Alloc alloc_;
  Deliver deliver_;
  std::unique_ptr<Inflater> z_;
  enum class State {
    kSignature,
    kHead,
    kData,
    kCRC
  } state_ = State::kSignature;
  std::string head_;    // signature, chunk head or CRC being read
  std::string type_;    // of the current chunk
  uint32_t left_ = 0;   // bytes of the current chunk's data still to come
  std::string header_;  // the IHDR data
  std::string idat_;    // the frame's compressed data
  std::string prev_;    // the previous row
  std::string row_;     // one filter byte and a row
  bool have_header_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int delivered_ = 0;
  std::optional<core::Error> failed_;
};

// Undoes a row's PNG filter against the previous row (4 bytes a pixel).
core::Result<void> Unfilter(int type, uint8_t* row, const uint8_t* prev,
                            size_t n);

}  // namespace lumbra::livephoto::internal

#endif  // LUMBRA_LIVEPHOTO_PNG_FRAMES_H_
