// The library grid's bitmap cache: bitmaps of thumbnails for the keys a page
// draws, decoded by background workers, within a byte budget, faded in, a
// few newly shown per frame, and failing keys paused before another try.
// Everything but Pending and Close runs on the user interface thread.
#ifndef LUMBRA_THUMBS_LOADER_H_
#define LUMBRA_THUMBS_LOADER_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::thumbs {

// A bitmap of the widget toolkit, made from a decoded picture on the
// interface thread; the toolkit derives its own.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
};

// The bitmap kept when the page gives no MakeBitmap: the picture itself.
class PictureBitmap final : public Bitmap {
 public:
  explicit PictureBitmap(imgfit::RGBA pic) : picture(std::move(pic)) {}
  imgfit::RGBA picture;
};

using Clock = std::chrono::steady_clock;

struct LoaderOptions {
  int64_t Budget = 0;  // bytes of cached pixels; 0 or less: 160 MiB
  int Workers = 0;     // decoding threads; 0 or less: 4
  Clock::duration FadeIn{0};  // 0 or less: 150 ms (unless NoFade)
  bool NoFade = false;
  int AdmitPerFrame = 0;  // bitmaps newly shown per frame; 0: no limit
  // What a key means: its picture. Called on the workers, several at once.
  std::function<core::Result<imgfit::RGBA>(const std::string& key)> Decode;
  // Runs a function on the interface thread.
  std::function<void(std::function<void()>)> Post;
  // The toolkit's bitmap of a picture, made on the interface thread; none:
  // a PictureBitmap.
  std::function<std::shared_ptr<Bitmap>(imgfit::RGBA)> MakeBitmap;
  // The current time; none: the steady clock.
  std::function<Clock::time_point()> Now;
};

struct LoaderStats {
  int64_t Decoded = 0;  // successful decodings delivered
  int64_t Failed = 0;   // failed decodings delivered
  int64_t Evicted = 0;  // entries evicted for the budget
  int64_t Dropped = 0;  // queued keys replaced by a later frame's queue
  Clock::duration DecodeTime{0};
  int64_t Uploads = 0;      // bitmaps shown new or after 240 frames unseen
  int64_t UploadBytes = 0;  // their bytes
};

// What Get gives: a bitmap and its opacity, or no bitmap.
struct Shown {
  std::shared_ptr<Bitmap> bitmap;
  float opacity = 0;
};

class Loader {
 public:
  // Starts the workers.
  explicit Loader(LoaderOptions opts);
  // Closes the loader.
  ~Loader();
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Starts a frame now, or at t.
  void BeginFrame();
  void BeginFrameAt(Clock::time_point t);
  // The key's bitmap when cached and admitted this frame, with its fade-in
  // opacity; otherwise nothing, and the key is asked for.
  Shown Get(const std::string& key);
  // The bitmap of a cached key shown before, without fade or admission
  // limit; never asks for a decoding.
  std::shared_ptr<Bitmap> Peek(const std::string& key);
  bool Has(const std::string& key) const;
  // Marks a cached key as used this frame without showing it.
  void Keep(const std::string& key);
  // Asks for the key after this frame's visible keys, when not cached.
  void Prefetch(const std::string& key);
  // Whether the key failed recently and waits out its pause.
  bool Failed(const std::string& key) const;
  // Hands this frame's keys to the workers (replacing what they had not
  // started); true when the page should draw again soon.
  bool EndFrame();
  // Whether keys were asked for after EndFrame (carried into the next frame).
  bool Late() const;
  // Evicts down to limit; true when something was freed.
  bool Trim(int64_t limit);
  void SetBudget(int64_t bytes);
  int64_t Budget() const;
  int64_t Bytes() const;
  size_t Len() const;
  // Drops the key's entry and its failure record.
  void Forget(const std::string& key);
  // Drops every entry; failure records and counters stay.
  void Clear();
  const LoaderStats& Stats() const;

  // From any thread: keys queued and being decoded.
  size_t Pending() const;
  // From any thread: stops the workers and waits for them; results not yet
  // delivered are dropped.
  void Close();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

namespace internal {
// The pause after count failures in a row: 10 s doubled per further failure
// while below 300 s, at most 300 s.
Clock::duration FailurePause(int count);
}  // namespace internal

}  // namespace lumbra::thumbs

#endif  // LUMBRA_THUMBS_LOADER_H_
