#include "imaging/imaging.h"

#include <algorithm>

#include "platform/picture.h"
#include "platform/picture_decode.h"

namespace lumbra::imaging {

namespace {
// The pixel cap of Decode.
constexpr int64_t kMaxPixels = 268'435'456;
}  // namespace

core::Result<imgfit::RGBA> Decode(const std::string& path, int side) {
  platform::Thumbnail thumb = platform::ThumbnailFile(path, side, kMaxPixels);
  if (!thumb.image) return core::Fail(thumb.image.error());
  auto rgba = thumb.image->RGBA();
  if (!rgba) return core::Fail(rgba.error());
  return ToNRGBA(*std::move(rgba));
}

imgfit::RGBA ToNRGBA(imgfit::RGBA picture) {
  if (!picture.Premultiplied) return picture;
  for (size_t i = 0; i + 3 < picture.Pix.size(); i += 4) {
    unsigned a = picture.Pix[i + 3];
    for (size_t c = 0; c < 3; ++c) {
      unsigned v = picture.Pix[i + c];
      picture.Pix[i + c] =
          a == 0 ? 0
                 : static_cast<uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
    }
  }
  picture.Premultiplied = false;
  return picture;
}

core::Result<imgfit::RGBA> ToNRGBA(const safeimage::Picture& picture) {
  int bands = picture.Bands();
  std::string model = picture.ColorModel();
  // libvips names 8-bit samples without a colour space of their own
  // "multiband"; they are taken as grey or sRGB by their band count.
  bool plain = picture.SampleFormat() == "uchar" && bands >= 1 && bands <= 4 &&
               (model == "srgb" || model == "rgb" || model == "b-w" ||
                model == "multiband");
  if (!plain) {
    platform::Image image = platform::RetainCGImage(picture.Vips());
    if (image.Empty()) return core::Fail("imaging: cannot convert the picture");
    auto rgba = image.RGBA();
    if (!rgba) return core::Fail(rgba.error());
    return ToNRGBA(*std::move(rgba));
  }
  imgfit::RGBA out;
  out.Width = picture.Width();
  out.Height = picture.Height();
  auto in = picture.Pixels();
  size_t pixels = static_cast<size_t>(out.Width) * out.Height;
  out.Pix.resize(pixels * 4);
  for (size_t p = 0; p < pixels && (p + 1) * bands <= in.size(); ++p) {
    const uint8_t* s = in.data() + p * bands;
    uint8_t* d = out.Pix.data() + p * 4;
    bool grey = bands <= 2;
    d[0] = s[0];
    d[1] = grey ? s[0] : s[1];
    d[2] = grey ? s[0] : s[2];
    d[3] = bands == 2 ? s[1] : bands == 4 ? s[3] : 255;
  }
  return out;
}

}  // namespace lumbra::imaging
