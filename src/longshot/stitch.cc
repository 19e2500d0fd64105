#include "longshot/stitch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json_record.h"
#include "core/record_reader.h"
#include "platform/picture.h"
#include "safeimage/decode.h"

namespace lumbra::longshot {

template <typename V, typename R>
  requires core::RecordOf<R, Part>
void VisitFields(V& v, R& r) {
  v.Field("file", r.File);
  v.Field("y", r.Y);
  v.Field("h", r.H);
}

template <typename V, typename R>
  requires core::RecordOf<R, Manifest>
void VisitFields(V& v, R& r) {
  v.Field("version", r.Version);
  v.Field("width", r.Width);
  v.Field("height", r.Height);
  v.Field("dpr", r.DPR, core::Omit::kEmpty);
  v.Field("parts", r.Parts);
}

namespace {

constexpr int64_t kMaxWidth = 32768;
constexpr int64_t kMaxHeight = 16777216;
constexpr int64_t kMaxPartRows = 16384;
constexpr int64_t kMaxPartPixels = 120000000;

std::vector<Part> SortedParts(const std::vector<Part>& parts) {
  std::vector<Part> sorted = parts;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Part& a, const Part& b) { return a.Y < b.Y; });
  return sorted;
}

core::Error Missing(int64_t from, int64_t to) {
  return core::Errorf("longshot: rows %d–%d missing", from, to);
}

// A decoded part, or why it is not there.
struct Decoded {
  Part p;
  std::optional<safeimage::Picture> img;  // 8-bit sRGB, 3 or 4 bands
  std::optional<core::Error> err;
};

core::Result<safeimage::Picture> Decode(const Part& p, const OpenFunc& open) {
  const int64_t i = p.File;
  {
    auto in = open(i);
    if (!in) return core::Fail(in.error());
    // The header is checked against our own limits below, not safeimage's.
    auto cfg = safeimage::DecodeConfig(**in, int64_t{1} << 62);
    if (!cfg) return core::Fail(core::Errorf("longshot: part %d: %w", i, cfg.error()));
    if (cfg->width > kMaxWidth || cfg->height > kMaxPartRows ||
        cfg->width * cfg->height > kMaxPartPixels) {
      return core::Fail(core::Errorf(
          "longshot: part %d is %d×%d, more than a part may be", i,
          cfg->width, cfg->height));
    }
  }
  auto in = open(i);
  if (!in) return core::Fail(in.error());
  auto dec = safeimage::Decode(**in, kMaxPartPixels);
  if (!dec) return core::Fail(core::Errorf("longshot: part %d: %w", i, dec.error()));
  // Brought to 8-bit sRGB (JPEG's YCbCr, grey, 16-bit and CMYK pictures).
  platform::Image rgb = platform::RetainCGImage(dec->picture.Vips());
  if (rgb.Empty()) {
    return core::Fail(core::Errorf("longshot: part %d: not convertible to RGB", i));
  }
  auto pic = safeimage::Picture::FromVips(rgb.Vips());
  if (!pic) return core::Fail(core::Errorf("longshot: part %d: %w", i, pic.error()));
  return *pic;
}

// The hand-over between the decoding thread and the writer: room for one.
class Queue {
 public:
  // False when the writer stopped receiving.
  bool Put(Decoded d) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stop_ || items_.empty(); });
    if (stop_) return false;
    items_.push_back(std::move(d));
    cv_.notify_all();
    return true;
  }
  // Nothing once the decoder closed the queue and it is empty.
  std::optional<Decoded> Take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Decoded d = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return d;
  }
  bool Stopped() {
    std::lock_guard lock(mu_);
    return stop_;
  }
  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void Stop() {
    std::lock_guard lock(mu_);
    stop_ = true;
    items_.clear();
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Decoded> items_;
  bool closed_ = false;
  bool stop_ = false;
};

void RGBRow(const safeimage::Picture& pic, int64_t y, int64_t width,
            std::vector<uint8_t>& row) {
  const int bands = pic.Bands();
  const uint8_t* src = pic.Pixels().data() +
                       static_cast<size_t>(y) * pic.Width() * bands;
  for (int64_t x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) {
      row[static_cast<size_t>(3 * x + c)] = src[x * bands + (bands >= 3 ? c : 0)];
    }
  }
}

}  // namespace

