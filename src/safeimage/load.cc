#include "safeimage/load.h"

#include <vips/vips.h>

#include <string>
#include <utility>

#include "safeimage/vips_error.h"
#include "safeimage/vips_memory.h"
#include "safeimage/vips_start.h"

namespace lumbra::safeimage {
namespace {

gint64 ReadCallback(VipsSourceCustom*, void* buffer, gint64 length,
                    gpointer data) {
  return static_cast<StreamSource*>(data)->Read(buffer, length);
}

gint64 SeekCallback(VipsSourceCustom*, gint64 offset, int whence,
                    gpointer data) {
  return static_cast<StreamSource*>(data)->Seek(offset, whence);
}

// The stream's read error when it had one, else libvips' error text.
core::Error Failure(const Format& format, const StreamSource* stream) {
  core::Error vips_error = TakeVipsError(format.name);
  if (stream != nullptr && stream->ReadError()) return *stream->ReadError();
  return vips_error;
}

// Runs `loader` with its input property `input` set to `value`, reading only
// the header. The operation is built outside libvips' operation cache, so
// nothing of it outlives the returned image.
VipsImage* RunLoader(std::string_view loader, const char* input,
                     gpointer value) {
  const std::string name(loader);
  VipsOperation* op = vips_operation_new(name.c_str());
  if (op == nullptr) return nullptr;
  // Sequential access decodes from top to bottom without a second copy; any
  // error in the data, truncation included, fails the decode.
  g_object_set(op, input, value, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
               VIPS_FAIL_ON_ERROR, nullptr);
  VipsImage* out = nullptr;
  if (vips_object_build(VIPS_OBJECT(op)) == 0)
    g_object_get(op, "out", &out, nullptr);
  vips_object_unref_outputs(VIPS_OBJECT(op));
  g_object_unref(op);
  return out;
}

}  // namespace

LazyPicture::LazyPicture(LazyPicture&& other) noexcept
    : format_(other.format_),
      image_(std::exchange(other.image_, nullptr)),
      source_(std::exchange(other.source_, nullptr)),
      stream_(std::exchange(other.stream_, nullptr)) {}

LazyPicture::~LazyPicture() {
  // libvips may keep the source a little longer than the image; it must no
  // longer call into the stream, which may be gone.
  if (source_ != nullptr)
    g_signal_handlers_disconnect_by_data(source_, stream_);
  if (image_ != nullptr) g_object_unref(image_);
  if (source_ != nullptr) g_object_unref(source_);
}

int64_t LazyPicture::Width() const { return vips_image_get_width(image_); }

int64_t LazyPicture::Height() const { return vips_image_get_height(image_); }

int LazyPicture::Bands() const { return vips_image_get_bands(image_); }

std::string LazyPicture::ColorModel() const {
  return vips_enum_nick(VIPS_TYPE_INTERPRETATION,
                        vips_image_get_interpretation(image_));
}

core::Result<Picture> LazyPicture::Decode() {
  VipsImage* in_memory = nullptr;
  if (format_->threaded_load) {
    SingleThreadedVips one_thread;
    in_memory = ComputeInMemory(image_);
  } else {
    in_memory = ComputeInMemory(image_);
  }
  if (in_memory == nullptr) return core::Fail(Failure(*format_, stream_));
  auto picture = Picture::FromVips(in_memory);
  g_object_unref(in_memory);
  return picture;
}

core::Result<LazyPicture> OpenStream(const Format& format,
                                     StreamSource& stream) {
  VipsSourceCustom* source = vips_source_custom_new();
  g_signal_connect(source, "read", G_CALLBACK(ReadCallback), &stream);
  g_signal_connect(source, "seek", G_CALLBACK(SeekCallback), &stream);
  vips_error_clear();
  VipsImage* image = RunLoader(format.stream_loader, "source", source);
  LazyPicture lazy(format, image, source, &stream);
  if (image == nullptr) return core::Fail(Failure(format, &stream));
  return lazy;
}

core::Result<LazyPicture> OpenBytes(const Format& format,
                                    std::string_view data) {
  // The blob borrows the bytes; the caller keeps them alive.
  VipsBlob* blob = vips_blob_new(nullptr, data.data(), data.size());
  vips_error_clear();
  VipsImage* image = RunLoader(format.buffer_loader, "buffer", blob);
  vips_area_unref(VIPS_AREA(blob));
  if (image == nullptr) return core::Fail(Failure(format, nullptr));
  return LazyPicture(format, image, nullptr, nullptr);
}

}  // namespace lumbra::safeimage
