// Opening pictures with libvips' loaders: the header first, the pixels only
// when asked.
#ifndef LUMBRA_SAFEIMAGE_LOAD_H_
#define LUMBRA_SAFEIMAGE_LOAD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "safeimage/picture.h"
#include "safeimage/registry.h"
#include "safeimage/stream_source.h"

typedef struct _VipsImage VipsImage;
typedef struct _VipsSourceCustom VipsSourceCustom;

namespace lumbra::safeimage {

// A picture whose header has been read and whose pixels have not been
// decoded. It reads from the StreamSource or the bytes it was opened on,
// which must outlive it.
class LazyPicture {
 public:
  LazyPicture(LazyPicture&& other) noexcept;
  LazyPicture& operator=(LazyPicture&&) = delete;
  ~LazyPicture();

  int64_t Width() const;
  int64_t Height() const;
  int Bands() const;
  // The colour interpretation as libvips names it ("srgb", "b-w", ...).
  std::string ColorModel() const;

  // Decodes every pixel into memory.
  core::Result<Picture> Decode();

 private:
  friend core::Result<LazyPicture> OpenStream(const Format&, StreamSource&);
  friend core::Result<LazyPicture> OpenBytes(const Format&, std::string_view);
  LazyPicture(const Format& format, VipsImage* image, VipsSourceCustom* source,
              StreamSource* stream)
      : format_(&format), image_(image), source_(source), stream_(stream) {}

  const Format* format_;
  VipsImage* image_;
  VipsSourceCustom* source_;  // nullptr when opened on bytes
  StreamSource* stream_;      // nullptr when opened on bytes
};

// Reads the header of a picture of `format` from `stream` with the format's
// stream loader. Read errors of the stream are returned unchanged.
core::Result<LazyPicture> OpenStream(const Format& format,
                                     StreamSource& stream);

// Reads the header of a picture of `format` held in `data` with the format's
// buffer loader.
core::Result<LazyPicture> OpenBytes(const Format& format,
                                    std::string_view data);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_LOAD_H_
