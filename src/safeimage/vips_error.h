// libvips' error texts turned into errors.
#ifndef LUMBRA_SAFEIMAGE_VIPS_ERROR_H_
#define LUMBRA_SAFEIMAGE_VIPS_ERROR_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::safeimage {

// The error "<label>: <libvips' pending error text>" ("cannot read the
// picture" when libvips left none), clearing libvips' error text. libvips
// keeps one error text for the whole process, so a failure on another thread
// at the same moment may lend its words to this one.
core::Error TakeVipsError(std::string_view label);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_VIPS_ERROR_H_
