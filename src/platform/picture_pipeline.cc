#include "platform/picture_pipeline.h"

#include <vips/vips.h>

#include "safeimage/vips_error.h"
#include "safeimage/vips_memory.h"

namespace lumbra::platform {
namespace {

// Replaces image by what op makes of it (libvips' convention: 0 and a new
// image in out); false, with image unchanged, when op fails.
template <typename Op>
bool Apply(VipsPtr& image, Op op) {
  VipsImage* out = nullptr;
  if (op(image.get(), &out) != 0) return false;
  image.reset(out);
  return true;
}

// The bands of a 1- or 2-band picture repeated into sRGB's three, alpha
// kept last.
bool GreyToRGB(VipsPtr& image) {
  const int bands = vips_image_get_bands(image.get());
  if (bands > 2) return true;
  VipsImage* grey = nullptr;
  if (vips_extract_band(image.get(), &grey, 0, nullptr) != 0) return false;
  VipsPtr g(grey);
  VipsImage* parts[4] = {g.get(), g.get(), g.get(), nullptr};
  int n = 3;
  VipsPtr alpha;
  if (bands == 2) {
    VipsImage* a = nullptr;
    if (vips_extract_band(image.get(), &a, 1, nullptr) != 0) return false;
    alpha.reset(a);
    parts[n++] = alpha.get();
  }
  VipsImage* out = nullptr;
  if (vips_bandjoin(parts, &out, n, nullptr) != 0) return false;
  image.reset(out);
  return true;
}

}  // namespace

void VipsUnref::operator()(VipsImage* image) const { g_object_unref(image); }

VipsPtr Ref(VipsImage* image) {
  g_object_ref(image);
  return VipsPtr(image);
}

core::Error VipsFailure(const char* text) {
  return core::Error(text).WithCause(safeimage::TakeVipsError("libvips"));
}

VipsPtr ToSRGB8(VipsImage* in) {
  VipsPtr image = Ref(in);
  if (vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0 &&
      vips_image_get_coding(in) == VIPS_CODING_NONE) {
    // A profile that does not fit its pixels (or that lcms refuses) is
    // ignored: the plain conversion below still gives a picture.
    if (!Apply(image, [](VipsImage* i, VipsImage** o) {
          return vips_icc_transform(i, o, "srgb", "embedded", TRUE, "intent",
                                    VIPS_INTENT_RELATIVE, nullptr);
        })) {
      vips_error_clear();
    }
  }
  const VipsInterpretation interpretation =
      vips_image_get_interpretation(image.get());
  const bool plain = interpretation == VIPS_INTERPRETATION_sRGB &&
                     vips_image_get_format(image.get()) == VIPS_FORMAT_UCHAR;
  if (!plain && vips_colourspace_issupported(image.get())) {
    if (!Apply(image, [](VipsImage* i, VipsImage** o) {
          return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
        })) {
      return nullptr;
    }
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
      !Apply(image, [](VipsImage* i, VipsImage** o) {
        return vips_cast_uchar(i, o, nullptr);
      })) {
    return nullptr;
  }
  if (!GreyToRGB(image)) return nullptr;
  if (vips_image_get_bands(image.get()) > 4 &&
      !Apply(image, [](VipsImage* i, VipsImage** o) {
        return vips_extract_band(i, o, 0, "n", 4, nullptr);
      })) {
    return nullptr;
  }
  return image;
}

VipsPtr ResizeTo(VipsImage* in, int width, int height) {
  VipsPtr image = Ref(in);
  const int w = vips_image_get_width(in);
  const int h = vips_image_get_height(in);
  if (w == width && h == height) return image;
  const bool alpha = vips_image_get_bands(in) == 4;
  if (alpha && !Apply(image, [](VipsImage* i, VipsImage** o) {
        return vips_premultiply(i, o, nullptr);
      })) {
    return nullptr;
  }
  const double hscale = static_cast<double>(width) / w;
  const double vscale = static_cast<double>(height) / h;
  if (!Apply(image, [&](VipsImage* i, VipsImage** o) {
        return vips_resize(i, o, hscale, "vscale", vscale, "kernel",
                           VIPS_KERNEL_LANCZOS3, nullptr);
      })) {
    return nullptr;
  }
  if (alpha && !Apply(image, [](VipsImage* i, VipsImage** o) {
        return vips_unpremultiply(i, o, nullptr);
      })) {
    return nullptr;
  }
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
      (!Apply(image, [](VipsImage* i, VipsImage** o) {
         return vips_round(i, o, VIPS_OPERATION_ROUND_RINT, nullptr);
       }) ||
       !Apply(image, [](VipsImage* i, VipsImage** o) {
         return vips_cast_uchar(i, o, nullptr);
       }))) {
    return nullptr;
  }
  // libvips rounds the scaled size; hold the result to the size asked for.
  if ((vips_image_get_width(image.get()) != width ||
       vips_image_get_height(image.get()) != height) &&
      !Apply(image, [&](VipsImage* i, VipsImage** o) {
        return vips_embed(i, o, 0, 0, width, height, "extend",
                          VIPS_EXTEND_COPY, nullptr);
      })) {
    return nullptr;
  }
  return image;
}

VipsPtr Orient(VipsImage* in, int64_t orientation) {
  VipsPtr image = Ref(in);
  auto rot = [&](VipsAngle angle) {
    return Apply(image, [angle](VipsImage* i, VipsImage** o) {
      return vips_rot(i, o, angle, nullptr);
    });
  };
  auto mirror = [&](VipsDirection direction) {
    return Apply(image, [direction](VipsImage* i, VipsImage** o) {
      return vips_flip(i, o, direction, nullptr);
    });
  };
  bool ok = true;
  switch (orientation) {
    case 2:
      ok = mirror(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 3:
      ok = rot(VIPS_ANGLE_D180);
      break;
    case 4:
      ok = mirror(VIPS_DIRECTION_VERTICAL);
      break;
    case 5:  // mirrored along the falling diagonal
      ok = rot(VIPS_ANGLE_D90) && mirror(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 6:  // shown turned a quarter clockwise
      ok = rot(VIPS_ANGLE_D90);
      break;
    case 7:  // mirrored along the rising diagonal
      ok = rot(VIPS_ANGLE_D270) && mirror(VIPS_DIRECTION_HORIZONTAL);
      break;
    case 8:  // shown turned a quarter anticlockwise
      ok = rot(VIPS_ANGLE_D270);
      break;
    default:
      break;
  }
  if (!ok) return nullptr;
  return image;
}

VipsPtr Materialize(VipsImage* image) {
  return VipsPtr(safeimage::ComputeInMemory(image));
}

}  // namespace lumbra::platform
