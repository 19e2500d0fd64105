// Bringing libvips pictures into memory.
#ifndef LUMBRA_SAFEIMAGE_VIPS_MEMORY_H_
#define LUMBRA_SAFEIMAGE_VIPS_MEMORY_H_

typedef struct _VipsImage VipsImage;

namespace lumbra::safeimage {

// True when `image`'s pixels already lie in memory.
bool InMemory(const VipsImage* image);

// A new memory image with `image`'s pixels and metadata, or nullptr with
// libvips' error text set. The pixels are computed on the calling thread,
// strip by strip from the top: libvips' worker threads can lose a loader's
// error and hand back a half-decoded picture as a success; a plain call on
// one thread returns the error.
VipsImage* ComputeInMemory(VipsImage* image);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_VIPS_MEMORY_H_
