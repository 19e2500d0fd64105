#include "platform/picture_decode.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "imgfit/fit.h"
#include "platform/loader.h"
#include "platform/picture_pipeline.h"
#include "platform/picture_source.h"
#include "safeimage/limit.h"
#include "safeimage/vips_start.h"

namespace lumbra::platform {
namespace {

// A source whose format is known and whose header has been read.
struct Source {
  PictureInput input;
  PictureFormat format = PictureFormat::kJPEG;
  Opened opened;
  // libvips decodes WebP on worker threads that can lose the decoder's
  // error; while the source lives, libvips keeps to one thread.
  std::unique_ptr<safeimage::SingleThreadedVips> one_thread;
};

// Starts libvips, tells the format and reads the header. `unreadable` is the
// error text when the input cannot be read at all. The size error of a BMP,
// whose header safeimage checks, comes back unchanged; `info` gets its size.
core::Result<Source> OpenSource(PictureInput input, const std::string& unreadable,
                                const LoadOptions& options, int64_t cap,
                                SourceInfo* info) {
  if (auto started = load(); !started) return core::Fail(started.error());
  auto head = HeadOf(input);
  if (!head) return core::Fail(core::Error(unreadable).WithCause(head.error()));
  const auto format = FormatOf(*head);
  if (!format) return core::Fail(NoImage());
  auto opened = Open(input, *format, options, cap);
  if (!opened) {
    if (const auto* size = core::As<safeimage::SizeError>(opened.error())) {
      *info = {.width = size->W, .height = size->H, .count = 1};
    }
    return core::Fail(opened.error());
  }
  *info = opened->info;
  Source source{std::move(input), *format, std::move(*opened), nullptr};
  if (*format == PictureFormat::kWebP) {
    source.one_thread = std::make_unique<safeimage::SingleThreadedVips>();
  }
  return source;
}

// image turned upright and in memory, as an Image.
core::Result<Image> Finish(VipsImage* image, int64_t orientation,
                           const char* failure) {
  VipsPtr done = Materialize(image);
  if (done && orientation > 1) {
    VipsPtr upright = Orient(done.get(), orientation);
    done = upright ? Materialize(upright.get()) : nullptr;
  }
  if (!done) return core::Fail(VipsFailure(failure));
  return Image::Adopt(done.release());
}

// The load options that decode a w × h picture of `format` at a reduced
// size still at least target_w × target_h.
LoadOptions ShrinkOnLoad(PictureFormat format, int64_t w, int64_t h,
                         imgfit::Size target) {
  LoadOptions options{.sequential = true};
  if (target.W >= w && target.H >= h) return options;
  if (format == PictureFormat::kJPEG) {
    for (int shrink : {8, 4, 2}) {
      if (w / shrink >= target.W && h / shrink >= target.H) {
        options.shrink = shrink;
        break;
      }
    }
  } else if (format == PictureFormat::kWebP || format == PictureFormat::kSVG) {
    options.scale = std::max(static_cast<double>(target.W) / w,
                             static_cast<double>(target.H) / h);
  }
  return options;
}

Thumbnail MakeThumbnail(const PictureInput& input,
                        const std::function<int(int64_t, int64_t)>& fit,
                        int64_t cap, const std::string& unreadable) {
  constexpr const char* kFailed = "CGImageSourceCreateThumbnailAtIndex failed";
  Thumbnail out{.image = core::Fail(core::Error(kFailed))};
  SourceInfo info;
  auto source = OpenSource(input, unreadable, LoadOptions{.sequential = true},
                           cap, &info);
  out.width = info.width;
  out.height = info.height;
  out.orientation = info.orientation;
  out.count = info.count;
  if (!source) {
    out.image = core::Fail(source.error());
    return out;
  }
  if (auto ok = safeimage::Check(info.width, info.height, cap); !ok) {
    out.image = core::Fail(ok.error());
    return out;
  }
  const int side = fit(info.width, info.height);
  const imgfit::Size target =
      imgfit::FitSize(static_cast<int>(info.width),
                      static_cast<int>(info.height), side);
  const LoadOptions options =
      ShrinkOnLoad(source->format, info.width, info.height, target);
  VipsPtr image = std::move(source->opened.image);
  if (options.shrink != 1 || options.scale != 1) {
    auto reduced = Open(source->input, source->format, options, cap);
    if (!reduced) {
      out.image = core::Fail(core::Error(kFailed).WithCause(reduced.error()));
      return out;
    }
    image = std::move(reduced->image);
  }
  VipsPtr srgb = ToSRGB8(image.get());
  VipsPtr sized = srgb ? ResizeTo(srgb.get(), target.W, target.H) : nullptr;
  if (!sized) {
    out.image = core::Fail(VipsFailure(kFailed));
    return out;
  }
  out.image = Finish(sized.get(), info.orientation, kFailed);
  return out;
}

std::function<int(int64_t, int64_t)> FixedSide(int side) {
  return [side](int64_t, int64_t) { return side; };
}

core::Result<Image> DecodeWhole(const PictureInput& input,
                                const std::string& unreadable) {
  constexpr const char* kFailed = "CGImageSourceCreateImageAtIndex failed";
  SourceInfo info;
  auto source = OpenSource(input, unreadable, LoadOptions{.sequential = true},
                           0, &info);
  if (!source) return core::Fail(source.error());
  if (auto ok = safeimage::Check(info.width, info.height, 0); !ok) {
    return core::Fail(ok.error());
  }
  VipsPtr srgb = ToSRGB8(source->opened.image.get());
  if (!srgb) return core::Fail(VipsFailure(kFailed));
  // As stored: the orientation is the caller's to apply.
  return Finish(srgb.get(), 1, kFailed);
}

// A rectangle in stored pixels.
struct Rect {
  int x0, y0, x1, y1;
};

}  // namespace

core::Result<Image> DecodeFile(const std::string& path) {
  if (path.empty()) return core::Fail("bad path");
  return DecodeWhole(PictureInput{.path = path},
                     "CGImageSourceCreateWithURL failed");
}

core::Result<Image> DecodeData(std::string_view bytes) {
  if (bytes.empty()) return core::Fail("empty");
  return DecodeWhole(PictureInput{.bytes = bytes},
                     "CGImageSourceCreateWithData failed");
}

Thumbnail ThumbnailFile(const std::string& path, int side, int64_t cap) {
  return ThumbnailFileFit(path, FixedSide(side), cap);
}

Thumbnail ThumbnailFileFit(const std::string& path,
                           const std::function<int(int64_t, int64_t)>& fit,
                           int64_t cap) {
  if (path.empty()) return Thumbnail{.image = core::Fail("bad path")};
  return MakeThumbnail(PictureInput{.path = path}, fit, cap,
                       "CGImageSourceCreateWithURL failed: " + path);
}

Thumbnail ThumbnailData(std::string_view bytes, int side, int64_t cap) {
  if (bytes.empty()) return Thumbnail{.image = core::Fail("empty")};
  return MakeThumbnail(PictureInput{.bytes = bytes}, FixedSide(side), cap,
                       "CGImageSourceCreateWithData failed");
}

core::Result<imgfit::RGBA> DecodeRegion(const std::string& path, int x0,
                                        int y0, int x1, int y1,
                                        int out_width, int out_height) {
  if (!(x0 < x1 && y0 < y1 && out_width > 0 && out_height > 0)) {
    return core::Fail("empty region");
  }
  if (path.empty()) return core::Fail("bad path");
  constexpr const char* kFailed = "CGImageSourceCreateImageAtIndex failed";
  SourceInfo info;
  auto source = OpenSource(PictureInput{.path = path},
                           "CGImageSourceCreateWithURL failed",
                           LoadOptions{.sequential = true}, 0, &info);
  if (!source) return core::Fail(source.error());
  if (auto ok = safeimage::Check(info.width, info.height, 0); !ok) {
    return core::Fail(ok.error());
  }
  const int w = static_cast<int>(info.width);
  const int h = static_cast<int>(info.height);
  Rect stored;
  int ow = out_width;
  int oh = out_height;
  switch (info.orientation) {
    case 0:
    case 1:
      stored = {x0, y0, x1, y1};
      break;
    case 3:
      stored = {w - x1, h - y1, w - x0, h - y0};
      break;
    case 6:
      stored = {y0, h - x1, y1, h - x0};
      std::swap(ow, oh);
      break;
    case 8:
      stored = {w - y1, x0, w - y0, x1};
      std::swap(ow, oh);
      break;
    default:
      return core::Fail("mirrored pictures are not decoded by region");
  }
  stored = {std::max(stored.x0, 0), std::max(stored.y0, 0),
            std::min(stored.x1, w), std::min(stored.y1, h)};
  if (stored.x0 >= stored.x1 || stored.y0 >= stored.y1) {
    return core::Fail("CGImageCreateWithImageInRect failed");
  }
  VipsImage* cropped = nullptr;
  if (vips_crop(source->opened.image.get(), &cropped, stored.x0, stored.y0,
                stored.x1 - stored.x0, stored.y1 - stored.y0, nullptr) != 0) {
    return core::Fail(VipsFailure("CGImageCreateWithImageInRect failed"));
  }
  VipsPtr part(cropped);
  VipsPtr srgb = ToSRGB8(part.get());
  VipsPtr sized = srgb ? ResizeTo(srgb.get(), ow, oh) : nullptr;
  if (!sized) return core::Fail(VipsFailure(kFailed));
  auto image = Finish(sized.get(), info.orientation, kFailed);
  if (!image) return core::Fail(image.error());
  return image->RGBA();
}

core::Result<Animation> Frames(const std::string& path, int side_hint,
                               int64_t budget) {
  if (path.empty()) return core::Fail("bad path");
  constexpr const char* kFailed = "CGImageSourceCreateThumbnailAtIndex failed";
  const PictureInput input{.path = path};
  SourceInfo info;
  auto source = OpenSource(input, "CGImageSourceCreateWithURL failed: " + path,
                           LoadOptions{.sequential = true}, kFramesMaxPixels,
                           &info);
  if (!source) return core::Fail(source.error());
  if (auto ok = safeimage::Check(info.width, info.height, kFramesMaxPixels);
      !ok) {
    return core::Fail(ok.error());
  }
  const bool animated = (source->format == PictureFormat::kGIF ||
                         source->format == PictureFormat::kWebP) &&
                        info.count > 1;
  const int count = animated ? static_cast<int>(info.count) : 1;
  VipsPtr image = std::move(source->opened.image);
  if (animated) {
    // Every frame, stacked top to bottom and read in that order.
    auto all = Open(input, source->format,
                    LoadOptions{.sequential = true, .pages = -1},
                    kFramesMaxPixels);
    if (!all) return core::Fail(core::Error(kFailed).WithCause(all.error()));
    image = std::move(all->image);
  }
  const int w = static_cast<int>(info.width);
  const int h = static_cast<int>(info.height);
  const int side = imgfit::FramesSide(w, h, count, side_hint, budget);
  const imgfit::Size target = imgfit::FitSize(w, h, side);
  const std::vector<int> delays = FrameDelays(image.get());

  Animation out;
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    VipsImage* page = nullptr;
    if (vips_crop(image.get(), &page, 0, i * h, w, h, nullptr) != 0) break;
    VipsPtr owned(page);
    VipsPtr srgb = ToSRGB8(page);
    VipsPtr sized = srgb ? ResizeTo(srgb.get(), target.W, target.H) : nullptr;
    if (!sized) break;
    auto frame = Finish(sized.get(), info.orientation, kFailed);
    if (!frame) break;
    const imgfit::Size size = frame->Size();
    total += int64_t{4} * size.W * size.H;
    // The first frame is kept whatever it costs.
    if (i > 0 && total > budget) break;
    out.frames.push_back(std::move(*frame));
    // Players show frames that claim less than 20 ms for 100 ms.
    const int ms = static_cast<size_t>(i) < delays.size() ? delays[i] : 0;
    out.delays.push_back(std::chrono::milliseconds(ms < 20 ? 100 : ms));
  }
  if (out.frames.empty()) return core::Fail(VipsFailure(kFailed));
  return out;
}

}  // namespace lumbra::platform