core::Result<void> Manifest::Check(int64_t n) const {
  if (Version != 1) {
    return core::Fail(core::Errorf("longshot: manifest version %d (1 expected)", Version));
  }
  if (Width <= 0 || Width > kMaxWidth) {
    return core::Fail(core::Errorf("longshot: width %d", Width));
  }
  if (Height <= 0 || Height > kMaxHeight) {
    return core::Fail(core::Errorf("longshot: height %d", Height));
  }
  if (Parts.empty()) return core::Fail("longshot: no parts");
  int64_t covered = 0;
  for (const Part& p : SortedParts(Parts)) {
    if (p.File < 0 || p.File >= n) {
      return core::Fail(core::Errorf("longshot: part of file %d (%d sent)", p.File, n));
    }
    if (p.H <= 0 || p.H > kMaxPartRows || Width * p.H > kMaxPartPixels || p.Y < 0) {
      return core::Fail(core::Errorf("longshot: part at %d of %d rows", p.Y, p.H));
    }
    if (p.Y > covered) return core::Fail(Missing(covered, p.Y));
    covered = std::max(covered, p.Y + p.H);
  }
  if (covered < Height) return core::Fail(Missing(covered, Height));
  return {};
}

core::Result<Manifest> ParseManifest(std::string_view text) {
  auto json = core::ParseJSON(text);
  if (!json) return core::Fail(json.error());
  Manifest m;
  if (auto r = core::ReadRecord(*json, m); !r) return core::Fail(r.error());
  return m;
}

core::Result<void> Stitch(WriteFunc dest, const Manifest& m, int64_t n,
                          const OpenFunc& open) {
  if (auto r = m.Check(n); !r) return r;
  auto writer = NewPNGWriter(std::move(dest), m.Width, m.Height, 6);
  if (!writer) return core::Fail(writer.error());
  const std::vector<Part> parts = SortedParts(m.Parts);

  Queue queue;
  std::thread decoder([&] {
    int64_t end = 0;
    for (const Part& p : parts) {
      if (p.Y + p.H <= end) continue;
      if (queue.Stopped()) break;
      Decoded d{p, std::nullopt, std::nullopt};
      try {
        auto pic = Decode(p, open);
        if (pic) {
          d.img = std::move(*pic);
        } else {
          d.err = pic.error();
        }
      } catch (const std::exception& e) {
        d.err = core::Errorf("longshot: panic: %v", e.what());
      } catch (...) {
        d.err = core::Error("longshot: panic: unknown exception");
      }
      const bool failed = d.err.has_value();
      if (!queue.Put(std::move(d)) || failed) break;
      end = p.Y + p.H;
    }
    queue.Close();
  });
  struct Joiner {
    Queue& q;
    std::thread& t;
    ~Joiner() {
      q.Stop();
      t.join();
    }
  } joiner{queue, decoder};

  int64_t written = 0;
  std::vector<uint8_t> row(static_cast<size_t>(3 * m.Width));
  while (auto d = queue.Take()) {
    if (d->err) return core::Fail(*d->err);
    if (written >= m.Height) break;
    const safeimage::Picture& pic = *d->img;
    if (pic.Width() < m.Width) {
      return core::Fail(core::Errorf("longshot: part %d is %d wide, the picture %d",
                                     d->p.File, pic.Width(), m.Width));
    }
    int64_t j = written - d->p.Y;
    if (j < 0) return core::Fail(Missing(written, d->p.Y));
    const int64_t rows = std::min<int64_t>(pic.Height(), d->p.H);
    for (; j < rows && written < m.Height; ++j, ++written) {
      RGBRow(pic, j, m.Width, row);
      if (auto r = (*writer)->WriteRow(row); !r) return r;
    }
  }
  if (written < m.Height) {
    return core::Fail(core::Errorf("longshot: the parts give %d of %d rows",
                                   written, m.Height));
  }
  return (*writer)->Close();
}

}  // namespace lumbra::longshot
