// Writing pictures by type identifier ("public.png", "public.jpeg",
// "org.webmproject.webp", ...), to bytes or to a file.
#ifndef LUMBRA_PLATFORM_ENCODE_H_
#define LUMBRA_PLATFORM_ENCODE_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/picture.h"

namespace lumbra::platform {

// The picture encoded as `type`, its longer side first brought down to
// `side` when side > 0 and the picture is larger (never enlarged). A
// quality from 0 (smallest) to 1 (best) sets the lossy formats' quality; a
// negative one, or one that is not a number, leaves their default. The
// picture stays the caller's. Errors: "CGImageDestinationCreateWithData(%s)
// failed: type not writable" for a type this layer cannot write;
// "CGImageDestinationFinalize(%s) failed" when the encoder fails or the
// picture is empty.
core::Result<std::string> Encode(const Image& image, std::string_view type,
                                 int side, double quality);

// The picture encoded as `type` at its own size and written whole to path
// through a temporary file beside it, renamed over path only when all of it
// is written: a failure leaves an older file at path as it was. Errors: "bad
// path"; "CGImageDestinationCreateWithURL(%s) failed" for a type this layer
// cannot write; "CGImageDestinationFinalize(%s) failed" when encoding or
// writing fails (the reason is its cause).
core::Result<void> EncodeFile(const Image& image, std::string_view type,
                              const std::string& path, double quality);

// The type identifiers this layer can write, in a fixed order; empty when
// the picture library cannot start.
std::vector<std::string> DestinationTypes();

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_ENCODE_H_
