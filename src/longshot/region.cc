// Scaled regions of a long screenshot, made in bands that each inflate only
// the segments holding their rows.
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <thread>

#include "core/format.h"
#include "core/parallel.h"
#include "longshot/indexed.h"

namespace lumbra::longshot {

namespace internal {

std::vector<Tap> Taps(int64_t n, int64_t m) {
  std::vector<Tap> taps(static_cast<size_t>(n));
  const double s = static_cast<double>(m) / static_cast<double>(n);
  for (int64_t j = 0; j < n; ++j) {
    Tap& t = taps[static_cast<size_t>(j)];
    if (m < n) {
      double centre = s * (static_cast<double>(j) + 0.5) - 0.5;
      centre = std::clamp(centre, 0.0, static_cast<double>(m - 1));
      t.I0 = static_cast<int64_t>(centre);
      const auto f = static_cast<float>(centre - static_cast<double>(t.I0));
      if (t.I0 + 1 < m && f > 0) {
        t.W = {1 - f, f};
      } else {
        t.W = {1};
      }
    } else {
      const double start = s * static_cast<double>(j);
      const double end = s * static_cast<double>(j + 1);
      t.I0 = static_cast<int64_t>(start);
      const auto last = std::min<int64_t>(m, static_cast<int64_t>(std::ceil(end)));
      for (int64_t k = t.I0; k < last; ++k) {
        const double overlap = std::min(end, static_cast<double>(k + 1)) -
                               std::max(start, static_cast<double>(k));
        t.W.push_back(static_cast<float>(overlap / s));
      }
    }
  }
  return taps;
}

}  // namespace internal

namespace {

using internal::Tap;

// Makes output rows [a, b) of out from the clipped source rectangle.
core::Result<void> Band(const Indexed& idx, const Rect& clip,
                        const std::vector<Tap>& xt, const std::vector<Tap>& yt,
                        int64_t a, int64_t b, imgfit::RGBA& out) {
  const int64_t w = out.Width;
  const int64_t first = clip.Y0 + yt[static_cast<size_t>(a)].I0;
  const Tap& last_tap = yt[static_cast<size_t>(b - 1)];
  const int64_t end =
      clip.Y0 + last_tap.I0 + static_cast<int64_t>(last_tap.W.size());
  std::vector<float> hrow(static_cast<size_t>(3 * w));
  std::map<int64_t, std::vector<float>> acc;  // open output rows
  int64_t next = a;  // the next output row to emit
  return idx.Rows(first, end, [&](int64_t y, std::span<const uint8_t> src)
                                  -> core::Result<void> {
    const int64_t sy = y - clip.Y0;  // counted from the clip's top
    for (int64_t i = 0; i < w; ++i) {
      const Tap& t = xt[static_cast<size_t>(i)];
      float r = 0, g = 0, bl = 0;
      const uint8_t* p = src.data() + 3 * (clip.X0 + t.I0);
      for (size_t k = 0; k < t.W.size(); ++k, p += 3) {
        r = std::fma(t.W[k], static_cast<float>(p[0]), r);
        g = std::fma(t.W[k], static_cast<float>(p[1]), g);
        bl = std::fma(t.W[k], static_cast<float>(p[2]), bl);
      }
      hrow[static_cast<size_t>(3 * i)] = r;
      hrow[static_cast<size_t>(3 * i + 1)] = g;
      hrow[static_cast<size_t>(3 * i + 2)] = bl;
    }
    for (int64_t o = next; o < b; ++o) {
      const Tap& t = yt[static_cast<size_t>(o)];
      if (sy < t.I0) break;
      const int64_t k = sy - t.I0;
      if (k >= static_cast<int64_t>(t.W.size())) continue;
      auto& row = acc[o];
      if (row.empty()) row.assign(hrow.size(), 0.0f);
      const float wt = t.W[static_cast<size_t>(k)];
      for (size_t i = 0; i < hrow.size(); ++i) {
        row[i] = std::fma(wt, hrow[i], row[i]);
      }
    }
    while (next < b) {
      const Tap& t = yt[static_cast<size_t>(next)];
      if (t.I0 + static_cast<int64_t>(t.W.size()) - 1 > sy) break;
      auto it = acc.find(next);
      uint8_t* dst = out.Pix.data() + static_cast<size_t>(next * w * 4);
      for (int64_t i = 0; i < w; ++i) {
        for (int c = 0; c < 3; ++c) {
          const float v =
              it == acc.end() ? 0.0f : it->second[static_cast<size_t>(3 * i + c)];
          dst[4 * i + c] = v <= 0 ? 0
                           : v >= 255 ? 255
                                      : static_cast<uint8_t>(v + 0.5f);
        }
        dst[4 * i + 3] = 255;
      }
      if (it != acc.end()) acc.erase(it);
      ++next;
    }
    return {};
  });
}

}  // namespace

core::Result<imgfit::RGBA> Indexed::Region(Rect rect, int64_t width,
                                           int64_t height) const {
  Rect clip{std::max<int64_t>(rect.X0, 0), std::max<int64_t>(rect.Y0, 0),
            std::min(rect.X1, Width), std::min(rect.Y1, Height)};
  if (clip.X0 >= clip.X1 || clip.Y0 >= clip.Y1 || width <= 0 || height <= 0 ||
      width > 32768 || height > 65536) {
    return core::Fail("longshot: empty region");
  }
  imgfit::RGBA out;
  out.Width = static_cast<int>(width);
  out.Height = static_cast<int>(height);
  out.Pix.assign(static_cast<size_t>(width * height * 4), 0);
  const auto xt = internal::Taps(width, clip.X1 - clip.X0);
  const auto yt = internal::Taps(height, clip.Y1 - clip.Y0);

  const int64_t procs =
      std::max<int64_t>(1, static_cast<int64_t>(std::thread::hardware_concurrency()));
  int64_t n = (clip.Y1 - clip.Y0) / (4 * static_cast<int64_t>(seg_rows_));
  n = std::max<int64_t>(n, 1);
  n = std::min({n, std::min<int64_t>(procs, 8), height});
  std::vector<std::optional<core::Error>> errs(static_cast<size_t>(n));
  core::ParallelFor(static_cast<size_t>(n), static_cast<size_t>(n),
                    [&](size_t j) {
    const int64_t a = height * static_cast<int64_t>(j) / n;
    const int64_t b = height * static_cast<int64_t>(j + 1) / n;
    try {
      auto r = Band(*this, clip, xt, yt, a, b, out);
      if (!r) errs[j] = r.error();
    } catch (const std::exception& e) {
      errs[j] = core::Errorf("longshot: panic: %v", e.what());
    } catch (...) {
      errs[j] = core::Error("longshot: panic: unknown exception");
    }
  });
  std::string joined;
  std::optional<core::Error> first;
  for (auto& e : errs) {
    if (!e) continue;
    if (!first) first = *e;
    if (!joined.empty()) joined += "\n";
    joined += e->Message();
  }
  if (first) {
    if (joined == first->Message()) return core::Fail(*first);
    return core::Fail(core::WrapAs(*first, joined));
  }
  return out;
}

}  // namespace lumbra::longshot
