// Decoding of pictures within a pixel limit: the declared size is checked
// before any pixel memory is allocated.
#ifndef LUMBRA_SAFEIMAGE_DECODE_H_
#define LUMBRA_SAFEIMAGE_DECODE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"
#include "safeimage/limit.h"
#include "safeimage/picture.h"
#include "safeimage/reader.h"

namespace lumbra::safeimage {

// What a picture's header declares.
struct Config {
  std::string color_model;  // as libvips names it: "srgb", "b-w", "cmyk", ...
  int bands = 0;            // samples per pixel, alpha included
  int64_t width = 0;
  int64_t height = 0;
  std::string format;  // "jpeg", "png", "gif", "bmp", "tiff" or "webp"
};

// A decoded picture and the name of the format it was read as.
struct Decoded {
  Picture picture;
  std::string format;
};

// Decodes a whole file's bytes when the standard reader of its format fails.
using FallbackDecoder =
    std::function<core::Result<Picture>(std::string_view data)>;

// The fallback decoders by format name ("webp", ...). Fill it during start-up,
// before any decoding begins; it is only read afterwards, without a lock.
std::map<std::string, FallbackDecoder>& Fallbacks();

// Reads the header of the picture `reader` holds (JPEG, PNG, GIF, BMP, TIFF or
// WebP) and checks its size against `limit` (0 or less: kDefaultMaxPixels).
// Fails with a SizeError when over the limit, with an error that Is
// core::ErrNotSupported for other data, and returns read and format errors
// unchanged.
core::Result<Config> DecodeConfig(Reader& reader, int64_t limit);

// Decodes the picture `reader` holds from its current position, after
// checking its header as DecodeConfig does. A reader that can seek is read
// as a stream from that position; one that cannot is read once. Formats with
// a fallback decoder are read whole into memory; when their standard reader
// fails, the fallback decodes the same bytes and its failure is answered with
// the standard reader's error.
core::Result<Decoded> Decode(Reader& reader, int64_t limit);

// Decode over `data`.
core::Result<Decoded> DecodeBytes(std::string_view data, int64_t limit);

// Decode over the file at `path`, opened for the call and closed afterwards.
core::Result<Decoded> DecodeFile(const std::string& path, int64_t limit);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_DECODE_H_
