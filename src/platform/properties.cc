#include "platform/properties.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <limits>

#include "platform/loader.h"
#include "platform/picture_pipeline.h"
#include "platform/picture_source.h"
#include "platform/properties_metadata.h"
#include "core/utf8.h"
#include "safeimage/decode.h"
#include "safeimage/reader.h"

namespace lumbra::platform {
namespace {

// The bytes of a libvips metadata blob ("exif-data", ...), or none.
std::string_view Blob(VipsImage* image, const char* name) {
  const void* data = nullptr;
  size_t size = 0;
  if (vips_image_get_typeof(image, name) == 0 ||
      vips_image_get_blob(image, name, &data, &size) != 0) {
    return {};
  }
  return std::string_view(static_cast<const char*>(data), size);
}

int64_t Depth(VipsBandFormat format) {
  switch (format) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR:
      return 8;
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT:
      return 16;
    case VIPS_FORMAT_DOUBLE:
    case VIPS_FORMAT_DPCOMPLEX:
      return 64;
    default:
      return 32;
  }
}

const char* ColorModel(VipsImage* image) {
  switch (vips_image_get_interpretation(image)) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
      return "Gray";
    case VIPS_INTERPRETATION_CMYK:
      return "CMYK";
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABQ:
    case VIPS_INTERPRETATION_LABS:
      return "Lab";
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB:
      return "RGB";
    default:
      return vips_image_get_bands(image) <= 2 ? "Gray" : "RGB";
  }
}

uint32_t Big32(std::string_view data, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value = value << 8 | static_cast<uint8_t>(data[at + i]);
  }
  return value;
}

// The description of an ICC profile: its "desc" tag, in the ASCII form of
// version 2 profiles or the first record of version 4's Unicode list.
std::string ProfileDescription(std::string_view icc) {
  if (icc.size() < 132) return "";
  const uint32_t count = Big32(icc, 128);
  for (uint32_t i = 0; i < count && 132 + 12 * (i + 1) <= icc.size(); ++i) {
    const size_t entry = 132 + 12 * i;
    if (icc.substr(entry, 4) != "desc") continue;
    const size_t at = Big32(icc, entry + 4);
    const size_t size = Big32(icc, entry + 8);
    if (at > icc.size() || size > icc.size() - at || size < 12) return "";
    const std::string_view tag = icc.substr(at, size);
    if (tag.starts_with("desc")) {
      const size_t length = Big32(tag, 8);
      std::string text(tag.substr(12, std::min(length, tag.size() - 12)));
      return std::string(text.c_str());  // up to its NUL
    }
    if (tag.starts_with("mluc") && tag.size() >= 28) {
      const size_t length = Big32(tag, 20);
      const size_t offset = Big32(tag, 24);
      if (offset > tag.size() || length > tag.size() - offset) return "";
      std::u16string utf16;
      for (size_t k = 0; k + 1 < length; k += 2) {
        utf16 += static_cast<char16_t>(static_cast<uint8_t>(tag[offset + k]) << 8 |
                                       static_cast<uint8_t>(tag[offset + k + 1]));
      }
      std::string out;
      for (size_t k = 0; k < utf16.size(); ++k) {
        char32_t c = utf16[k];
        if (c >= 0xd800 && c < 0xdc00 && k + 1 < utf16.size() &&
            utf16[k + 1] >= 0xdc00 && utf16[k + 1] < 0xe000) {
          c = 0x10000 + ((c - 0xd800) << 10) + (utf16[++k] - 0xdc00);
        }
        if (c == 0) break;
        core::AppendUTF8(out, c);
      }
      return out;
    }
    return "";
  }
  return "";
}

