#include "platform/encode.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "atomicfile/write.h"
#include "core/format.h"
#include "imgfit/fit.h"
#include "platform/loader.h"
#include "platform/picture_pipeline.h"

namespace lumbra::platform {
namespace {

// A type identifier and the libvips saver that writes it.
struct Writer {
  std::string_view type;
  const char* saver;
  bool lossy;  // takes a quality
  // heifsave's compression, for the HEIF family.
  VipsForeignHeifCompression compression = VIPS_FOREIGN_HEIF_COMPRESSION_HEVC;
};

constexpr Writer kWriters[] = {
    {"public.jpeg", "jpegsave_buffer", true},
    {"public.png", "pngsave_buffer", false},
    {"com.compuserve.gif", "gifsave_buffer", false},
    {"public.tiff", "tiffsave_buffer", false},
    {"org.webmproject.webp", "webpsave_buffer", true},
    {"public.heic", "heifsave_buffer", true,
     VIPS_FOREIGN_HEIF_COMPRESSION_HEVC},
    {"public.avif", "heifsave_buffer", true, VIPS_FOREIGN_HEIF_COMPRESSION_AV1},
    {"public.jpeg-xl", "jxlsave_buffer", true},
};

// The writer of type when this build of libvips can write it, else nullptr.
const Writer* WriterOf(std::string_view type) {
  const std::vector<std::string> writable = DestinationTypes();
  if (std::find(writable.begin(), writable.end(), type) == writable.end()) {
    return nullptr;
  }
  for (const Writer& writer : kWriters) {
    if (writer.type == type) return &writer;
  }
  return nullptr;
}

// libvips' 1-100 quality for a quality from 0 to 1; 0 when none is set.
int QualityOf(double quality) {
  if (!(quality >= 0)) return 0;  // negative, or not a number
  return std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
}

// Runs the saver over image; the encoded bytes, or nullopt with libvips'
// error text set.
std::optional<std::string> Save(const Writer& writer, VipsImage* image,
                                int quality) {
  VipsOperation* op = vips_operation_new(writer.saver);
  if (op == nullptr) return std::nullopt;
  // The picture's pixels alone: metadata it was decoded with (an EXIF
  // orientation already applied, a profile already converted) would lie.
  g_object_set(op, "in", image, "strip", TRUE, nullptr);
  if (writer.lossy && quality > 0) g_object_set(op, "Q", quality, nullptr);
  if (std::string_view(writer.saver) == "heifsave_buffer") {
    g_object_set(op, "compression", writer.compression, nullptr);
  }
  std::optional<std::string> out;
  if (vips_object_build(VIPS_OBJECT(op)) == 0) {
    VipsBlob* blob = nullptr;
    g_object_get(op, "buffer", &blob, nullptr);
    if (blob != nullptr) {
      size_t size = 0;
      const void* data = vips_blob_get(blob, &size);
      out.emplace(static_cast<const char*>(data), size);
      vips_area_unref(VIPS_AREA(blob));
    }
  }
  vips_object_unref_outputs(VIPS_OBJECT(op));
  g_object_unref(op);
  return out;
}

// Encodes with a writer already found; the finalize error names `type`.
core::Result<std::string> EncodeWith(const Writer& writer, const Image& image,
                                     int side, double quality) {
  const std::string failed =
      core::Sprintf("CGImageDestinationFinalize(%s) failed", writer.type);
  if (image.Empty()) return core::Fail(failed);
  VipsPtr picture = Ref(image.Vips());
  const imgfit::Size size = image.Size();
  const imgfit::Size fitted = imgfit::FitSize(size.W, size.H, side);
  if (fitted != size) {
    picture = ResizeTo(picture.get(), fitted.W, fitted.H);
    if (!picture) return core::Fail(VipsFailure(failed.c_str()));
  }
  auto bytes = Save(writer, picture.get(), QualityOf(quality));
  if (!bytes) return core::Fail(VipsFailure(failed.c_str()));
  return std::move(*bytes);
}

}  // namespace

core::Result<std::string> Encode(const Image& image, std::string_view type,
                                 int side, double quality) {
  if (auto started = load(); !started) return core::Fail(started.error());
  const Writer* writer = WriterOf(type);
  if (writer == nullptr) {
    return core::Fail(core::Sprintf(
        "CGImageDestinationCreateWithData(%s) failed: type not writable",
        type));
  }
  return EncodeWith(*writer, image, side, quality);
}

core::Result<void> EncodeFile(const Image& image, std::string_view type,
                              const std::string& path, double quality) {
  if (path.empty()) return core::Fail("bad path");
  if (auto started = load(); !started) return core::Fail(started.error());
  const Writer* writer = WriterOf(type);
  if (writer == nullptr) {
    return core::Fail(
        core::Sprintf("CGImageDestinationCreateWithURL(%s) failed", type));
  }
  // Encoded whole in memory first: nothing touches the file unless the
  // encoder succeeded.
  auto bytes = EncodeWith(*writer, image, 0, quality);
  if (!bytes) return core::Fail(bytes.error());
  auto written = atomicfile::WriteFrom(
      path, 0644,
      [&](atomicfile::File& file) { return file.Write(*bytes); },
      atomicfile::WriteOptions{.keep_mode = true});
  if (!written) {
    return core::Fail(
        core::Error(core::Sprintf("CGImageDestinationFinalize(%s) failed", type))
            .WithCause(written.error()));
  }
  return {};
}

std::vector<std::string> DestinationTypes() {
  if (!load()) return {};
  static const std::vector<std::string>* const types = [] {
    auto* out = new std::vector<std::string>();
    // libheif may be built without an HEVC or AV1 encoder; asked once.
    heif_init(nullptr);
    for (const Writer& writer : kWriters) {
      if (vips_type_find("VipsOperation", writer.saver) == 0) continue;
      if (std::string_view(writer.saver) == "heifsave_buffer" &&
          !heif_have_encoder_for_format(
              writer.compression == VIPS_FOREIGN_HEIF_COMPRESSION_AV1
                  ? heif_compression_AV1
                  : heif_compression_HEVC)) {
        continue;
      }
      out->emplace_back(writer.type);
    }
    return out;
  }();
  return *types;
}

}  // namespace lumbra::platform
