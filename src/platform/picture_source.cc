#include "platform/picture_source.h"

#include <fcntl.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "safeimage/decode.h"
#include "safeimage/reader.h"
#include "sniff/picture.h"
#include "sniff/svg.h"

namespace lumbra::platform {
namespace {

using namespace std::string_view_literals;

// An open file descriptor, closed at the end of the scope.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

core::Error OSError(const char* verb, const std::string& path, int err) {
  core::Error error(core::Sprintf("%s %s: %s", verb, path, std::strerror(err)));
  return err == ENOENT ? error.WithCause(core::ErrNotFound) : error;
}

core::Result<int> OpenFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return core::Fail(OSError("open", path, errno));
  return fd;
}

// Up to `size` first bytes of the file; fewer only at its end.
core::Result<std::string> ReadHead(const std::string& path, size_t size) {
  auto fd = OpenFile(path);
  if (!fd) return core::Fail(fd.error());
  FileCloser closer{*fd};
  std::string head(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(*fd, head.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return core::Fail(OSError("read", path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  head.resize(got);
  return head;
}

struct Loaders {
  const char* file;
  const char* buffer;
};

Loaders LoadersOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJPEG:
      return {"jpegload", "jpegload_buffer"};
    case PictureFormat::kPNG:
      return {"pngload", "pngload_buffer"};
    case PictureFormat::kGIF:
      return {"gifload", "gifload_buffer"};
    case PictureFormat::kWebP:
      return {"webpload", "webpload_buffer"};
    case PictureFormat::kTIFF:
      return {"tiffload", "tiffload_buffer"};
    case PictureFormat::kHEIF:
      return {"heifload", "heifload_buffer"};
    case PictureFormat::kJXL:
      return {"jxlload", "jxlload_buffer"};
    case PictureFormat::kSVG:
      return {"svgload", "svgload_buffer"};
    case PictureFormat::kBMP:
      break;
  }
  return {nullptr, nullptr};
}

// Runs the named loader over the input, outside libvips' operation cache (a
// cached load could outlive a change of the file). nullptr with libvips'
// error text set on failure.
VipsImage* RunLoader(const PictureInput& input, PictureFormat format,
                     const LoadOptions& options) {
  const Loaders loaders = LoadersOf(format);
  VipsOperation* op =
      vips_operation_new(input.IsFile() ? loaders.file : loaders.buffer);
  if (op == nullptr) return nullptr;
  VipsBlob* blob = nullptr;
  if (input.IsFile()) {
    g_object_set(op, "filename", input.path.c_str(), nullptr);
  } else {
    // The blob borrows the bytes; the caller keeps them alive.
    blob = vips_blob_new(nullptr, input.bytes.data(), input.bytes.size());
    g_object_set(op, "buffer", blob, nullptr);
  }
  // A damaged picture fails rather than passing as whole with gaps made up.
  g_object_set(op, "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
  if (options.sequential) {
    g_object_set(op, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  }
  if (format == PictureFormat::kJPEG && options.shrink > 1) {
    g_object_set(op, "shrink", options.shrink, nullptr);
  }
  if ((format == PictureFormat::kWebP || format == PictureFormat::kSVG) &&
      options.scale != 1) {
    g_object_set(op, "scale", options.scale, nullptr);
  }
  if ((format == PictureFormat::kGIF || format == PictureFormat::kWebP) &&
      options.pages != 1) {
    g_object_set(op, "n", options.pages, nullptr);
  }
  VipsImage* out = nullptr;
  if (vips_object_build(VIPS_OBJECT(op)) == 0) {
    g_object_get(op, "out", &out, nullptr);
  }
  vips_object_unref_outputs(VIPS_OBJECT(op));
  g_object_unref(op);
  if (blob != nullptr) vips_area_unref(VIPS_AREA(blob));
  return out;
}

// A BMP decoded whole by safeimage within the cap.
core::Result<Opened> OpenBMP(const PictureInput& input, int64_t cap) {
  auto decoded = input.IsFile() ? safeimage::DecodeFile(input.path, cap)
                                : safeimage::DecodeBytes(input.bytes, cap);
  if (!decoded) {
    if (core::Is(decoded.error(), safeimage::ErrPictureTooLarge)) {
      return core::Fail(decoded.error());
    }
    return core::Fail(NoImage().WithCause(decoded.error()));
  }
  VipsPtr image = Ref(decoded->picture.Vips());
  SourceInfo info{.width = decoded->picture.Width(),
                  .height = decoded->picture.Height(),
                  .count = 1};
  return Opened{std::move(image), info};
}

}  // namespace

core::Result<std::string> HeadOf(const PictureInput& input) {
  if (input.IsFile()) return ReadHead(input.path, sniff::kSVGWindow);
  return std::string(input.bytes.substr(0, sniff::kSVGWindow));
}

std::optional<PictureFormat> FormatOf(std::string_view head) {
  const std::string_view type = sniff::Picture(head);
  if (type == "image/jpeg") return PictureFormat::kJPEG;
  if (type == "image/png") return PictureFormat::kPNG;
  if (type == "image/gif") return PictureFormat::kGIF;
  if (type == "image/webp") return PictureFormat::kWebP;
  if (type == "image/bmp") return PictureFormat::kBMP;
  // Raw camera files share TIFF's family of marks; only TIFF itself is read.
  if (type == "image/tiff" &&
      (head.starts_with("II\x2a\x00"sv) || head.starts_with("MM\x00\x2a"sv))) {
    return PictureFormat::kTIFF;
  }
  if (type == "image/heic" || type == "image/avif") return PictureFormat::kHEIF;
  if (type == "image/jxl") return PictureFormat::kJXL;
  if (type == "image/svg+xml") return PictureFormat::kSVG;
  return std::nullopt;
}

core::Error NoImage() { return core::Error("no image in file"); }

SourceInfo InfoOf(VipsImage* image) {
  SourceInfo info{.width = vips_image_get_width(image),
                  .height = vips_image_get_page_height(image),
                  .count = vips_image_get_n_pages(image)};
  int orientation = 0;
  if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) != 0 &&
      vips_image_get_int(image, VIPS_META_ORIENTATION, &orientation) == 0) {
    info.orientation = orientation;
  }
  return info;
}

core::Result<Opened> Open(const PictureInput& input, PictureFormat format,
                          const LoadOptions& options, int64_t cap) {
  if (format == PictureFormat::kBMP) return OpenBMP(input, cap);
  VipsImage* image = RunLoader(input, format, options);
  if (image == nullptr) return core::Fail(VipsFailure("no image in file"));
  VipsPtr owned(image);
  SourceInfo info = InfoOf(image);
  return Opened{std::move(owned), info};
}

std::vector<int> FrameDelays(VipsImage* image) {
  int* delays = nullptr;
  int n = 0;
  if (vips_image_get_typeof(image, "delay") == 0 ||
      vips_image_get_array_int(image, "delay", &delays, &n) != 0) {
    return {};
  }
  return std::vector<int>(delays, delays + n);
}

}  // namespace lumbra::platform
