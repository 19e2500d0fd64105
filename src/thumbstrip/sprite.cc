#include "thumbstrip/sprite.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/json_record.h"
#include "core/record_reader.h"
#include "core/record_writer.h"
#include "imgfit/picture.h"
#include "platform/encode.h"
#include "platform/picture.h"
#include "platform/picture_decode.h"
#include "thumbstrip/records.h"

namespace lumbra::thumbstrip {

Rect Sprite::Frame(double t) const {
  if (Count <= 0 || Interval <= 0 || Cols < 1) return {};
  double raw = std::trunc(t / Interval);
  if (!(raw >= 0)) raw = 0;  // negative times and NaN
  const auto index = static_cast<int64_t>(
      std::min(raw, static_cast<double>(Count - 1)));
  const int64_t col = index % Cols;
  const int64_t row = index / Cols;
  return {col * Width, row * Height, col * Width + Width, row * Height + Height};
}

core::Result<Sprite> PackSprite(const std::string& dir, int64_t count,
                                int64_t width, int64_t height,
                                const std::string& base, double interval) {
  if (count <= 0 || width <= 0 || height <= 0) {
    return core::Fail("thumbstrip: empty strip");
  }
  const int64_t cols = std::min<int64_t>(count, kSheetColumns);
  const int64_t rows = (count + kSheetColumns - 1) / kSheetColumns;
  imgfit::RGBA sheet;
  sheet.Width = static_cast<int>(cols * width);
  sheet.Height = static_cast<int>(rows * height);
  sheet.Pix.assign(static_cast<size_t>(sheet.Width) * sheet.Height * 4, 0);
  for (size_t i = 3; i < sheet.Pix.size(); i += 4) sheet.Pix[i] = 255;

  for (int64_t i = 0; i < count; ++i) {
    const std::string path = dir + "/" + core::Sprintf("%05d.jpg", i + 1);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
      return core::Fail(core::Error(path + ": " + std::strerror(errno)));
    }
    auto img = platform::DecodeFile(path);
    core::Result<imgfit::RGBA> frame =
        img ? img->RGBA() : core::Result<imgfit::RGBA>(core::Fail(img.error()));
    if (!frame) {
      return core::Fail(core::Errorf("thumbstrip: frame %d: %w", i + 1, frame.error()));
    }
    const int64_t x0 = (i % kSheetColumns) * width;
    const int64_t y0 = (i / kSheetColumns) * height;
    const int64_t w = std::min<int64_t>(frame->Width, width);
    const int64_t h = std::min<int64_t>(frame->Height, height);
    for (int64_t y = 0; y < h; ++y) {
      std::memcpy(sheet.Pix.data() + ((y0 + y) * sheet.Width + x0) * 4,
                  frame->Pix.data() + y * frame->Width * 4,
                  static_cast<size_t>(w * 4));
    }
  }
  auto image = platform::FromRGBA(sheet);
  if (!image) return core::Fail(image.error());
  const std::string sheet_path = base + ".jpg";
  if (auto r = platform::EncodeFile(*image, "public.jpeg", sheet_path, 0.75); !r) {
    return core::Fail(r.error());
  }
  Sprite s;
  s.Version = 1;
  s.Image = sheet_path;
  s.Interval = interval;
  s.Count = count;
  s.Cols = cols;
  s.Rows = rows;
  s.Width = width;
  s.Height = height;
  return s;
}

std::pair<Sprite, bool> ReadSprite(const std::string& base) {
  auto data = atomicfile::ReadRegular(base + ".json", 1 << 20);
  if (!data) return {{}, false};
  auto json = core::ParseJSON(*data);
  if (!json) return {{}, false};
  Sprite s;
  if (!core::ReadRecord(*json, s)) return {{}, false};
  struct stat st{};
  // A damaged index may hold no columns: Frame would have nothing to divide.
  if (s.Version != 1 || s.Count <= 0 || s.Cols < 1 ||
      ::stat((base + ".jpg").c_str(), &st) != 0) {
    return {{}, false};
  }
  s.Image = base + ".jpg";
  return {s, true};
}

core::Result<void> WriteSprite(const std::string& base, const Sprite& s) {
  core::Json out;
  if (auto r = core::WriteRecord(s, out); !r) return r;
  return atomicfile::WriteRuntime(base + ".json",
                                  core::EncodeJSON(out, {.indent = 2}), 0644);
}

}  // namespace lumbra::thumbstrip
