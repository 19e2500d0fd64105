#include "thumbs/loader_decode.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "atomicfile/read.h"
#include "longshot/indexed.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"
#include "platform/thumbnailer.h"

namespace lumbra::thumbs {
namespace {

bool IsPNG(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".png";
}

core::Result<imgfit::RGBA> ImageRGBA(core::Result<platform::Image> img) {
  if (!img) return core::Fail(img.error());
  return img->RGBA();
}

}  // namespace

namespace internal {

core::Result<imgfit::RGBA> DecodeFileSize(const std::string& path, int side,
                                          int64_t limit) {
  if (side > 0 && IsPNG(path)) {
    if (auto idx = longshot::OpenIndexed(path)) {
      auto fit = (*idx)->Fit(side);
      (*idx)->Close();
      if (fit) return fit;
    }
  }
  if (side <= 0 && limit >= kFileMaxPixels) return thumbs::DecodeFile(path);
  // Decoded from the path, shrunk while loading, never read whole first.
  auto thumb = platform::ThumbnailFile(path, side > 0 ? side : 65536, limit);
  return ImageRGBA(std::move(thumb.image));
}

}  // namespace internal

core::Result<imgfit::RGBA> DecodeThumb(const std::string& path, int side) {
  return internal::DecodeFileSize(path, side, kThumbMaxPixels);
}

core::Result<imgfit::RGBA> DecodeFileSize(const std::string& path, int side) {
  return internal::DecodeFileSize(path, side, kFileMaxPixels);
}

core::Result<imgfit::RGBA> DecodeFile(const std::string& path) {
  auto data = atomicfile::ReadRegular(path, kMaxFileBytes);
  if (!data) return core::Fail(data.error());
  return ImageRGBA(platform::DecodeData(*data));
}

core::Result<imgfit::RGBA> DecodeRegion(const std::string& path, int x0,
                                        int y0, int x1, int y1, int width,
                                        int height) {
  if (IsPNG(path)) {
    if (auto idx = longshot::OpenIndexed(path)) {
      auto region = (*idx)->Region({x0, y0, x1, y1}, width, height);
      if (region) return region;
    }
  }
  return platform::DecodeRegion(path, x0, y0, x1, y1, width, height);
}

core::Result<Frames> DecodeFrames(const std::string& path, int side,
                                  int64_t budget) {
  auto anim = platform::Frames(path, side, budget);
  if (!anim) return core::Fail(anim.error());
  Frames out;
  std::optional<core::Error> first_err;
  for (size_t i = 0; i < anim->frames.size(); ++i) {
    auto px = anim->frames[i].RGBA();
    if (!px) {
      first_err = px.error();
      break;
    }
    out.pictures.push_back(std::move(*px));
    out.delays.push_back(i < anim->delays.size() ? anim->delays[i]
                                                 : std::chrono::nanoseconds(0));
  }
  for (auto& f : anim->frames) f.Release();
  if (out.pictures.empty()) {
    return core::Fail(first_err ? *first_err : core::Error("no frames"));
  }
  return out;
}

core::Result<imgfit::RGBA> QuickLookImage(const std::string& path, int size) {
  const double points = size / 2.0;
  auto ql = platform::QLThumbnailFile(path, platform::kQLThumbnail,
                                      std::chrono::seconds(20), points, points, 2);
  if (!ql.Image) return core::Fail("no thumbnail for this file");
  platform::Image img = platform::RetainCGImage(ql.Image->Vips());
  if (img.Empty()) return core::Fail("no thumbnail for this file");
  return img.RGBA();
}

}  // namespace lumbra::thumbs
