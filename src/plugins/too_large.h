// The error of a picture too large for a tool.
#ifndef LUMBRA_PLUGINS_TOO_LARGE_H_
#define LUMBRA_PLUGINS_TOO_LARGE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::plugins {

struct TooLargeError {
  std::string Name;                // the item's name; may be empty
  int64_t W = 0;                   // the picture's width in pixels
  int64_t H = 0;                   // the picture's height in pixels
  int64_t MaxPixels = 0;           // the tool's limit
  std::optional<core::Error> Err;  // the error underneath; may be absent

  // The translated sentence, naming the item when Name is set, with the
  // limit in whole megapixels (of 2^20 pixels, rounded, at least 1).
  std::string Text() const;
  // The error value: its text is Text(), it carries this record
  // (core::As<TooLargeError>) and matches safeimage::ErrPictureTooLarge:
  // it wraps Err when Err does, else that value itself (Err stays
  // reachable through the record).
  core::Error ToError() const;
};

// The TooLargeError err carries, unchanged; else, when err carries a
// safeimage::SizeError, a new one with name, that record's W, H and
// MaxPixels, and err; else none.
std::optional<TooLargeError> AsTooLarge(const core::Error& err,
                                        std::string_view name);

}  // namespace lumbra::plugins

#endif  // LUMBRA_PLUGINS_TOO_LARGE_H_
