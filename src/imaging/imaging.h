// Pictures as the built-in tools take them: decoded from a file, scaled
// down to a longest side, and in straight (non-premultiplied) 8-bit RGBA.
#ifndef LUMBRA_IMAGING_IMAGING_H_
#define LUMBRA_IMAGING_IMAGING_H_

#include <string>

#include "core/error.h"
#include "imgfit/picture.h"
#include "safeimage/picture.h"

namespace lumbra::imaging {

// The picture at path, upright, as straight RGBA; with side above 0 decoded
// scaled down to that longest side (never enlarged). Pictures above
// 268,435,456 pixels are refused with safeimage's size error.
core::Result<imgfit::RGBA> Decode(const std::string& path, int side);

// The same picture with straight alpha: returned as it is when it already
// is, else each colour divided back by its alpha.
imgfit::RGBA ToNRGBA(imgfit::RGBA picture);

// A decoded picture as straight 8-bit RGBA (grey spread over the three
// colours, opaque without alpha); other sample types and colour models are
// converted to 8-bit sRGB first.
core::Result<imgfit::RGBA> ToNRGBA(const safeimage::Picture& picture);

}  // namespace lumbra::imaging

#endif  // LUMBRA_IMAGING_IMAGING_H_
