// The thumbnail generator: one small JPEG or PNG for each item of a library,
// drawn by the kind of its file (a scaled picture, a video frame taken with
// ffmpeg, a sound's waveform, a font sample, a web item's cover, or the
// desktop's thumbnailer for anything else), and the large versions the grid
// asks for when its cells are drawn bigger.
#ifndef LUMBRA_THUMBS_GENERATOR_H_
#define LUMBRA_THUMBS_GENERATOR_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "ffmpeg/peaks.h"
#include "library/ingest/thumbnailer.h"
#include "library/model/item.h"

namespace lumbra::thumbs {

// "no thumbnail for this file": the item ends without a thumbnail ("none"),
// which is no failure.
extern const core::Error ErrNoThumbnail;
// "thumbs: no native decoder".
extern const core::Error ErrNoNativeDecoder;

// The waveform peaks of a sound file.
using PeaksFunc = std::function<core::Result<ffmpeg::Peaks>(
    const core::Context& ctx, std::string_view path)>;

// What an external thumbnailer answers: whether it handled the file, and
// then either an error or a picture file with a clean-up to run once it is
// read.
struct External {
  bool Handled = false;
  std::optional<core::Error> Err;
  std::string File;
  std::function<void()> Cleanup;
};
using ExternalFunc = std::function<External(
    const core::Context& ctx, std::string_view path, int size)>;

struct Options {
  int Size = 0;         // the largest side of a thumbnail (512 in the program)
  double Quality = 0;   // JPEG quality, 0 to 1 (0.75 in the program)
  // The ffmpeg program; empty (or no function) means no video frames.
  std::function<std::string()> FFmpeg;
  // The waveform peaks; none means no waveforms.
  PeaksFunc Peaks;
  // Format and plugin thumbnailers, asked first; none asks nobody.
  ExternalFunc External;
};

// The longest side for a w × h picture at size s: s up to 4:3, growing with
// the ratio to 1.5·s at 2:1, 1.5·s up to 3:1, then half the ratio times s,
// at most 4·s. s when the shorter side is 0 or less.
int Long(int64_t w, int64_t h, int s);

// Deletes the oldest large versions (files whose name holds ".hi-") under
// folder until their total size is within limit bytes.
void PruneHi(const std::string& folder, int64_t limit);

namespace internal {
struct Encoded;
}  // namespace internal

// Makes thumbnails. Thumbnail may run on several threads at once; at most
// `quicklook_slots` desktop thumbnailer requests run at a time. Closing (or
// destroying) the generator waits for the prune it started.
class Generator final : public library::Thumbnailer {
 public:
  explicit Generator(Options options, int quicklook_slots = 2);
  ~Generator() override;
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // The thumbnail of the file at path, of an item of the given kind, written
  // to base + ".jpg" (or ".png" for a picture with transparency; the file of
  // the other extension is then deleted). State "none" without an error
  // when there is nothing to show. The source size is set for kind "image".
  core::Result<library::Thumb> Thumbnail(const core::Context& ctx,
                                         std::string_view path,
                                         std::string_view kind,
                                         std::string_view base) override;

  // The large version (1024 pixels) of source at hi_base + ".jpg" or
  // ".png", made when missing; an existing one has its times set to now.
  // Concurrent calls for one hi_base decode the source once. Every 64th
  // large version written in the process prunes the library's "thumbs"
  // folder (hi_base's grandparent) to 1 GiB, on a thread this generator
  // joins when it closes.
  core::Result<std::string> EnsureHi(const std::string& source,
                                     const std::string& hi_base);

  // Waits for the prune started by EnsureHi, if any. The generator stays
  // usable.
  void Close();

 private:
  using Encoded = internal::Encoded;
  core::Result<Encoded> byKind(const core::Context& ctx,
                               const std::string& path, std::string_view kind);
  core::Result<Encoded> picture(const core::Context& ctx,
                                const std::string& path);
  core::Result<Encoded> video(const core::Context& ctx,
                              const std::string& path);
  core::Result<Encoded> waveform(const core::Context& ctx,
                                 const std::string& path);
  core::Result<Encoded> font(const core::Context& ctx,
                             const std::string& path);
  core::Result<Encoded> quickLook(const core::Context& ctx,
                                  const std::string& path);
  void startPrune(const std::string& folder);

  Options opts_;
  // The free desktop thumbnailer slots.
  std::mutex slots_mu_;
  std::condition_variable slots_cv_;
  int free_slots_;
  // The prune in flight.
  std::mutex prune_mu_;
  std::thread prune_;
  std::atomic<bool> pruning_{false};
};

namespace internal {
// Non-premultiplied RGBA pixels of the waveform of min and max.
std::vector<uint8_t> DrawWaveform(const std::vector<int8_t>& min,
                                  const std::vector<int8_t>& max);
inline constexpr int kWaveWidth = 512;
inline constexpr int kWaveHeight = 288;
// The arguments of the frame grab at seek ("1" or "0").
std::vector<std::string> FrameArgs(std::string_view seek,
                                   std::string_view input,
                                   std::string_view output, int size);
}  // namespace internal

}  // namespace lumbra::thumbs

#endif  // LUMBRA_THUMBS_GENERATOR_H_
