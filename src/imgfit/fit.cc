#include "imgfit/fit.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "core/format.h"
#include "safeimage/vips_error.h"
#include "safeimage/vips_start.h"

namespace lumbra::imgfit {

namespace {

// Owns one libvips image reference.
struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

VipsKernel KernelOf(Scaler scaler) {
  switch (scaler) {
    case Scaler::kNearest:
      return VIPS_KERNEL_NEAREST;
    case Scaler::kBilinear:
      return VIPS_KERNEL_LINEAR;
    case Scaler::kCatmullRom:
      return VIPS_KERNEL_CUBIC;  // libvips' cubic kernel is Catmull-Rom
    case Scaler::kLanczos3:
      return VIPS_KERNEL_LANCZOS3;
  }
  return VIPS_KERNEL_CUBIC;
}

bool Opaque(const RGBA& pic) {
  for (size_t i = 3; i < pic.Pix.size(); i += 4) {
    if (pic.Pix[i] != 255) return false;
  }
  return true;
}

core::Error Failed() { return safeimage::TakeVipsError("imgfit: cannot scale the picture"); }

// Replaces *image by the result of op, which follows libvips' convention of
// answering 0 with a new image in its out argument.
template <typename Op>
bool Step(Image& image, Op op) {
  VipsImage* out = nullptr;
  if (op(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

}  // namespace

Size FitSize(int w, int h, int s) {
  if (s < 1 || (s >= w && s >= h)) return {w, h};
  if (w < h) {
    return {static_cast<int>(std::max<int64_t>(1, int64_t{w} * s / h)), s};
  }
  return {s, static_cast<int>(std::max<int64_t>(1, int64_t{h} * s / w))};
}

core::Result<RGBA> Scale(const RGBA& pic, int width, int height, Scaler scaler) {
  if (!pic.Valid()) {
    return core::Fail(core::Errorf("imgfit: not a whole %dx%d picture of %d bytes", pic.Width,
                                   pic.Height, pic.Pix.size()));
  }
  if (width < 1 || height < 1) {
    return core::Fail(core::Errorf("imgfit: cannot scale to %dx%d", width, height));
  }
  if (auto started = safeimage::StartVips(); !started) return core::Fail(started.error());

  Image image(vips_image_new_from_memory(pic.Pix.data(), pic.Pix.size(), pic.Width, pic.Height,
                                         4, VIPS_FORMAT_UCHAR));
  if (!image) return core::Fail(Failed());
  // The kernel mixes neighbouring pixels, which is only right for colours
  // weighted by their alpha; an opaque picture needs no weighting.
  const bool opaque = Opaque(pic);
  const bool weigh = !pic.Premultiplied && !opaque;
  const bool unweigh = !opaque;  // weighed above, or given weighed
  if (weigh && !Step(image, [](VipsImage* in, VipsImage** out) {
        return vips_premultiply(in, out, nullptr);
      })) {
    return core::Fail(Failed());
  }
  const double hscale = static_cast<double>(width) / pic.Width;
  const double vscale = static_cast<double>(height) / pic.Height;
  const VipsKernel kernel = KernelOf(scaler);
  if (!Step(image, [&](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, hscale, "vscale", vscale, "kernel", kernel, nullptr);
      })) {
    return core::Fail(Failed());
  }
  if (unweigh) {
    if (!Step(image, [](VipsImage* in, VipsImage** out) {
          return vips_unpremultiply(in, out, nullptr);
        })) {
      return core::Fail(Failed());
    }
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (!Step(image, [](VipsImage* in, VipsImage** out) {
          return vips_round(in, out, VIPS_OPERATION_ROUND_RINT, nullptr);
        }) ||
        !Step(image, [](VipsImage* in, VipsImage** out) {
          return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr);
        })) {
      return core::Fail(Failed());
    }
  }
  // libvips rounds the scaled size; hold the result to the size asked for.
  const int got_w = vips_image_get_width(image.get());
  const int got_h = vips_image_get_height(image.get());
  if (got_w != width || got_h != height) {
    if (!Step(image, [&](VipsImage* in, VipsImage** out) {
          return vips_embed(in, out, 0, 0, width, height, "extend", VIPS_EXTEND_COPY, nullptr);
        })) {
      return core::Fail(Failed());
    }
  }

  size_t size = 0;
  void* bytes = vips_image_write_to_memory(image.get(), &size);
  if (bytes == nullptr) return core::Fail(Failed());
  RGBA out{.Width = width, .Height = height, .Premultiplied = false};
  out.Pix.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
  g_free(bytes);
  if (!out.Valid()) {
    return core::Fail(core::Errorf("imgfit: scaled picture has %d bytes, not %dx%d pixels",
                                   size, width, height));
  }
  return out;
}

core::Result<RGBA> Fit(RGBA pic, int s, Scaler scaler) {
  if (s <= 0 || pic.Empty() || (pic.Width <= s && pic.Height <= s)) return pic;
  const Size size = FitSize(pic.Width, pic.Height, s);
  if (size.W == pic.Width && size.H == pic.Height) return pic;
  return Scale(pic, size.W, size.H, scaler);
}

int FramesSide(int w, int h, int n, int m, int64_t b) {
  if (w < 1 || h < 1 || n < 1 || b < 1) return m;
  int s = std::max(w, h);
  if (m > 0 && s >= m) s = m;
  // 128 bits: a large animation at a large side overflows 64.
  auto need = [&](int x) {
    const Size f = FitSize(w, h, x);
    return static_cast<__int128>(f.W) * f.H * n * 4;
  };
  const __int128 budget = b;
  const __int128 at_s = need(s);
  if (budget >= at_s) return s;
  int x = static_cast<int>(s * std::sqrt(static_cast<double>(b) / static_cast<double>(at_s)));
  while (x > 256) {
    if (budget >= need(x)) break;
    --x;
  }
  return std::max(x, std::min(s, 256));
}

}  // namespace lumbra::imgfit