// The "{GIF}" or "{WebP}" sub-object of an animation: its loop count and
// the first frame's delay in seconds.
void AddAnimation(VipsImage* image, const char* name, core::Json& props) {
  core::Json sub = core::Json::object();
  int loop = 0;
  if (vips_image_get_typeof(image, "loop") != 0 &&
      vips_image_get_int(image, "loop", &loop) == 0) {
    sub["LoopCount"] = int64_t{loop};
  }
  const std::vector<int> delays = FrameDelays(image);
  if (!delays.empty()) {
    sub["DelayTime"] = delays[0] / 1000.0;
    sub["UnclampedDelayTime"] = delays[0] / 1000.0;
  }
  props[name] = std::move(sub);
}

// The header of a BMP as safeimage reads it, whatever its size.
core::Result<safeimage::Config> BMPHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::Fail(NoImage());
  safeimage::FileReader reader(fd, path);
  auto config =
      safeimage::DecodeConfig(reader, std::numeric_limits<int64_t>::max());
  ::close(fd);
  if (!config) return core::Fail(NoImage().WithCause(config.error()));
  return config;
}

}  // namespace

core::Result<core::Json> ImageProperties(const std::string& path) {
  if (path.empty()) return core::Fail("bad path");
  if (auto started = load(); !started) return core::Fail(started.error());
  const PictureInput input{.path = path};
  auto head = HeadOf(input);
  if (!head) {
    return core::Fail(
        core::Error("CGImageSourceCreateWithURL failed: " + path)
            .WithCause(head.error()));
  }
  const auto format = FormatOf(*head);
  if (!format) return core::Fail(NoImage());
  core::Json props = core::Json::object();
  struct stat st;
  const bool stated = ::stat(path.c_str(), &st) == 0;
  if (*format == PictureFormat::kBMP) {
    auto config = BMPHeader(path);
    if (!config) return core::Fail(config.error());
    props["PixelWidth"] = config->width;
    props["PixelHeight"] = config->height;
    props["Depth"] = 8;
    props["ColorModel"] = config->bands <= 2 ? "Gray" : "RGB";
    if (config->bands == 2 || config->bands == 4) props["HasAlpha"] = true;
    if (stated) props["FileSize"] = int64_t{st.st_size};
    props["FrameCount"] = 1;
    return props;
  }
  auto opened = Open(input, *format, LoadOptions{}, 0);
  if (!opened) return core::Fail(opened.error());
  VipsImage* image = opened->image.get();
  const SourceInfo& info = opened->info;
  props["PixelWidth"] = info.width;
  props["PixelHeight"] = info.height;
  props["Depth"] = Depth(vips_image_get_format(image));
  props["ColorModel"] = ColorModel(image);
  if (vips_image_hasalpha(image)) props["HasAlpha"] = true;
  if (info.orientation > 0) props["Orientation"] = info.orientation;
  // libvips reads pixels a millimetre; 1 is what it says when the file gives
  // no resolution.
  const double xres = vips_image_get_xres(image);
  const double yres = vips_image_get_yres(image);
  if (std::abs(xres - 1) > 1e-9 || std::abs(yres - 1) > 1e-9) {
    props["DPIWidth"] = std::round(xres * 25.4 * 1000) / 1000;
    props["DPIHeight"] = std::round(yres * 25.4 * 1000) / 1000;
  }
  if (std::string name = ProfileDescription(Blob(image, VIPS_META_ICC_NAME));
      !name.empty()) {
    props["ProfileName"] = core::ToValidUTF8(name);
  }
  if (*format == PictureFormat::kGIF) AddAnimation(image, "{GIF}", props);
  if (*format == PictureFormat::kWebP && info.count > 1) {
    AddAnimation(image, "{WebP}", props);
  }
  if (*format == PictureFormat::kTIFF) {
    AddFileMetadata(path, props);
  } else {
    AddExifBlock(Blob(image, VIPS_META_EXIF_NAME), props);
    AddIPTCBlock(Blob(image, VIPS_META_IPTC_NAME), props);
    AddXMPPacket(Blob(image, VIPS_META_XMP_NAME), props);
  }
  if (stated) props["FileSize"] = int64_t{st.st_size};
  props["FrameCount"] = info.count;
  return props;
}

bool HardwareDecode(std::string_view) { return false; }

}  // namespace lumbra::platform
