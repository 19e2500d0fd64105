#include "thumbs/generator.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "atomicfile/write.h"
#include "core/format.h"
#include "core/paths.h"
#include "ffmpeg/tool.h"
#include "fontinfo/font.h"
#include "imgfit/fit.h"
#include "library/ingest/attachments.h"
#include "platform/encode.h"
#include "platform/loader.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"
#include "platform/thumbnailer.h"
#include "safeimage/decode.h"
#include "thumbs/generator_internal.h"

namespace lumbra::thumbs {

const core::Error ErrNoThumbnail =
    core::Error::Sentinel("no thumbnail for this file");
const core::Error ErrNoNativeDecoder =
    core::Error::Sentinel("thumbs: no native decoder");

namespace {

// The most source pixels the native way decodes from (64 Mi), and the most
// the portable way decodes whole (256 Mi).
constexpr int64_t kNativeMaxPixels = 67108864;
constexpr int64_t kPortableMaxPixels = 268435456;

constexpr fontinfo::Colour kFontInk{0x1d, 0x1d, 0x1f, 255};
constexpr fontinfo::Colour kFontPaper{0xf7, 0xf7, 0xf5, 255};

}  // namespace

int Long(int64_t w, int64_t h, int s) {
  const int64_t shorter = std::min(w, h), longer = std::max(w, h);
  if (shorter <= 0) return s;
  const int64_t r1 = int64_t{s} * longer * 3 / 4 / shorter;
  if (r1 <= s) return s;
  if (r1 <= int64_t{s} * 3 / 2) return static_cast<int>(r1);
  const int64_t r2 = int64_t{s} * longer / 2 / shorter;
  if (r2 <= int64_t{s} * 3 / 2) return s * 3 / 2;
  return static_cast<int>(std::min<int64_t>(r2, int64_t{4} * s));
}

namespace internal {

core::Result<Encoded> NativeEncode(const platform::Image& image,
                                   double quality) {
  Encoded out;
  const imgfit::Size size = image.Size();
  out.Width = size.W;
  out.Height = size.H;
  const platform::Image::Color mean = image.AverageColor();
  if (mean.A == 0) {
    out.R = out.G = out.B = 128;
  } else if (mean.A == 255) {
    out.R = mean.R;
    out.G = mean.G;
    out.B = mean.B;
  } else {
    const auto straight = [&](uint8_t c) {
      return static_cast<uint8_t>(std::min(255, c * 255 / mean.A));
    };
    out.R = straight(mean.R);
    out.G = straight(mean.G);
    out.B = straight(mean.B);
  }
  if (image.HasAlpha()) {
    auto raster = image.RGBA();
    if (!raster) return core::Fail(raster.error());
    for (size_t i = 3; i < raster->Pix.size(); i += 4) {
      if (raster->Pix[i] < 255) {
        out.Transparent = true;
        break;
      }
    }
  }
  auto bytes = out.Transparent
                   ? platform::Encode(image, "public.png", 0, -1)
                   : platform::Encode(image, "public.jpeg", 0, quality);
  if (!bytes) return core::Fail(bytes.error());
  out.Bytes = std::move(*bytes);
  return out;
}

core::Result<Encoded> PortableEncode(const imgfit::RGBA& pic, double quality) {
  Encoded out;
  out.Width = pic.Width;
  out.Height = pic.Height;
  uint64_t sum[3] = {0, 0, 0}, alpha = 0;
  for (size_t i = 0; i + 3 < pic.Pix.size(); i += 4) {
    const uint32_t a = pic.Pix[i + 3];
    if (a < 255) out.Transparent = true;
    alpha += a;
    for (int k = 0; k < 3; ++k) {
      sum[k] += pic.Premultiplied ? pic.Pix[i + k] * 255u : pic.Pix[i + k] * a;
    }
  }
  if (alpha == 0) {
    out.R = out.G = out.B = 128;
  } else {
    out.R = static_cast<uint8_t>(std::min<uint64_t>(255, sum[0] / alpha));
    out.G = static_cast<uint8_t>(std::min<uint64_t>(255, sum[1] / alpha));
    out.B = static_cast<uint8_t>(std::min<uint64_t>(255, sum[2] / alpha));
  }
  auto image = platform::FromRGBA(pic);
  if (!image) return core::Fail(image.error());
  // JPEG quality in whole percent, cut.
  const double q = static_cast<int>(quality * 100) / 100.0;
  auto bytes = out.Transparent ? platform::Encode(*image, "public.png", 0, -1)
                               : platform::Encode(*image, "public.jpeg", 0, q);
  if (!bytes) return core::Fail(bytes.error());
  out.Bytes = std::move(*bytes);
  return out;
}

std::vector<uint8_t> DrawWaveform(const std::vector<int8_t>& min,
                                  const std::vector<int8_t>& max) {
  constexpr int kColumns = 171;
  std::vector<uint8_t> pix(static_cast<size_t>(kWaveWidth) * kWaveHeight * 4,
                           0);
  const int64_t n = static_cast<int64_t>(max.size());
  if (n == 0) return pix;
  int values[kColumns] = {};
  int scale = 1;
  for (int i = 0; i < kColumns; ++i) {
    const int64_t from = n * i / kColumns;
    const int64_t to = std::min(n, std::max(n * (i + 1) / kColumns, from + 1));
    int v = 0;
    for (int64_t j = from; j < to; ++j) {
      const int lo = j < static_cast<int64_t>(min.size()) ? -min[j] : 0;
      v = std::max({v, static_cast<int>(max[j]), lo});
    }
    values[i] = v;
    scale = std::max(scale, v);
  }
  for (int i = 0; i < kColumns; ++i) {
    const int hh = std::max(1, values[i] * 129 / scale);
    for (int y = 144 - hh; y <= 144 + hh - 1; ++y) {
      if (y < 0 || y >= kWaveHeight) continue;
      for (int x = 3 * i; x <= 3 * i + 1; ++x) {
        uint8_t* p = &pix[(static_cast<size_t>(y) * kWaveWidth + x) * 4];
        p[0] = 0x8e;
        p[1] = 0x8e;
        p[2] = 0x93;
        p[3] = 255;
      }
    }
  }
  return pix;
}

std::vector<std::string> FrameArgs(std::string_view seek,
                                   std::string_view input,
                                   std::string_view output, int size) {
  return {"-v",
          "error",
          "-nostdin",
          "-ss",
          std::string(seek),
          "-i",
          "file:" + std::string(input),
          "-frames:v",
          "1",
          "-vf",
          core::Sprintf("scale='min(%d,iw)':'min(%d,ih)':"
                        "force_original_aspect_ratio=decrease",
                        size, size),
          "-update",
          "1",
          "-y",
          "file:" + std::string(output)};
}

core::Result<imgfit::RGBA> ToRGBA(const safeimage::Picture& pic) {
  const int bands = pic.Bands();
  if (pic.SampleFormat() != "uchar" || bands < 1 || bands > 4) {
    return core::Fail(core::Errorf("unsupported pixels: %s, %d bands",
                                   pic.SampleFormat(), bands));
  }
  imgfit::RGBA out;
  out.Width = pic.Width();
  out.Height = pic.Height();
  const auto samples = pic.Pixels();
  const size_t n = static_cast<size_t>(out.Width) * out.Height;
  if (samples.size() < n * bands) return core::Fail("short pixels");
  out.Pix.resize(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* s = &samples[i * bands];
    uint8_t* d = &out.Pix[i * 4];
    if (bands <= 2) {
      d[0] = d[1] = d[2] = s[0];
      d[3] = bands == 2 ? s[1] : 255;
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = bands == 4 ? s[3] : 255;
    }
  }
  return out;
}

core::Result<Encoded> Portable(const std::string& path, int size,
                               double quality) {
  auto decoded = safeimage::DecodeFile(path, kPortableMaxPixels);
  if (!decoded) {
    // A file that cannot be opened is returned as is; one that does not
    // decode has no thumbnail.
    if (core::Is(decoded.error(), core::ErrNotFound) ||
        !std::filesystem::exists(path)) {
      return core::Fail(decoded.error());
    }
    return core::Fail(core::Errorf("%w: %v", ErrNoThumbnail, decoded.error()));
  }
  auto rgba = ToRGBA(decoded->picture);
  if (!rgba) {
    return core::Fail(core::Errorf("%w: %v", ErrNoThumbnail, rgba.error()));
  }
  const int w = rgba->Width, h = rgba->Height;
  const imgfit::Size to = imgfit::FitSize(w, h, Long(w, h, size));
  if (to.W != w || to.H != h) {
    auto scaled = imgfit::Scale(*rgba, to.W, to.H, imgfit::Scaler::kCatmullRom);
    if (!scaled) return core::Fail(scaled.error());
    *rgba = std::move(*scaled);
  }
  auto enc = PortableEncode(*rgba, quality);
  if (!enc) return enc;
  enc->SourceWidth = w;
  enc->SourceHeight = h;
  return enc;
}

core::Result<Encoded> Native(const std::string& path, int size,
                             double quality) {
  platform::Thumbnail t = platform::ThumbnailFileFit(
      path, [size](int64_t w, int64_t h) { return Long(w, h, size); },
      kNativeMaxPixels);
  if (!t.image) return core::Fail(t.image.error());
  auto enc = NativeEncode(*t.image, quality);
  t.image->Release();
  if (!enc) return enc;
  enc->SourceWidth = t.orientation > 4 ? t.height : t.width;
  enc->SourceHeight = t.orientation > 4 ? t.width : t.height;
  return enc;
}

}  // namespace internal

Generator::Generator(Options options, int quicklook_slots)
    : opts_(std::move(options)), free_slots_(std::max(1, quicklook_slots)) {}

Generator::~Generator() { Close(); }

void Generator::Close() {
  std::lock_guard lock(prune_mu_);
  if (prune_.joinable()) prune_.join();
}

core::Result<library::Thumb> Generator::Thumbnail(const core::Context& ctx,
                                                  std::string_view path_view,
                                                  std::string_view kind,
                                                  std::string_view base_view) {
  const std::string path(path_view), base(base_view);
  core::Result<Encoded> made = core::Fail(ErrNoThumbnail);
  bool handled = false;
  if (opts_.External) {
    External ext = opts_.External(ctx, path, opts_.Size);
    if (ext.Handled) {
      handled = true;
      if (ext.Err) {
        made = core::Fail(*ext.Err);
      } else {
        made = picture(ctx, ext.File);
        if (ext.Cleanup) ext.Cleanup();
      }
    }
  }
  if (!handled) made = byKind(ctx, path, kind);

  if (!made) {
    if (core::Is(made.error(), ErrNoThumbnail))
      return library::Thumb{.State = "none"};
    return core::Fail(made.error());
  }
  const std::string ext = made->Transparent ? "png" : "jpg";
  const std::string other = made->Transparent ? "jpg" : "png";
  if (auto w = atomicfile::WriteRuntime(base + "." + ext, made->Bytes, 0644);
      !w) {
    return core::Fail(w.error());
  }
  (void)::unlink((base + "." + other).c_str());
  library::Thumb thumb{
      .State = "ready",
      .Ext = ext,
      .Width = made->Width,
      .Height = made->Height,
      .PrimaryColor =
          core::Sprintf("#%02x%02x%02x", static_cast<int>(made->R),
                        static_cast<int>(made->G), static_cast<int>(made->B))};
  if (kind == "image") {
    thumb.SourceWidth = made->SourceWidth;
    thumb.SourceHeight = made->SourceHeight;
  }
  return thumb;
}

core::Result<Generator::Encoded> Generator::byKind(const core::Context& ctx,
                                                   const std::string& path,
                                                   std::string_view kind) {
  if (kind == "web") {
    std::string cover = library::AttachmentOf(path, "cover.jpg");
    if (cover.empty()) return core::Fail(ErrNoThumbnail);
    return picture(ctx, cover);
  }
  if (kind == "font") return font(ctx, path);
  if (kind == "image") return picture(ctx, path);
  if (kind == "video") return video(ctx, path);
  if (kind == "audio") return waveform(ctx, path);
  if (kind == "color") return core::Fail(ErrNoThumbnail);
  return quickLook(ctx, path);
}

core::Result<Generator::Encoded> Generator::picture(const core::Context& ctx,
                                                    const std::string& path) {
  core::Result<Encoded> native = core::Fail(ErrNoNativeDecoder);
  platform::Pooled([&] {
    native = internal::Native(path, opts_.Size, opts_.Quality);
  });
  if (native) return native;
  if (core::Is(native.error(), ErrNoNativeDecoder))
    return internal::Portable(path, opts_.Size, opts_.Quality);
  auto ql = quickLook(ctx, path);
  if (ql) return ql;
  return native;
}

core::Result<Generator::Encoded> Generator::font(const core::Context& ctx,
                                                 const std::string& path) {
  auto f = fontinfo::Open(path);
  if (f) {
    auto sample = f->Sample(opts_.Size, kFontInk, kFontPaper);
    if (sample) return internal::PortableEncode(*sample, opts_.Quality);
  }
  return quickLook(ctx, path);
}

core::Result<Generator::Encoded> Generator::waveform(const core::Context& ctx,
                                                     const std::string& path) {
  if (!opts_.Peaks) return core::Fail(ErrNoThumbnail);
  auto peaks = opts_.Peaks(ctx, path);
  if (!peaks) {
    if (core::Is(peaks.error(), ffmpeg::ErrNoAudio) ||
        core::Is(peaks.error(), ffmpeg::ErrNotSetUp)) {
      return core::Fail(ErrNoThumbnail);
    }
    return core::Fail(peaks.error());
  }
  imgfit::RGBA canvas;
  canvas.Width = internal::kWaveWidth;
  canvas.Height = internal::kWaveHeight;
  canvas.Pix = internal::DrawWaveform(peaks->Min, peaks->Max);
  return internal::PortableEncode(canvas, opts_.Quality);
}

core::Result<Generator::Encoded> Generator::quickLook(const core::Context& ctx,
                                                      const std::string& path) {
  // A context that ends while waiting wakes the waiters.
  auto stop = ctx.AfterDone([this] {
    std::lock_guard l(slots_mu_);
    slots_cv_.notify_all();
  });
  bool got = false;
  {
    std::unique_lock lock(slots_mu_);
    slots_cv_.wait(lock, [&] { return free_slots_ > 0 || ctx.Done(); });
    if (free_slots_ > 0 && !ctx.Done()) {
      --free_slots_;
      got = true;
    }
  }
  if (stop) stop();
  if (!got) return core::Fail(ctx.Err().value_or(core::Error("cancelled")));
  platform::QLResult r = platform::QLThumbnailFile(
      path, platform::kQLThumbnail, std::chrono::seconds(20),
      opts_.Size / 2.0, opts_.Size / 2.0, 2);
  core::Result<Encoded> out = core::Fail(ErrNoThumbnail);
  if (r.Image) {
    platform::Pooled([&] {
      platform::Image image = platform::RetainCGImage(r.Image->Vips());
      if (image.Empty()) {
        out = core::Fail(core::Errorf("%w: unreadable picture", ErrNoThumbnail));
      } else {
        out = internal::NativeEncode(image, opts_.Quality);
      }
      image.Release();
    });
  } else if (!r.Err.empty()) {
    out = core::Fail(core::Errorf("%w: %s", ErrNoThumbnail, r.Err));
  }
  {
    std::lock_guard lock(slots_mu_);
    ++free_slots_;
  }
  slots_cv_.notify_one();
  return out;
}

}  // namespace lumbra::thumbs
