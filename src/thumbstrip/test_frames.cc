#include "thumbstrip/test_frames.h"

#include "core/format.h"
#include "imgfit/picture.h"
#include "platform/encode.h"
#include "platform/picture.h"

namespace lumbra::thumbstrip::testframes {

std::string WriteFrames(const std::string& dir, int count, int width,
                        int height) {
  for (int i = 1; i <= count; ++i) {
    imgfit::RGBA pic;
    pic.Width = width;
    pic.Height = height;
    const uint8_t v = i == count ? 240 : 60;
    pic.Pix.assign(static_cast<size_t>(width) * height * 4, v);
    for (size_t k = 3; k < pic.Pix.size(); k += 4) pic.Pix[k] = 255;
    auto img = platform::FromRGBA(pic);
    if (!img) return img.error().Message();
    auto r = platform::EncodeFile(*img, "public.jpeg",
                                  dir + "/" + core::Sprintf("%05d.jpg", i), 0.9);
    if (!r) return r.error().Message();
  }
  return "";
}

}  // namespace lumbra::thumbstrip::testframes
